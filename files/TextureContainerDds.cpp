// DDS containers of S3TC (DXT1, DXT3, DXT5) data with their mip chain.
#include <algorithm>

#include "files/Image.h"
#include "files/ImageByteOrder.h"
#include "files/ImageLimits.h"

namespace kestrel {
namespace {

constexpr int32_t ddsHeaderSize = 128;

} // namespace

// The size, level count and format are checked before the fields are set, and the payload is
// copied before its levels are entered.
bool Image::decodeS3tc(const unsigned char* bytes, int32_t length)
{
    if (!bytes || length < ddsHeaderSize)
        return false;
    const uint32_t headerHeight = readLittle32(bytes + 12);
    const uint32_t headerWidth = readLittle32(bytes + 16);
    const uint32_t headerLevels = readLittle32(bytes + 28);
    if (!isImageSideAllowed(headerWidth) || !isImageSideAllowed(headerHeight))
        return false;
    // Compared unsigned, so a count above the int32_t range is refused here instead of turning
    // negative in the later cast.
    if (headerLevels > uint32_t(maxMipmapCount))
        return false;

    const unsigned char* fourCc = bytes + 84;
    int64_t blockBytes = 16;
    if (hasBytesAt(fourCc, "DXT1", 4)) {
        pixelFormat = PixelFormat::S3TC_DXT1;
        blockBytes = 8;
    } else if (hasBytesAt(fourCc, "DXT3", 4)) {
        pixelFormat = PixelFormat::S3TC_DXT3;
    } else if (hasBytesAt(fourCc, "DXT5", 4)) {
        pixelFormat = PixelFormat::S3TC_DXT5;
    } else {
        return false;
    }

    width = int32_t(headerWidth);
    height = int32_t(headerHeight);
    if (!copyPixels(bytes + ddsHeaderSize, int64_t(length) - ddsHeaderSize))
        return false;

    // A header count of 0 still gives the base level.
    const int32_t levelCount = std::max<int32_t>(1, int32_t(headerLevels));
    int64_t levelWidth = width;
    int64_t levelHeight = height;
    int64_t offset = 0;
    // Ends early once both sides reach 0: 8 × 2 gives 8 × 2, 4 × 1, 2 × 0 and 1 × 0, whatever
    // higher count the header has.
    for (int32_t level = 0; level < levelCount && (levelWidth || levelHeight); ++level) {
        // Partial blocks count whole: a 10 × 6 DXT1 level takes 3 × 2 blocks of 8 bytes, 48 in
        // all.
        const int64_t blocksAcross = (std::max<int64_t>(levelWidth, 1) + 3) / 4;
        const int64_t blocksDown = (std::max<int64_t>(levelHeight, 1) + 3) / 4;
        const int64_t levelLength = blocksAcross * blocksDown * blockBytes;
        if (!addMipmap(offset, levelLength))
            return false;
        offset += levelLength;
        levelWidth >>= 1;
        levelHeight >>= 1;
    }
    return true;
}

} // namespace kestrel
