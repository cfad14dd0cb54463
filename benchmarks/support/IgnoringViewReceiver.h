#pragma once
// What a benchmark with a real window hands the view's events to: nothing.
#include <cstdint>

#include "app/DesktopView.h"

namespace kestrel::bench {

class IgnoringViewReceiver : public ViewEventReceiver {
    void setViewSize(int32_t, int32_t) override {}
    void keyboardInput(const KeyboardEvent&) override {}
    void mouseInput(const MouseEvent&) override {}
    void viewResized(int32_t, int32_t) override {}
    void enterBackground() override {}
    void enterForeground() override {}
};

} // namespace kestrel::bench
