#pragma once
// Writing bytes into the GL store of the buffer bound to a target, shared by
// the vertex and index buffers. A store that must be (re)allocated gets
// exactly storeBytes bytes; GL is never handed a source shorter than what it
// copies.
#include <GL/glew.h>

#include <cstdint>

namespace kestrel::renderer {

// Grows a store to end bytes for an upload from offset 0, giving the new byte
// size and element count. False, logged and changing nothing, when an
// element has no bytes or end does not fit 32 bits. kind names the buffer
// ("index", "vertex") in the message.
bool growBufferStore(const char* kind, uint64_t end, uint32_t elementBytes, uint32_t& bytes, uint32_t& count);

void writeBufferStore(GLenum target, GLenum usage, uint32_t storeBytes, bool reallocate, uint32_t byteOffset,
                      const void* data, uint32_t byteLength);

} // namespace kestrel::renderer
