#pragma once
// Client-side pixel work done before a texture upload: the layout of an image
// in client memory, and the WebGL unpack flags (flip-Y, premultiplied alpha)
// that desktop GL does not know, applied to a copy of the caller's bytes.
#include <GL/glew.h>

#include <cstddef>
#include <vector>

namespace kestrel::renderer {

// Bytes of one pixel in client memory for a format and type; 0 for a pair the
// unpack transforms do not handle (compressed, depth or unknown formats).
size_t unpackPixelBytes(GLenum format, GLenum type);

// Rows of an image as GL reads them under an unpack alignment.
struct PixelRows {
    size_t rowBytes = 0;  // pixel bytes of one row
    size_t stride = 0;    // rowBytes padded to the alignment
    size_t rows = 0;
    size_t imageBytes = 0;  // every row but the last is padded, as GL reads them
};

// False for an unhandled format/type, a negative size, an alignment other than
// 1, 2, 4 or 8, or an image too large to address.
bool describePixelRows(GLenum format, GLenum type, GLsizei width, GLsizei height, GLint alignment,
                       PixelRows& out);

struct UnpackFlags {
    bool flipY = false;
    bool premultiplyAlpha = false;
};

// Premultiplication applies to the formats with alpha: 8-bit RGBA and
// LUMINANCE_ALPHA, and RGBA packed as 4-4-4-4 or 5-5-5-1 16-bit pixels (whose
// channels are unpacked, premultiplied and packed again).
bool premultipliable(GLenum format, GLenum type);

// Writes the image (rows.imageBytes bytes of pixels) into copy with its rows
// reversed when flipY is set and its colour premultiplied by alpha when
// premultiplyAlpha is set and the format allows it. Row padding, which GL
// skips, is left unspecified.
void flipAndPremultiplyInto(const PixelRows& rows, GLenum format, GLenum type, UnpackFlags flags,
                            const unsigned char* pixels, std::vector<unsigned char>& copy);

} // namespace kestrel::renderer
