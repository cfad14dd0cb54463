/*
 * Encodes a PNG or a gray JPEG of a given size straight into a byte vector. Both functions refill
 * one row buffer and hand it to the library row by row, so the raw image is never held whole,
 * however tall it is. The PNG bytes arrive through a write callback, while the JPEG bytes are
 * copied from a buffer that libjpeg allocates.
 */
#pragma once
// Large image files of simple rows, written in memory with libpng and libjpeg
// for the tests of the image budget: row r holds r % 251 in every sample.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kestrel::test {

// A PNG of 8-bit samples of the colour type (PNG_COLOR_TYPE_GRAY, _RGB_ALPHA...).
inline std::vector<unsigned char> stripPng(uint32_t width, uint32_t height, int colourType = PNG_COLOR_TYPE_GRAY) {
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, so this must come before the calls that write.
    // The test then fails and the caller gets an empty vector.
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng could not write the strip";
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp writer, png_bytep bytes, png_size_t count) {
            auto* target = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(writer));
            target->insert(target->end(), bytes, bytes + count);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    // The length follows the header set above: 100 pixels take 100 bytes in gray and 400 in RGBA.
    std::vector<unsigned char> row(png_get_rowbytes(png, info));
    for (uint32_t r = 0; r < height; ++r) {
        // Row 250 holds 250 and row 251 starts again at 0.
        std::fill(row.begin(), row.end(), uint8_t(r % 251));
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A gray JPEG.
inline std::vector<unsigned char> grayStripJpeg(uint32_t width, uint32_t height) {
    jpeg_compress_struct codec{};
    jpeg_error_mgr errors{};
    codec.err = jpeg_std_error(&errors);
    jpeg_create_compress(&codec);
    unsigned char* encoded = nullptr;
    unsigned long encodedLength = 0;
    jpeg_mem_dest(&codec, &encoded, &encodedLength);
    codec.image_width = width;
    codec.image_height = height;
    codec.input_components = 1;
    codec.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&codec);
    jpeg_set_quality(&codec, 50, TRUE);
    jpeg_start_compress(&codec, TRUE);
    std::vector<unsigned char> row(width);
    while (codec.next_scanline < height) {
        std::fill(row.begin(), row.end(), uint8_t(codec.next_scanline % 251));
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&codec, rows, 1);
    }
    jpeg_finish_compress(&codec);
    jpeg_destroy_compress(&codec);
    // Pointer and length are final only after jpeg_finish_compress, and destroying the codec does
    // not free this buffer.
    std::vector<unsigned char> out(encoded, encoded + encodedLength);
    std::free(encoded);
    return out;
}

} // namespace kestrel::test
