#include "render/gfx/BufferStore.h"

namespace kestrel::renderer {

void writeBufferStore(GLenum target, GLenum usage, uint32_t storeBytes, bool reallocate, uint32_t byteOffset,
                      const void* data, uint32_t byteLength) {
    if (reallocate) {
        if (byteOffset == 0 && byteLength == storeBytes) {
            glBufferData(target, storeBytes, data, usage);
            return;
        }
        glBufferData(target, storeBytes, nullptr, usage);
    }
    if (byteLength > 0) {
        glBufferSubData(target, byteOffset, byteLength, data);
    }
}

} // namespace kestrel::renderer
