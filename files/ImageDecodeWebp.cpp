// WebP decoding through libwebp straight into the image's own buffer.
#include <webp/decode.h>

#include "files/Image.h"
#include "files/ImageLimits.h"

namespace kestrel {

bool Image::decodeWebp(const unsigned char* bytes, int32_t length)
{
    if (!bytes || length <= 0)
        return false;
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return false;
    if (WebPGetFeatures(bytes, size_t(length), &config.input) != VP8_STATUS_OK)
        return false;
    const bool alpha = config.input.has_alpha != 0;
    const int32_t pixelBytes = alpha ? 4 : 3;
    if (imageByteSize(config.input.width, config.input.height, rgbaBytesPerPixel) < 0)
        return false;
    width = config.input.width;
    height = config.input.height;
    // The format, pixelBytes and the output colour space below all follow from the same alpha flag
    // and must change together.
    pixelFormat = alpha ? PixelFormat::RGBA8888 : PixelFormat::RGB888;
    premultipliedAlpha = alpha;
    if (!allocatePixels(int64_t(width) * height * pixelBytes))
        return false;

    config.options.use_threads = 0;
    // MODE_rgbA is libwebp's premultiplied RGBA order, which is what makes premultipliedAlpha true
    // for images with alpha.
    config.output.colorspace = alpha ? MODE_rgbA : MODE_RGB;
    // Marks the buffer as the image's own, so WebPFreeDecBuffer leaves data alone after the
    // decode.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = data;
    // Rows are packed without padding: 100 pixels take 300 bytes as RGB and 400 as RGBA.
    config.output.u.RGBA.stride = width * pixelBytes;
    config.output.u.RGBA.size = size_t(dataLength);
    const bool decoded = WebPDecode(bytes, size_t(length), &config) == VP8_STATUS_OK;
    WebPFreeDecBuffer(&config.output);
    if (!decoded)
        releasePixels();
    return decoded;
}

} // namespace kestrel
