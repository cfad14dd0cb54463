// PKM header tests and the ETC decoders.
#include "files/TextureContainerPkm.h"

#include "files/Image.h"
#include "files/ImageByteOrder.h"
#include "files/ImageLimits.h"

namespace kestrel {
namespace {

constexpr uint16_t pkmEtc1Rgb = 0;
constexpr uint16_t pkmEtc2Rgb = 1;
constexpr uint16_t pkmEtc2Rgba = 3;

struct PkmHeader {
    uint16_t dataType;
    uint16_t encodedWidth;
    uint16_t encodedHeight;
    uint16_t width;
    uint16_t height;
};

PkmHeader readPkmHeader(const unsigned char* header)
{
    return {readBig16(header + 6), readBig16(header + 8), readBig16(header + 10),
            readBig16(header + 12), readBig16(header + 14)};
}

// The encoded size covers the real size rounded up to whole 4 × 4 blocks.
bool isEncodedSizeValid(uint16_t encoded, uint16_t real)
{
    return encoded >= real && encoded - real < 4;
}

bool hasValidSizes(const PkmHeader& header)
{
    return isEncodedSizeValid(header.encodedWidth, header.width)
        && isEncodedSizeValid(header.encodedHeight, header.height);
}

} // namespace

bool isPkm10(const unsigned char* header)
{
    const PkmHeader fields = readPkmHeader(header);
    return hasBytesAt(header, "PKM 10", 6) && fields.dataType == pkmEtc1Rgb && hasValidSizes(fields);
}

bool isPkm20(const unsigned char* header)
{
    const PkmHeader fields = readPkmHeader(header);
    return hasBytesAt(header, "PKM 20", 6)
        && (fields.dataType == pkmEtc2Rgb || fields.dataType == pkmEtc2Rgba) && hasValidSizes(fields);
}

// The device never takes ETC1 and no software path exists.
bool Image::decodeEtc1(const unsigned char* bytes, int32_t length)
{
    return false;
}

bool Image::decodeEtc2(const unsigned char* bytes, int32_t length)
{
    if (!bytes || length < pkmHeaderSize || !isPkm20(bytes))
        return false;
    const PkmHeader header = readPkmHeader(bytes);
    if (!isImageSideAllowed(header.width) || !isImageSideAllowed(header.height))
        return false;
    const bool rgb = header.dataType == pkmEtc2Rgb;
    const int64_t blockBytes = rgb ? 8 : 16;
    const int64_t needed = int64_t((header.encodedWidth + 3) / 4) * ((header.encodedHeight + 3) / 4) * blockBytes;
    const int64_t available = int64_t(length) - pkmHeaderSize;
    // A truncated file would hand the device fewer blocks than the size asks for.
    if (available < needed)
        return false;
    width = header.width;
    height = header.height;
    pixelFormat = rgb ? PixelFormat::ETC2_RGB : PixelFormat::ETC2_RGBA;
    return copyPixels(bytes + pkmHeaderSize, available);
}

} // namespace kestrel
