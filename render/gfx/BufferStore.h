#pragma once
// Writing bytes into the GL store of the buffer bound to a target, shared by
// the vertex and index buffers. A store that must be (re)allocated gets
// exactly storeBytes bytes; GL is never handed a source shorter than what it
// copies.
#include <GL/glew.h>

#include <cstdint>

namespace kestrel::renderer {

void writeBufferStore(GLenum target, GLenum usage, uint32_t storeBytes, bool reallocate, uint32_t byteOffset,
                      const void* data, uint32_t byteLength);

} // namespace kestrel::renderer
