#pragma once
// How many bytes GL reads from client memory for an uncompressed image of a
// format, type and size under an unpack alignment (and a row length, when the
// rows of the data are wider than the image).
#include <GL/glew.h>

#include <cstdint>

namespace kestrel::renderer {

// Bytes of one pixel for a format and type; 0 for a pair GL does not accept.
uint32_t texelBytes(GLenum format, GLenum type);

// False for an unknown format/type pair or an alignment other than 1, 2, 4, 8.
bool uploadBytes(GLenum format, GLenum type, uint64_t width, uint64_t height, GLint alignment, uint64_t rowLength,
                 uint64_t& out);

} // namespace kestrel::renderer
