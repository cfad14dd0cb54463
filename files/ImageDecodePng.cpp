// PNG decoding through libpng into 8-bit grey, grey-alpha, RGB or RGBA rows.
#include <cstring>

#include "files/Image.h"
#include "files/ImageLimits.h"
#include "files/ImagePngSession.h"

namespace kestrel {
namespace {

// libpng's limit on a chunk it buffers whole, and on the chunks it keeps.
constexpr png_alloc_size_t maxPngChunkBytes = png_alloc_size_t(1) << 20;
constexpr png_uint_32 maxPngCachedChunks = 64;

struct PngMemoryReader {
    const unsigned char* bytes;
    size_t length;
    size_t offset;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* reader = static_cast<PngMemoryReader*>(png_get_io_ptr(png));
    if (count > reader->length - reader->offset)
        png_error(png, "pngReaderCallback failed");
    std::memcpy(out, reader->bytes + reader->offset, count);
    reader->offset += count;
}

// Expands palettes, low bit depths and transparency chunks, and strips 16-bit
// samples, so every image arrives as 8-bit channels. Returns the number of
// passes over the rows (7 for an interlaced image).
int requestEightBitChannels(png_structp png, png_infop info)
{
    const png_byte colourType = png_get_color_type(png, info);
    const png_byte bitDepth = png_get_bit_depth(png, info);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (bitDepth == 16)
        png_set_strip_16(png);
    if (bitDepth < 8)
        png_set_packing(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return passes;
}

// The decoder keeps no ancillary chunk but the transparency (a palette and a
// transparency table are under a kilobyte each), so libpng skips every other
// one unread: it would otherwise allocate and clear a buffer of whatever length
// a text or palette-suggestion chunk declares (up to 2 GiB) before finding the
// file ends, since it only warns about a length past its chunk limit. Its own
// limits are kept within the image budget besides.
void limitPngReader(png_structp png)
{
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(png, maxPngChunkBytes);
    png_set_chunk_cache_max(png, maxPngCachedChunks);
    png_set_user_limits(png, png_uint_32(maxImageBytes / rgbaBytesPerPixel),
                        png_uint_32(maxImageBytes / rgbaBytesPerPixel));
}

Image::PixelFormat pixelFormatOfColourType(png_byte colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return Image::PixelFormat::I8;
    case PNG_COLOR_TYPE_RGB: return Image::PixelFormat::RGB888;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return Image::PixelFormat::AI88;
    case PNG_COLOR_TYPE_RGB_ALPHA: return Image::PixelFormat::RGBA8888;
    default: return Image::PixelFormat::NONE;
    }
}

} // namespace

bool Image::decodePng(const unsigned char* bytes, int32_t length)
{
    if (!bytes || length <= 7 || png_sig_cmp(bytes, 0, 8) != 0)
        return false;
    PngSession session(PngSession::Mode::Read);
    if (!session.isValid())
        return false;
    PngMemoryReader reader{bytes, size_t(length), 0};
    // libpng errors jump back here; everything above owns its own clean-up.
    if (setjmp(png_jmpbuf(session.png)))
        return false;
    limitPngReader(session.png);
    png_set_read_fn(session.png, &reader, readFromMemory);
    png_read_info(session.png, session.info);
    width = int32_t(png_get_image_width(session.png, session.info));
    height = int32_t(png_get_image_height(session.png, session.info));
    // Checked before anything is expanded: the pixels as RGBA within the budget,
    // and libpng's row buffers, rows of at most 8 bytes a pixel.
    if (imageByteSize(width, height, rgbaBytesPerPixel) < 0 || imageByteSize(width, 1, 8) < 0)
        return false;
    const int passes = requestEightBitChannels(session.png, session.info);
    pixelFormat = pixelFormatOfColourType(png_get_color_type(session.png, session.info));
    if (pixelFormat == PixelFormat::NONE)
        return false;
    const size_t rowBytes = png_get_rowbytes(session.png, session.info);
    if (!allocatePixels(int64_t(rowBytes) * height))
        return false;
    // Row by row, as png_read_image does, without a pointer for every row.
    for (int pass = 0; pass < passes; ++pass) {
        for (int32_t row = 0; row < height; ++row)
            png_read_row(session.png, data + size_t(row) * rowBytes, nullptr);
    }
    png_read_end(session.png, nullptr);
    premultipliedAlpha = false;
    return true;
}

} // namespace kestrel
