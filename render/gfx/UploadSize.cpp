/*
 * Works out how much client memory an uncompressed upload reads. texelBytes gives the bytes of one
 * pixel, with 0 for a pair it does not know, and uploadBytes turns that into a total over the rows
 * and reports the 0 as a failure, leaving out untouched.
 */
#include "render/gfx/UploadSize.h"

#include <algorithm>

namespace kestrel::renderer {
namespace {

uint32_t componentsOf(GLenum format) {
    switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_RED:
    case GL_DEPTH_COMPONENT:
        return 1;
    case GL_LUMINANCE_ALPHA:
    case GL_RG:
    case GL_DEPTH_STENCIL:
        return 2;
    case GL_RGB:
    case GL_BGR:
        return 3;
    case GL_RGBA:
    case GL_BGRA:
        return 4;
    default:
        return 0;
    }
}

} // namespace

uint32_t texelBytes(GLenum format, GLenum type) {
    const uint32_t components = componentsOf(format);
    switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_BYTE:
        return components;
    case GL_UNSIGNED_SHORT:
    case GL_SHORT:
    case GL_HALF_FLOAT:
    case 0x8D61:  // HALF_FLOAT_OES, as WebGL names it
        return components * 2;
    case GL_UNSIGNED_INT:
    case GL_INT:
    case GL_FLOAT:
        return components * 4;
    // A packed type holds a whole pixel in one value, so the size no longer depends on the
    // component count and only formats with matching components are accepted.
    case GL_UNSIGNED_SHORT_5_6_5:
        return format == GL_RGB ? 2 : 0;
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
        return format == GL_RGBA || format == GL_BGRA ? 2 : 0;
    case GL_UNSIGNED_INT_8_8_8_8:
    case GL_UNSIGNED_INT_8_8_8_8_REV:
        return format == GL_RGBA || format == GL_BGRA ? 4 : 0;
    case GL_UNSIGNED_INT_24_8:
        return format == GL_DEPTH_STENCIL ? 4 : 0;
    default:
        return 0;
    }
}

bool uploadBytes(GLenum format, GLenum type, uint64_t width, uint64_t height, GLint alignment, uint64_t rowLength,
                 uint64_t& out) {
    const uint64_t pixel = texelBytes(format, type);
    // The size limits keep the products below far from overflowing 64 bits.
    if (pixel == 0 || !(alignment == 1 || alignment == 2 || alignment == 4 || alignment == 8) ||
        width > (1u << 24) || height > (1u << 24) || rowLength > (1u << 24)) {
        return false;
    }
    const uint64_t align = static_cast<uint64_t>(alignment);
    const uint64_t lastRow = width * pixel;
    // Rounds the row up to the alignment: 3 pixels of 3 bytes at alignment 4 give (9 + 3) / 4 * 4
    // = 12. The last row is counted without padding, so two such rows need 12 + 9 = 21 bytes.
    const uint64_t stride = (std::max(rowLength, width) * pixel + align - 1) / align * align;
    out = height == 0 || width == 0 ? 0 : stride * (height - 1) + lastRow;
    return true;
}

} // namespace kestrel::renderer
