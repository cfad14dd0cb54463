// The pixel-format table: GL upload parameters and traits of each decodable format.
#include "files/Image.h"

namespace kestrel {
namespace {

constexpr uint32_t noGlValue = 0xFFFFFFFF;

// Initialisers follow the field order of PixelFormatInfo: internal format, format, type, bits per
// pixel, compressed, alpha. AI88, for example, takes 16 bits, is uncompressed and has alpha.
struct PixelFormatRow {
    Image::PixelFormat format;
    Image::PixelFormatInfo info;
};

// A8 and the DXT3 and DXT5 rows carry no alpha flag, as the renderer expects.
constexpr PixelFormatRow pixelFormatRows[] = {
    {Image::PixelFormat::BGRA8888, {0x80E1, 0x80E1, 0x1401, 32, false, true}},
    {Image::PixelFormat::RGBA8888, {0x1908, 0x1908, 0x1401, 32, false, true}},
    {Image::PixelFormat::RGB888, {0x1907, 0x1907, 0x1401, 24, false, false}},
    {Image::PixelFormat::RGB565, {0x1907, 0x1907, 0x8363, 16, false, false}},
    {Image::PixelFormat::A8, {0x1906, 0x1906, 0x1401, 8, false, false}},
    {Image::PixelFormat::I8, {0x1909, 0x1909, 0x1401, 8, false, false}},
    {Image::PixelFormat::AI88, {0x190A, 0x190A, 0x1401, 16, false, true}},
    {Image::PixelFormat::RGBA4444, {0x1908, 0x1908, 0x8033, 16, false, true}},
    {Image::PixelFormat::RGB5A1, {0x1908, 0x1908, 0x8034, 16, false, true}},
    {Image::PixelFormat::ETC2_RGB, {0x9274, noGlValue, noGlValue, 4, true, false}},
    {Image::PixelFormat::ETC2_RGBA, {0x9278, noGlValue, noGlValue, 8, true, true}},
    {Image::PixelFormat::S3TC_DXT1, {0x83F1, noGlValue, noGlValue, 4, true, false}},
    {Image::PixelFormat::S3TC_DXT3, {0x83F2, noGlValue, noGlValue, 8, true, false}},
    {Image::PixelFormat::S3TC_DXT5, {0x83F3, noGlValue, noGlValue, 8, true, false}},
};

} // namespace

// Scans the table from the top and returns the first match. The pointer refers to static storage,
// so it stays valid and must not be freed.
const Image::PixelFormatInfo* Image::findPixelFormatInfo(PixelFormat format)
{
    for (const PixelFormatRow& row : pixelFormatRows) {
        if (row.format == format)
            return &row.info;
    }
    return nullptr;
}

const Image::PixelFormatInfo& Image::getPixelFormatInfo() const
{
    // Static, because the function returns a reference to it. A format without a row, such as
    // PVRTC4, therefore reports 0 bits per pixel and false for both compressed and alpha; use
    // findPixelFormatInfo to tell a missing row from a real one.
    static constexpr PixelFormatInfo noRow{0, 0, 0, 0, false, false};
    const PixelFormatInfo* info = findPixelFormatInfo(pixelFormat);
    return info ? *info : noRow;
}

} // namespace kestrel
