#pragma once
// Limits on what an image file may ask us to allocate. Every decoder checks the
// size a header describes against them before it allocates anything. A side is
// bounded only by what its format can carry and by the 32-bit sides of an
// image; the byte budget bounds the whole.
#include <cstdint>

namespace kestrel {

constexpr int64_t maxImageSide = INT32_MAX;
constexpr int64_t maxImageBytes = int64_t(256) << 20;

// A load hands script the pixels of one byte a channel as RGBA, whatever
// channels the file stores (grey, grey and alpha, RGB): those images are judged
// at four bytes a pixel, so that the budget covers the largest buffer a load
// makes and a grey image costs what an RGBA one of its size does.
constexpr int64_t rgbaBytesPerPixel = 4;

// Bytes of a width × height image at bytesPerPixel, computed without
// overflow; -1 when a side lies outside 1..maxImageSide or the total exceeds
// maxImageBytes.
inline int64_t imageByteSize(int64_t width, int64_t height, int64_t bytesPerPixel)
{
    if (width < 1 || height < 1 || width > maxImageSide || height > maxImageSide || bytesPerPixel < 1)
        return -1;
    // Divided first, so that a product past the budget is never formed.
    if (width > maxImageBytes / bytesPerPixel || height > maxImageBytes / (width * bytesPerPixel))
        return -1;
    return width * height * bytesPerPixel;
}

inline bool isImageSideAllowed(int64_t side)
{
    return side >= 1 && side <= maxImageSide;
}

} // namespace kestrel
