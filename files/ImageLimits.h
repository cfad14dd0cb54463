#pragma once
// Limits on what an image file may ask us to allocate. Every decoder checks the
// size a header describes against them before it allocates anything.
#include <cstdint>

namespace kestrel {

constexpr int64_t maxImageSide = 16384;
constexpr int64_t maxImageBytes = int64_t(256) << 20;

// Bytes of a width × height image at bytesPerPixel, computed in 64 bits; -1 when
// a side lies outside 1..maxImageSide or the total exceeds maxImageBytes.
inline int64_t imageByteSize(int64_t width, int64_t height, int64_t bytesPerPixel)
{
    if (width < 1 || height < 1 || width > maxImageSide || height > maxImageSide || bytesPerPixel < 1)
        return -1;
    const int64_t size = width * height * bytesPerPixel;
    return size <= maxImageBytes ? size : -1;
}

inline bool isImageSideAllowed(int64_t side)
{
    return side >= 1 && side <= maxImageSide;
}

} // namespace kestrel
