/*
 * Prepares client pixel data for a texture upload: flips the row order and multiplies colours by
 * alpha, in a copy. describePixelRows works out row size, stride and total bytes, and refuses what
 * it cannot lay out; the caller compares that total with the bytes it holds before
 * flipAndPremultiplyInto reads them. Byte and packed 16-bit pixels share one lookup table, built
 * on first need; other types are at most flipped.
 */
#include "render/PixelUnpack.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace kestrel::renderer {
namespace {

constexpr GLenum kHalfFloatOES = 0x8D61;

// An unlisted format gives 0, which carries through unpackPixelBytes and makes describePixelRows
// refuse the image.
size_t componentsOf(GLenum format) {
    switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
        return 1;
    case GL_LUMINANCE_ALPHA:
        return 2;
    case GL_RGB:
        return 3;
    case GL_RGBA:
        return 4;
    default:
        return 0;
    }
}

// Entry (alpha << 8 | colour) = alpha × colour / 255, rounded up.
const std::array<unsigned char, 65536>& premultiplyTable() {
    static const std::array<unsigned char, 65536> table = [] {
        std::array<unsigned char, 65536> t{};
        for (unsigned alpha = 0; alpha < 256; ++alpha) {
            for (unsigned colour = 0; colour < 256; ++colour) {
                // Adding 254 before the division rounds up, so a non-zero colour under non-zero
                // alpha never drops to 0: alpha 128, colour 1 gives 382 / 255 = 1. Alpha 255
                // leaves each colour as it is, and alpha 0 gives 0.
                t[alpha << 8 | colour] = static_cast<unsigned char>((alpha * colour + 254) / 255);
            }
        }
        return t;
    }();
    return table;
}

// Premultiplies one row in place: the colour bytes of each pixel before its
// last (alpha) byte.
void premultiplyRow(unsigned char* row, size_t pixels, size_t pixelBytes,
                    const std::array<unsigned char, 65536>& table) {
    for (size_t i = 0; i < pixels; ++i, row += pixelBytes) {
        const size_t alphaRow = size_t{row[pixelBytes - 1]} << 8;
        for (size_t c = 0; c + 1 < pixelBytes; ++c) {
            row[c] = table[alphaRow | row[c]];
        }
    }
}

// The channels of one packed 16-bit pixel, from the most significant bits
// down: their widths (the last is alpha).
struct PackedLayout {
    std::array<unsigned, 4> bits;
};

// Null also for GL_UNSIGNED_SHORT_5_6_5, which has no alpha to multiply by.
const PackedLayout* packedLayoutOf(GLenum type) {
    static constexpr PackedLayout rgba4444{{4, 4, 4, 4}};
    static constexpr PackedLayout rgba5551{{5, 5, 5, 1}};
    switch (type) {
    case GL_UNSIGNED_SHORT_4_4_4_4:
        return &rgba4444;
    case GL_UNSIGNED_SHORT_5_5_5_1:
        return &rgba5551;
    default:
        return nullptr;
    }
}

// A channel of `bits` bits widened to 8 bits and back, rounding to nearest.
unsigned widen(unsigned value, unsigned max) {
    // With max 15, 7 widens to 1792 / 15 = 119, and narrow takes 119 back to 1912 / 255 = 7.
    return (value * 255 + max / 2) / max;
}
unsigned narrow(unsigned value, unsigned max) {
    return (value * max + 127) / 255;
}

// Premultiplies one row of packed 16-bit pixels in place: each colour channel
// is widened to 8 bits, premultiplied through the table like 8-bit data, and
// packed back; alpha stays.
void premultiplyPackedRow(unsigned char* row, size_t pixels, const PackedLayout& layout,
                          const std::array<unsigned char, 65536>& table) {
    const unsigned alphaMax = (1u << layout.bits[3]) - 1;
    for (size_t i = 0; i < pixels; ++i, row += 2) {
        // Copied through memcpy because a row of bytes need not be aligned for uint16_t.
        uint16_t pixel = 0;
        std::memcpy(&pixel, row, 2);
        const unsigned alpha8 = widen(pixel & alphaMax, alphaMax);
        unsigned shift = 16;
        uint16_t result = static_cast<uint16_t>(pixel & alphaMax);
        for (size_t c = 0; c < 3; ++c) {
            shift -= layout.bits[c];
            const unsigned max = (1u << layout.bits[c]) - 1;
            const unsigned colour8 = widen((pixel >> shift) & max, max);
            // For 4-4-4-4 the shift runs 12, 8, 4. Pixel 0xF008 has alpha 8, widened to 136, and
            // red 15, widened to 255; the table gives 136, which narrows to 8, so the result is
            // 0x8008.
            result = static_cast<uint16_t>(result | narrow(table[alpha8 << 8 | colour8], max) << shift);
        }
        std::memcpy(row, &result, 2);
    }
}

} // namespace

