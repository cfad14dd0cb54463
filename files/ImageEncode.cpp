// Writing RGB and RGBA images as PNG or JPEG files. Each file is encoded in
// memory first and then replaces its target in one step, so a failed write
// never leaves a partial file behind.
#include <cstdlib>
#include <vector>

#include "files/AtomicFileWrite.h"
#include "files/FileUtils.h"
#include "files/Image.h"
#include "files/ImageJpegErrors.h"
#include "files/ImagePngSession.h"

namespace kestrel {
namespace {

constexpr int jpegQuality = 90;

using Bytes = std::vector<unsigned char>;

// The rows to write: the image's own bytes, or an RGB copy without alpha.
struct EncoderRows {
    // Points either at the image's own buffer, which must then outlive this struct, or into
    // rgbCopy. Copying the struct would leave the copy pointing into the original's vector.
    const unsigned char* pixels = nullptr;
    Bytes rgbCopy;
    int32_t components = 0;
};

bool prepareRows(const unsigned char* data, int32_t width, int32_t height, bool hasAlpha, bool dropAlpha,
                 EncoderRows& rows)
{
    // An RGB image, or an RGBA one that keeps its alpha, is used in place, so only dropping alpha
    // costs a second buffer.
    if (!hasAlpha || !dropAlpha) {
        rows.pixels = data;
        rows.components = hasAlpha ? 4 : 3;
        return true;
    }
    const size_t pixelCount = size_t(width) * size_t(height);
    try {
        rows.rgbCopy.resize(pixelCount * 3);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Pixel 2 is read from bytes 8 to 10 and written to bytes 6 to 8; its alpha at byte 11 is
    // skipped. Colours are copied unchanged, so premultiplied ones stay premultiplied.
    for (size_t i = 0; i < pixelCount; ++i) {
        rows.rgbCopy[i * 3] = data[i * 4];
        rows.rgbCopy[i * 3 + 1] = data[i * 4 + 1];
        rows.rgbCopy[i * 3 + 2] = data[i * 4 + 2];
    }
    rows.pixels = rows.rgbCopy.data();
    rows.components = 3;
    return true;
}

// The io pointer is the output vector that encodePng registers with png_set_write_fn; each call
// appends the next piece of the file.
void appendPngBytes(png_structp png, png_bytep bytes, png_size_t count)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), bytes, bytes + count);
}

// Memory needs no flushing, but the function has to exist: given null, libpng may fall back to a
// default that treats the io pointer as a FILE.
void flushPng(png_structp) {}

bool encodePng(const EncoderRows& rows, int32_t width, int32_t height, Bytes& out)
{
    PngSession session(PngSession::Mode::Write);
    if (!session.isValid())
        return false;
    // Declared ahead of setjmp, so that after a libpng error jumps back the vector is still in
    // scope and the return destroys it.
    std::vector<png_bytep> rowPointers;
    // A grey ramp as the suggested palette that every file carries.
    png_color palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = {png_byte(i), png_byte(i), png_byte(i)};
    if (setjmp(png_jmpbuf(session.png)))
        return false;
    png_set_write_fn(session.png, &out, appendPngBytes, flushPng);
    png_set_IHDR(session.png, session.info, png_uint_32(width), png_uint_32(height), 8,
                 rows.components == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_PLTE(session.png, session.info, palette, 256);
    png_write_info(session.png, session.info);
    png_set_packing(session.png);
    const size_t stride = size_t(width) * size_t(rows.components);
    rowPointers.resize(size_t(height));
    // libpng takes non-const row pointers though it only reads the rows when writing, hence the
    // const_cast. Row r starts r * stride bytes in.
    for (int32_t row = 0; row < height; ++row)
        rowPointers[size_t(row)] = const_cast<png_bytep>(rows.pixels + size_t(row) * stride);
    png_write_image(session.png, rowPointers.data());
    png_write_end(session.png, session.info);
    return true;
}

// Owns a compressor and the memory destination it writes into.
struct JpegCompressor {
    jpeg_compress_struct codec{};
    JpegErrorManager errors{};
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    // Stays false until jpeg_create_compress has returned, so the destructor never destroys a
    // codec that was not fully created.
    bool created = false;
    ~JpegCompressor()
    {
        if (created)
            jpeg_destroy_compress(&codec);
        // jpeg_mem_dest allocates the output with malloc and leaves it to its user to free; a null
        // pointer is fine here.
        std::free(output);
    }
};

// Expects rows of three components. encodeToFile guarantees that by dropping alpha for every
// target that is not a PNG.
bool encodeJpeg(const EncoderRows& rows, int32_t width, int32_t height, Bytes& out)
{
    JpegCompressor compressor;
    jpeg_compress_struct& codec = compressor.codec;
    // Installed before the codec is created, because creation itself can already report an error.
    codec.err = installJpegErrorManager(compressor.errors);
    if (setjmp(compressor.errors.jumpBack))
        return false;
    jpeg_create_compress(&codec);
    compressor.created = true;
    jpeg_mem_dest(&codec, &compressor.output, &compressor.outputSize);
    codec.image_width = JDIMENSION(width);
    codec.image_height = JDIMENSION(height);
    codec.input_components = 3;
    codec.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. They also reset the quality, so
    // jpeg_set_quality has to follow.
    jpeg_set_defaults(&codec);
    jpeg_set_quality(&codec, jpegQuality, TRUE);
    jpeg_start_compress(&codec, TRUE);
    const size_t stride = size_t(width) * 3;
    // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
    while (codec.next_scanline < codec.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rows.pixels + size_t(codec.next_scanline) * stride);
        jpeg_write_scanlines(&codec, &row, 1);
    }
    jpeg_finish_compress(&codec);
    // The output pointer and size are final only once jpeg_finish_compress has flushed the last
    // bytes, so the copy comes after it.
    out.assign(compressor.output, compressor.output + compressor.outputSize);
    return true;
}

} // namespace

bool Image::encodeToFile(const std::string& path, bool toRGB) const
{
    if (!data || (pixelFormat != PixelFormat::RGB888 && pixelFormat != PixelFormat::RGBA8888))
        return false;
    const FileUtils* fileUtils = FileUtils::getInstance();
    if (!fileUtils)
        return false;
    const std::string extension = fileUtils->getFileExtension(path);
    const bool png = extension == ".png";
    // The comparison is exact, so a ".jpeg" path is refused.
    if (!png && extension != ".jpg")
        return false;
    const bool hasAlpha = pixelFormat == PixelFormat::RGBA8888;
    // A texture container may hold less than one full level.
    if (int64_t(dataLength) < int64_t(width) * height * (hasAlpha ? 4 : 3))
        return false;
    EncoderRows rows;
    // JPEG has no alpha channel, so alpha is dropped there even when toRGB is false.
    if (!prepareRows(data, width, height, hasAlpha, toRGB || !png, rows))
        return false;
    Bytes encoded;
    const bool ok = png ? encodePng(rows, width, height, encoded) : encodeJpeg(rows, width, height, encoded);
    return ok && replaceFileContents(path, encoded.data(), encoded.size());
}

} // namespace kestrel
