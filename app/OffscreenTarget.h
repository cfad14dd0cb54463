#pragma once
// The off-screen target the application keeps beside its window. It is never
// set up and holds no GL objects: frames go straight to the window.
#include <cstdint>

namespace kestrel {

class OffscreenTarget {
public:
    OffscreenTarget(int32_t width, int32_t height) : targetWidth(width), targetHeight(height) {}
    int32_t width() const { return targetWidth; }
    int32_t height() const { return targetHeight; }

private:
    int32_t targetWidth;
    int32_t targetHeight;
};

} // namespace kestrel
