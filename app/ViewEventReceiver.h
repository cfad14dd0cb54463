#pragma once
// Where the desktop view sends what happens to its window. The application
// forwards it to the scripts; tests record it.
#include <cstdint>

#include "app/InputEvents.h"

namespace kestrel {

class ViewEventReceiver {
public:
    virtual ~ViewEventReceiver() = default;
    // The drawable size in pixels, set at creation and on every resize.
    virtual void setViewSize(int32_t width, int32_t height) = 0;
    virtual void keyboardInput(const KeyboardEvent& event) = 0;
    virtual void mouseInput(const MouseEvent& event) = 0;
    virtual void viewResized(int32_t width, int32_t height) = 0;
    virtual void enterBackground() = 0;
    virtual void enterForeground() = 0;
};

} // namespace kestrel
