// JPEG decoding through libjpeg into grey or RGB rows.
#include "files/Image.h"
#include "files/ImageJpegErrors.h"
#include "files/ImageLimits.h"

namespace kestrel {
namespace {

// Owns a decompressor so that it is destroyed on every road out.
struct JpegDecompressor {
    jpeg_decompress_struct codec{};
    JpegErrorManager errors{};
    bool created = false;
    ~JpegDecompressor()
    {
        if (created)
            jpeg_destroy_decompress(&codec);
    }
};

} // namespace

bool Image::decodeJpeg(const unsigned char* bytes, int32_t length)
{
    if (!bytes || length <= 0)
        return false;
    JpegDecompressor decompressor;
    jpeg_decompress_struct& codec = decompressor.codec;
    codec.err = installJpegErrorManager(decompressor.errors);
    if (setjmp(decompressor.errors.jumpBack))
        return false;
    jpeg_create_decompress(&codec);
    decompressor.created = true;
    // The library's own working memory stays within the decode budget.
    codec.mem->max_memory_to_use = long(maxImageBytes);
    jpeg_mem_src(&codec, bytes, static_cast<unsigned long>(length));
    jpeg_read_header(&codec, TRUE);
    const bool grey = codec.jpeg_color_space == JCS_GRAYSCALE;
    const int32_t components = grey ? 1 : 3;
    // Judged as the RGBA pixels the load hands over, before anything is decoded.
    if (imageByteSize(codec.image_width, codec.image_height, rgbaBytesPerPixel) < 0)
        return false;
    if (!grey)
        codec.out_color_space = JCS_RGB;
    jpeg_start_decompress(&codec);
    width = int32_t(codec.output_width);
    height = int32_t(codec.output_height);
    pixelFormat = grey ? PixelFormat::I8 : PixelFormat::RGB888;
    premultipliedAlpha = false;
    const size_t rowBytes = size_t(width) * size_t(components);
    if (!allocatePixels(int64_t(rowBytes) * height))
        return false;
    while (codec.output_scanline < codec.output_height) {
        JSAMPROW row = data + size_t(codec.output_scanline) * rowBytes;
        jpeg_read_scanlines(&codec, &row, 1);
    }
    // A file cut short decodes with grey filler: report it as the failure it is.
    return !decompressor.errors.dataEndedEarly;
}

} // namespace kestrel
