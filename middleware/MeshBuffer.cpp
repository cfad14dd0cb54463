/*
 * Collects vertices and indices in two staging buffers and copies them to GPU buffer pairs, moving
 * to the next pair when either side is full. A writer calls reserve and then writes at both
 * cursors; uploadIndices and uploadVertices send what the last pair received once writing ends.
 * Both staging buffers share one pair index, so their cursors are rewound together. rewind starts
 * again at pair 0 and keeps the pairs already made.
 */
#include "middleware/MeshBuffer.h"

#include "core/Log.h"
#include "render/gfx/DeviceGraphics.h"
#include "render/gfx/IndexBuffer.h"
#include "render/gfx/VertexBuffer.h"
#include "render/gfx/VertexFormat.h"

#include <algorithm>

namespace kestrel::middleware {
namespace {

int32_t checkedFormat(int32_t format) {
    if (format != 5 && format != 6) {
        writeLog("MeshBuffer: vertex format %d is neither 5 nor 6, 5 used", format);
        return 5;
    }
    return format;
}

} // namespace

renderer::VertexFormat* MeshBuffer::formatOf(int32_t vertexFormat) {
    if (vertexFormat == 5) return renderer::VertexFormat::PosUvColor;
    if (vertexFormat == 6) return renderer::VertexFormat::PosUvTwoColor;
    return nullptr;
}

MeshBuffer::MeshBuffer(int32_t format) : MeshBuffer(format, MaxIndexBytes, MaxVertices) {}

// vertexData is declared before vertexFormat and so initialised first, which is why its size comes
// from the checked argument and not from the member. Format 5 at 65535 vertices takes 5 * 4 *
// 65535 = 1310700 bytes.
MeshBuffer::MeshBuffer(int32_t format, uint32_t indexBytes, uint32_t maxVertices)
    : vertexData(uint32_t(checkedFormat(format)) * 4 * std::min(maxVertices, MaxVertices)),
      indexData(std::min(indexBytes, MaxIndexBytes)), vertexFormat(checkedFormat(format)) {
    // The maximum does not follow a smaller starting size, so a buffer made small grows towards
    // the full limits before it switches pairs.
    vertexData.setMaxSize(getBytesPerVertex() * MaxVertices);
    indexData.setMaxSize(MaxIndexBytes);
    // Either side running out of room moves the writing to the next pair.
    vertexData.setFullCallback([this] { switchPair(); });
    indexData.setFullCallback([this] { switchPair(); });
    addPairsUpTo(0);
}

MeshBuffer::~MeshBuffer() {
    for (renderer::IndexBuffer* buffer : indexBuffers) buffer->dropReference();
    for (renderer::VertexBuffer* buffer : vertexBuffers) buffer->dropReference();
    indexBuffers.clear();
    vertexBuffers.clear();
}

void MeshBuffer::addPairsUpTo(uint32_t index) {
    renderer::DeviceGraphics* device = renderer::DeviceGraphics::getInstance();
    // Adds just what is missing: with one pair present, index 2 makes two more.
    while (indexBuffers.size() <= index) {
        auto* buffer = new renderer::IndexBuffer();
        buffer->init(device, GL_UNSIGNED_SHORT, GL_STATIC_DRAW, nullptr, 0, indexData.getCapacity() / 2);
        indexBuffers.push_back(buffer);
    }
    while (vertexBuffers.size() <= index) {
        auto* buffer = new renderer::VertexBuffer();
        buffer->init(device, formatOf(vertexFormat), GL_DYNAMIC_DRAW, nullptr, 0,
                     vertexData.getCapacity() / getBytesPerVertex());
        vertexBuffers.push_back(buffer);
    }
}

void MeshBuffer::switchPair() {
    // The uploads read the write cursors and bufferIndex, so they must run before the cursors are
    // cleared and the index moves on.
    uploadVertices();
    uploadIndices();
    vertexData.setWriteCursor(0);
    vertexData.setReadCursor(0);
    indexData.setWriteCursor(0);
    indexData.setReadCursor(0);
    ++bufferIndex;
    addPairsUpTo(bufferIndex);
}

MeshBuffer::Reservation MeshBuffer::reserve(uint32_t vertexCount, uint32_t indexCount) {
    Reservation result;
    if (vertexCount > MaxVertices || uint64_t(indexCount) * 2 > MaxIndexBytes) {
        writeLog("MeshBuffer: a batch of %u vertices and %u indices cannot fit one buffer pair, refused",
                 vertexCount, indexCount);
        return result;
    }
    const uint32_t pairBefore = bufferIndex;
    // With 65000 vertices of format 5 written, 1000 more bring the need to 1320000 bytes, past
    // 1310700, so the pair switches and the batch starts at vertex 0.
    vertexData.reserveSpace(vertexCount * getBytesPerVertex(), true);
    // An index switch rewinds the vertices too; their room is already there.
    indexData.reserveSpace(indexCount * 2, true);
    result.reserved = vertexData.fits(vertexCount * getBytesPerVertex()) && indexData.fits(indexCount * 2);
    result.switched = bufferIndex != pairBefore;
    if (!result.reserved) writeLog("MeshBuffer: no room for %u vertices and %u indices", vertexCount, indexCount);
    return result;
}

void MeshBuffer::rewind() {
    bufferIndex = 0;
    vertexData.setWriteCursor(0);
    vertexData.setReadCursor(0);
    indexData.setWriteCursor(0);
    indexData.setReadCursor(0);
}

void MeshBuffer::uploadIndices() {
    // Nothing written means nothing to send; otherwise the bytes from the start up to the cursor
    // are copied.
    if (indexData.getWriteCursor() == 0) return;
    getCurrentIndexBuffer()->update(0, indexData.getBuffer(), indexData.getWriteCursor());
}

void MeshBuffer::uploadVertices() {
    if (vertexData.getWriteCursor() == 0) return;
    getCurrentVertexBuffer()->update(0, vertexData.getBuffer(), vertexData.getWriteCursor());
}

renderer::VertexBuffer* MeshBuffer::getCurrentVertexBuffer() const {
    return getVertexBufferAt(bufferIndex);
}

renderer::IndexBuffer* MeshBuffer::getCurrentIndexBuffer() const {
    return getIndexBufferAt(bufferIndex);
}

renderer::VertexBuffer* MeshBuffer::getVertexBufferAt(size_t pair) const {
    return pair < vertexBuffers.size() ? vertexBuffers[pair] : nullptr;
}

renderer::IndexBuffer* MeshBuffer::getIndexBufferAt(size_t pair) const {
    return pair < indexBuffers.size() ? indexBuffers[pair] : nullptr;
}

} // namespace kestrel::middleware
