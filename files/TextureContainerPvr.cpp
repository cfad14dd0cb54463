// PVR texture containers, versions 2 and 3, of uncompressed pixel data with
// their mip chains. Compressed payloads (PVRTC, ETC1) are refused: the device
// cannot take them and no software decoder exists.
#include <algorithm>
#include <cstring>

#include "files/Image.h"
#include "files/ImageByteOrder.h"
#include "files/ImageLimits.h"
#include "files/TextureDeviceSupport.h"

namespace kestrel {
namespace {

using PF = Image::PixelFormat;

constexpr int32_t pvrHeaderSize = 52;

PF pvr2PixelFormat(uint32_t pixelType)
{
    switch (pixelType) {
    case 0x10: return PF::RGBA4444;
    case 0x11: return PF::RGB5A1;
    case 0x12: return PF::RGBA8888;
    case 0x13: return PF::RGB565;
    case 0x15: return PF::RGB888;
    case 0x16: return PF::I8;
    case 0x17: return PF::AI88;
    case 0x18: return PF::PVRTC2A;
    case 0x19: return PF::PVRTC4A;
    case 0x1A: return PF::BGRA8888;
    case 0x1B: return PF::A8;
    default: return PF::NONE;
    }
}

// Version 3 formats: the low 4 bytes name the channels, the high 4 bytes give
// the bits of each; compressed formats carry a code and zero bits.
struct Pvr3Format {
    char channels[4];
    unsigned char bits[4];
    PF format;
};

constexpr Pvr3Format pvr3Formats[] = {
    {{'b', 'g', 'r', 'a'}, {8, 8, 8, 8}, PF::BGRA8888},
    {{'r', 'g', 'b', 'a'}, {8, 8, 8, 8}, PF::RGBA8888},
    {{'r', 'g', 'b', 'a'}, {4, 4, 4, 4}, PF::RGBA4444},
    {{'r', 'g', 'b', 'a'}, {5, 5, 5, 1}, PF::RGB5A1},
    {{'r', 'g', 'b', 0}, {5, 6, 5, 0}, PF::RGB565},
    {{'r', 'g', 'b', 0}, {8, 8, 8, 0}, PF::RGB888},
    {{'a', 0, 0, 0}, {8, 0, 0, 0}, PF::A8},
    {{'l', 0, 0, 0}, {8, 0, 0, 0}, PF::I8},
    {{'l', 'a', 0, 0}, {8, 8, 0, 0}, PF::AI88},
    {{0, 0, 0, 0}, {0, 0, 0, 0}, PF::PVRTC2},
    {{1, 0, 0, 0}, {0, 0, 0, 0}, PF::PVRTC2A},
    {{2, 0, 0, 0}, {0, 0, 0, 0}, PF::PVRTC4},
    {{3, 0, 0, 0}, {0, 0, 0, 0}, PF::PVRTC4A},
    {{6, 0, 0, 0}, {0, 0, 0, 0}, PF::ETC},
};

PF pvr3PixelFormat(const unsigned char* field)
{
    for (const Pvr3Format& entry : pvr3Formats) {
        if (std::memcmp(field, entry.channels, 4) == 0 && std::memcmp(field + 4, entry.bits, 4) == 0)
            return entry.format;
    }
    return PF::NONE;
}

// The bits per pixel of a format the device takes as it is stored, or 0.
// A format the device would take in another form (PVRTC or ETC1 without
// support) is refused, since the payload would stay compressed.
int32_t acceptedBitsPerPixel(PF format, const TextureDeviceSupport& support)
{
    if (format == PF::NONE || getDevicePixelFormat(format) != format)
        return 0;
    if (format == PF::BGRA8888 && !support.bgra8888)
        return 0;
    const Image::PixelFormatInfo* info = Image::findPixelFormatInfo(format);
    return info && !info->compressed ? info->bitsPerPixel : 0;
}

bool isPowerOfTwo(uint32_t n)
{
    return n && (n & (n - 1)) == 0;
}

// Bytes a pixel takes once loaded: pixels of byte channels reach script as
// RGBA, packed 16-bit ones as they are stored.
int64_t loadedBytesPerPixel(PF format, int32_t bitsPerPixel)
{
    constexpr uint32_t glUnsignedByte = 0x1401;
    const Image::PixelFormatInfo* info = Image::findPixelFormatInfo(format);
    return info && info->type == glUnsignedByte ? rgbaBytesPerPixel : (bitsPerPixel + 7) / 8;
}

// Sides of at least one pixel whose first level, as loaded, fits the decode
// budget, so that no level's length overflows.
bool isWithinBudget(uint32_t width, uint32_t height, PF format, int32_t bitsPerPixel)
{
    return isImageSideAllowed(width) && isImageSideAllowed(height) &&
           imageByteSize(std::max<int64_t>(width, 2), std::max<int64_t>(height, 2),
                         loadedBytesPerPixel(format, bitsPerPixel)) >= 0;
}

// Bytes of one uncompressed level; levels are stored at least 2 × 2 pixels.
int64_t pvrLevelLength(int64_t levelWidth, int64_t levelHeight, int32_t bitsPerPixel)
{
    return std::max<int64_t>(levelHeight, 2) * bitsPerPixel / 8 * std::max<int64_t>(levelWidth, 2);
}

} // namespace

bool Image::decodePvr(const unsigned char* bytes, int32_t length)
{
    return decodePvrVersion2(bytes, length) || decodePvrVersion3(bytes, length);
}

bool Image::decodePvrVersion2(const unsigned char* bytes, int32_t length)
{
    if (!bytes || length < pvrHeaderSize || !hasBytesAt(bytes + 44, "PVR!", 4))
        return false;
    premultipliedAlpha = false;
    mipmapCount = 0;
    const TextureDeviceSupport support = getTextureDeviceSupport();
    const uint32_t headerHeight = readLittle32(bytes + 4);
    const uint32_t headerWidth = readLittle32(bytes + 8);
    const uint32_t pixelType = readLittle32(bytes + 16) & 0xFF;
    const uint32_t headerDataLength = readLittle32(bytes + 20);
    if (!support.npot && !(isPowerOfTwo(headerWidth) && isPowerOfTwo(headerHeight)))
        return false;
    const PF format = pvr2PixelFormat(pixelType);
    const int32_t bitsPerPixel = acceptedBitsPerPixel(format, support);
    if (bitsPerPixel == 0 || !isWithinBudget(headerWidth, headerHeight, format, bitsPerPixel))
        return false;
    const int64_t available = int64_t(length) - pvrHeaderSize;
    // The level table must not reach past the bytes that follow the header.
    if (headerDataLength > available)
        return false;

    pixelFormat = format;
    width = int32_t(headerWidth);
    height = int32_t(headerHeight);
    if (!copyPixels(bytes + pvrHeaderSize, available))
        return false;

    return addPvrLevels(bitsPerPixel, int64_t(headerDataLength), pvrLevelsTheBytesHold);
}

bool Image::decodePvrVersion3(const unsigned char* bytes, int32_t length)
{
    if (!bytes || length < pvrHeaderSize || !hasBytesAt(bytes, "PVR\x03", 4))
        return false;
    mipmapCount = 0;
    const TextureDeviceSupport support = getTextureDeviceSupport();
    const PF format = pvr3PixelFormat(bytes + 8);
    const int32_t bitsPerPixel = acceptedBitsPerPixel(format, support);
    if (bitsPerPixel == 0)
        return false;
    const uint32_t headerHeight = readLittle32(bytes + 24);
    const uint32_t headerWidth = readLittle32(bytes + 28);
    const uint32_t headerLevels = readLittle32(bytes + 44);
    const uint32_t metadataLength = readLittle32(bytes + 48);
    if (!isWithinBudget(headerWidth, headerHeight, format, bitsPerPixel))
        return false;
    if (headerLevels > uint32_t(maxMipmapCount))
        return false;
    const int64_t available = int64_t(length) - pvrHeaderSize - int64_t(metadataLength);
    if (available <= 0)
        return false;

    pixelFormat = format;
    premultipliedAlpha = (readLittle32(bytes + 4) & 2) != 0;
    width = int32_t(headerWidth);
    height = int32_t(headerHeight);
    if (!copyPixels(bytes + pvrHeaderSize + metadataLength, available))
        return false;

    return addPvrLevels(bitsPerPixel, available, headerLevels);
}

// The last levels may be stored smaller than the 2 × 2 minimum: each is cut to
// what is left, but a level with nothing left is refused.
bool Image::addPvrLevels(int32_t bitsPerPixel, int64_t bytes, uint32_t levels)
{
    int64_t levelWidth = width;
    int64_t levelHeight = height;
    int64_t offset = 0;
    for (uint32_t level = 0; levels == pvrLevelsTheBytesHold ? offset < bytes : level < levels; ++level) {
        const int64_t levelLength = std::min(pvrLevelLength(levelWidth, levelHeight, bitsPerPixel), bytes - offset);
        if (!addMipmap(offset, levelLength))
            return false;
        offset += levelLength;
        levelWidth = std::max<int64_t>(levelWidth >> 1, 1);
        levelHeight = std::max<int64_t>(levelHeight >> 1, 1);
    }
    return true;
}

} // namespace kestrel
