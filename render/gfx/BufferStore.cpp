/*
 * Checks and records a buffer's new size, and uploads bytes with as few GL calls as the range
 * allows.
 */
#include "render/gfx/BufferStore.h"

#include "render/gfx/RendererLog.h"

#include <limits>

namespace kestrel::renderer {

bool growBufferStore(const char* kind, uint64_t end, uint32_t elementBytes, uint32_t& bytes, uint32_t& count) {
    if (elementBytes == 0) {
        KESTREL_RENDER_LOG("E", "Failed to grow %s buffer: its bytes per %s is 0", kind, kind);
        return false;
    }
    if (end > std::numeric_limits<uint32_t>::max()) {
        KESTREL_RENDER_LOG("E", "Failed to grow %s buffer to %llu bytes", kind, static_cast<unsigned long long>(end));
        return false;
    }
    bytes = static_cast<uint32_t>(end);
    // Rounded down: 10 bytes of 4-byte elements count as 2.
    count = bytes / elementBytes;
    return true;
}

void writeBufferStore(GLenum target, GLenum usage, uint32_t storeBytes, bool reallocate, uint32_t byteOffset,
                      const void* data, uint32_t byteLength) {
    if (reallocate) {
        // Data that covers the whole store goes up with the allocation. Otherwise the store is
        // allocated first and the range written into it, leaving the other bytes undefined.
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
