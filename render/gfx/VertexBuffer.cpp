/*
 * Keeps a GL array buffer in step with its recorded size, vertex count and format. init checks the
 * size, makes the GL name and lets update write the data; update either writes into the existing
 * store or has it reallocated. needsReallocation links the two: init sets it, and it is cleared
 * once the store has been allocated. After destroy there is no GL name and update writes nothing
 * until init runs again.
 */
#include "render/gfx/VertexBuffer.h"

#include "render/GLStateCache.h"
#include "render/gfx/BufferStore.h"
#include "render/gfx/RefSlot.h"
#include "render/gfx/RendererLog.h"
#include "render/gfx/VertexFormat.h"

#include <limits>

namespace kestrel::renderer {

VertexBuffer::~VertexBuffer() {
    destroy();
    // destroy returns early without a GL name, so a format set on a buffer that has none is
    // released here.
    releaseRetained(format);
}

bool VertexBuffer::init(DeviceGraphics* owner, VertexFormat* vertexFormat, GLenum bufferUsage, const void* data,
                        size_t dataBytes, uint32_t vertexCount) {
    if (vertexFormat == nullptr) {
        KESTREL_RENDER_LOG("E", "A vertex buffer needs a vertex format");
        return false;
    }
    // Multiplied in 64 bits so that an oversized result is seen instead of wrapping. The check
    // comes before any field changes, so a refused init leaves an existing buffer as it was.
    const uint64_t storeBytes = uint64_t{vertexCount} * vertexFormat->getBytes();
    if (storeBytes > std::numeric_limits<uint32_t>::max()) {
        KESTREL_RENDER_LOG("E", "A vertex buffer of %u vertices of %u bytes is too large", vertexCount,
                           vertexFormat->getBytes());
        return false;
    }
    if (handle != 0) {
        glCacheDeleteBuffers(1, &handle);  // a second init starts a new store
        handle = 0;
    }
    device = owner;
    setFormat(vertexFormat);
    usage = static_cast<uint16_t>(bufferUsage);
    numVertices = vertexCount;
    bytes = static_cast<uint32_t>(storeBytes);
    needsReallocation = true;
    glGenBuffers(1, &handle);
    if (bytes > 0 && (data == nullptr || dataBytes < bytes)) {
        // Data that does not fill the store: allocate it empty, then write
        // only the bytes there are.
        glCacheBindBuffer(GL_ARRAY_BUFFER, handle);
        glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, usage);
        glCacheBindBuffer(GL_ARRAY_BUFFER, 0);
        needsReallocation = false;
    }
    // When the data fills the store, nothing has been allocated yet and needsReallocation makes
    // this call do it.
    update(0, data, dataBytes);
    return true;
}

void VertexBuffer::update(uint32_t byteOffset, const void* data, size_t byteLength) {
    if (data == nullptr || byteLength == 0) {
        return;
    }
    if (handle == 0) {
        kestrel::writeLog("E/renderer (86): The buffer is destroyed");
        return;
    }
    const uint64_t end = uint64_t{byteOffset} + byteLength;
    bool reallocate = needsReallocation;
    if (end > bytes) {
        if (byteOffset != 0) {
            kestrel::writeLog("E/renderer (93): Failed to update vertex buffer data, bytes exceed.");
            return;
        }
        // The format is null here after setFormat(nullptr), so a vertex size of 0 is passed
        // instead.
        if (!growBufferStore("vertex", end, format ? format->getBytes() : 0, bytes, numVertices)) {
            return;
        }
        reallocate = true;
    }
    glCacheBindBuffer(GL_ARRAY_BUFFER, handle);
    writeBufferStore(GL_ARRAY_BUFFER, usage, bytes, reallocate, byteOffset, data, static_cast<uint32_t>(byteLength));
    needsReallocation = false;
    glCacheBindBuffer(GL_ARRAY_BUFFER, 0);
}

void VertexBuffer::destroy() {
    if (handle == 0) {
        return;
    }
    releaseRetained(format);
    glCacheDeleteBuffers(1, &handle);
    handle = 0;
}

void VertexBuffer::setFormat(VertexFormat* value) {
    assignRetained(format, value);
}

} // namespace kestrel::renderer
