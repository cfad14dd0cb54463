/*
 * Keeps a GL element buffer and a CPU copy of its bytes in step. init sizes both and hands the
 * data to update, which writes the copy first and then uploads from it; maxIndexIn reads the copy
 * alone and so needs no GL readback. Each upload takes over the GL_ELEMENT_ARRAY_BUFFER binding,
 * so the device is asked to restore its own afterwards.
 */
#include "render/gfx/IndexBuffer.h"

#include "render/GLStateCache.h"
#include "render/gfx/BufferStore.h"
#include "render/gfx/DeviceGraphics.h"
#include "render/gfx/RendererLog.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kestrel::renderer {
namespace {

// Each index is copied out with memcpy because the byte pointer need not be aligned for Index. A
// count of 0 gives 0.
template <typename Index>
uint32_t largestIndex(const uint8_t* bytes, uint64_t count) {
    uint32_t largest = 0;
    for (uint64_t i = 0; i < count; ++i) {
        Index value;
        std::memcpy(&value, bytes + i * sizeof(Index), sizeof(Index));
        largest = std::max<uint32_t>(largest, value);
    }
    return largest;
}

void restoreDeviceIndexBuffer() {
    // Buffers can be written while no device instance exists; then there is no binding to restore.
    if (DeviceGraphics* device = DeviceGraphics::existingInstance()) {
        device->restoreIndexBuffer();
    }
}

} // namespace

IndexBuffer::~IndexBuffer() {
    destroy();
}

uint32_t IndexBuffer::indexSizeOf(GLenum format) {
    switch (format) {
    case GL_UNSIGNED_BYTE:
        return 1;
    case GL_UNSIGNED_SHORT:
        return 2;
    case GL_UNSIGNED_INT:
        return 4;
    default:
        return 0;
    }
}

bool IndexBuffer::init(DeviceGraphics* owner, GLenum indexFormat, GLenum bufferUsage, const void* data,
                       size_t dataBytes, uint32_t indexCount) {
    // Both checks come before any member changes, so a refused init leaves an earlier store as it
    // was.
    const uint32_t indexSize = indexSizeOf(indexFormat);
    if (indexSize == 0) {
        KESTREL_RENDER_LOG("E", "Unknown index format 0x%x: an index buffer holds GL_UNSIGNED_BYTE, "
                                "GL_UNSIGNED_SHORT or GL_UNSIGNED_INT indices",
                           static_cast<unsigned>(indexFormat));
        return false;
    }
    // The product is taken in 64 bits: 1073741824 four-byte indices need 4294967296 bytes, which
    // would wrap to 0 in 32.
    const uint64_t storeBytes = uint64_t{indexCount} * indexSize;
    if (storeBytes > std::numeric_limits<uint32_t>::max()) {
        KESTREL_RENDER_LOG("E", "An index buffer of %u indices is too large", indexCount);
        return false;
    }
    if (handle != 0) {
        glCacheDeleteBuffers(1, &handle);  // a second init starts a new store
        handle = 0;
    }
    device = owner;
    format = static_cast<uint16_t>(indexFormat);
    usage = static_cast<uint16_t>(bufferUsage);
    numIndices = indexCount;
    bytesPerIndex = indexSize;
    bytes = static_cast<uint32_t>(storeBytes);
    needsReallocation = true;
    memoValid = false;
    shadow.assign(bytes, 0);
    glGenBuffers(1, &handle);
    // For ten 16-bit indices and 12 bytes of data, all 20 bytes are first allocated as zeros, then
    // update overwrites the first 12. With null data update returns at once and the zeros remain.
    if (bytes > 0 && (data == nullptr || dataBytes < bytes)) {
        // Data that does not fill the store: the rest starts as index 0.
        glCacheBindBuffer(GL_ELEMENT_ARRAY_BUFFER, handle);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, bytes, shadow.data(), usage);
        needsReallocation = false;
        restoreDeviceIndexBuffer();
    }
    update(0, data, dataBytes);
    return true;
}

void IndexBuffer::update(uint32_t byteOffset, const void* data, size_t byteLength) {
    if (handle == 0) {
        kestrel::writeLog("E/renderer (85): The buffer is destroyed");
        return;
    }
    if (data == nullptr || byteLength == 0) {
        return;
    }
    // Summed in 64 bits so that a large offset cannot wrap round and pass the bounds check. A
    // write ending exactly at bytes still fits.
    const uint64_t end = uint64_t{byteOffset} + byteLength;
    bool reallocate = needsReallocation;
    if (end > bytes) {
        if (byteOffset != 0) {
            kestrel::writeLog("E/renderer (97): Failed to update index buffer data, bytes exceed.");
            return;
        }
        // A refused growth returns before the copy or the GL store is touched.
        if (!growBufferStore("index", end, bytesPerIndex, bytes, numIndices)) {
            return;
        }
        reallocate = true;
    }
    shadow.resize(bytes, 0);
    std::memcpy(shadow.data() + byteOffset, data, byteLength);
    memoValid = false;
    glCacheBindBuffer(GL_ELEMENT_ARRAY_BUFFER, handle);
    // A reallocated store starts without the old contents, so the whole copy is sent; otherwise
    // just the changed range goes up.
    if (reallocate) {
        writeBufferStore(GL_ELEMENT_ARRAY_BUFFER, usage, bytes, true, 0, shadow.data(), bytes);
    } else {
        writeBufferStore(GL_ELEMENT_ARRAY_BUFFER, usage, bytes, false, byteOffset, shadow.data() + byteOffset,
                         static_cast<uint32_t>(byteLength));
    }
    needsReallocation = false;
    restoreDeviceIndexBuffer();
}

void IndexBuffer::destroy() {
    if (handle == 0) {
        return;
    }
    glCacheDeleteBuffers(1, &handle);
    handle = 0;
    shadow.clear();
    shadow.shrink_to_fit();
    memoValid = false;
}

bool IndexBuffer::maxIndexIn(uint64_t first, uint64_t count, uint32_t& out) const {
    const uint32_t indexSize = indexSizeOf(format);
    // first and count are each compared with the byte size before they are added and multiplied,
    // which keeps the 64-bit arithmetic from overflowing. With 12 bytes of 16-bit indices, first 4
    // and count 2 end at byte 12 and pass; count 3 would end at 14 and fails.
    if (indexSize == 0 || first > shadow.size() || count > shadow.size() ||
        (first + count) * indexSize > shadow.size()) {
        return false;
    }
    if (memoValid && memoFirst == first && memoCount == count) {
        out = memoMax;
        return true;
    }
    const uint8_t* start = shadow.data() + first * indexSize;
    switch (indexSize) {
    case 1:
        out = largestIndex<uint8_t>(start, count);
        break;
    case 2:
        out = largestIndex<uint16_t>(start, count);
        break;
    default:
        out = largestIndex<uint32_t>(start, count);
        break;
    }
    memoValid = true;
    memoFirst = first;
    memoCount = count;
    memoMax = out;
    return true;
}

} // namespace kestrel::renderer