size_t unpackPixelBytes(GLenum format, GLenum type) {
    const size_t components = componentsOf(format);
    switch (type) {
    case GL_UNSIGNED_BYTE:
        return components;
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
        // A packed type fixes its own channel layout, so it pairs with one format only; any other
        // pairing counts as unknown.
        return format == GL_RGBA ? 2 : 0;
    case GL_UNSIGNED_SHORT_5_6_5:
        return format == GL_RGB ? 2 : 0;
    case GL_HALF_FLOAT:
    case kHalfFloatOES:
        return components * 2;
    case GL_FLOAT:
        return components * 4;
    default:
        return 0;
    }
}

bool describePixelRows(GLenum format, GLenum type, GLsizei width, GLsizei height, GLint alignment,
                       PixelRows& out) {
    const size_t pixelBytes = unpackPixelBytes(format, type);
    const bool validAlignment = alignment == 1 || alignment == 2 || alignment == 4 || alignment == 8;
    if (pixelBytes == 0 || width < 0 || height < 0 || !validAlignment) {
        return false;
    }
    PixelRows rows;
    rows.rowBytes = static_cast<size_t>(width) * pixelBytes;
    const size_t align = static_cast<size_t>(alignment);
    // Rounds up to the alignment: five GL_RGB byte pixels take 15 bytes, so alignment 4 gives a
    // stride of 16.
    rows.stride = (rows.rowBytes + align - 1) / align * align;
    rows.rows = static_cast<size_t>(height);
    // The last row counts without padding, so three such rows need 2 * 16 + 15 = 47 bytes. With no
    // rows, rows - 1 would wrap round.
    if (rows.rows > 0) {
        size_t paddedRows = 0;
        if (__builtin_mul_overflow(rows.stride, rows.rows - 1, &paddedRows) ||
            __builtin_add_overflow(paddedRows, rows.rowBytes, &rows.imageBytes)) {
            return false;
        }
    }
    // Written only on success; a refused image leaves the caller's record untouched.
    out = rows;
    return true;
}

bool premultipliable(GLenum format, GLenum type) {
    if (type == GL_UNSIGNED_BYTE) {
        return format == GL_RGBA || format == GL_LUMINANCE_ALPHA;
    }
    return format == GL_RGBA && packedLayoutOf(type) != nullptr;
}

// `pixels` must hold rows.imageBytes bytes and must not point into `copy`, whose storage the
// resize may move.
void flipAndPremultiplyInto(const PixelRows& rows, GLenum format, GLenum type, UnpackFlags flags,
                            const unsigned char* pixels, std::vector<unsigned char>& copy) {
    copy.resize(rows.imageBytes);
    if (rows.imageBytes == 0) {
        return;
    }
    const bool premultiply = flags.premultiplyAlpha && premultipliable(format, type);
    const size_t pixelBytes = unpackPixelBytes(format, type);
    const size_t pixelsPerRow = pixelBytes ? rows.rowBytes / pixelBytes : 0;
    const auto* table = premultiply ? &premultiplyTable() : nullptr;
    const PackedLayout* packed = packedLayoutOf(type);
    for (size_t r = 0; r < rows.rows; ++r) {
        const size_t from = flags.flipY ? rows.rows - 1 - r : r;
        unsigned char* target = copy.data() + r * rows.stride;
        // Copies rowBytes, not the stride: the last row has no padding in either buffer, so a full
        // stride could run past the end.
        std::memcpy(target, pixels + from * rows.stride, rows.rowBytes);
        // `packed` is set by the type alone, so `table` decides whether to premultiply at all.
        if (table && packed) {
            premultiplyPackedRow(target, pixelsPerRow, *packed, *table);
        } else if (table) {
            premultiplyRow(target, pixelsPerRow, pixelBytes, *table);
        }
    }
}

} // namespace kestrel::renderer
