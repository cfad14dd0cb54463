#pragma once
// The staging vertex and 16-bit index data of one vertex layout (5 or 6
// 32-bit words per vertex) and the chain of GPU buffer pairs it is uploaded
// to. Writing past 65535 vertices, or past the index room, in a frame uploads
// what the current pair received and moves the writing to the next pair, so
// 16-bit indices always reach; pairs made once are reused frame after frame.
#include "middleware/IOBuffer.h"

#include <cstdint>
#include <vector>

namespace kestrel::renderer {
class IndexBuffer;
class VertexBuffer;
class VertexFormat;
} // namespace kestrel::renderer

namespace kestrel::middleware {

class MeshBuffer {
public:
    static constexpr uint32_t MaxVertices = 65535;
    static constexpr uint32_t MaxIndexBytes = 1024000;

    explicit MeshBuffer(int32_t vertexFormat);
    MeshBuffer(int32_t vertexFormat, uint32_t indexBytes, uint32_t maxVertices);
    virtual ~MeshBuffer();
    MeshBuffer(const MeshBuffer&) = delete;
    MeshBuffer& operator=(const MeshBuffer&) = delete;

    // What a writer gets for one batch of geometry: whether the room was
    // made, and whether the writing moved to a new pair (the writer then
    // starts a new draw range at offset 0 in getCurrent*Buffer).
    struct Reservation {
        bool reserved = false;
        bool switched = false;
    };
    // Room for vertexCount vertices and indexCount indices at the cursors,
    // both reserved before anything is written. A batch that could never fit
    // one pair (more than 65535 vertices or more than the index room) is
    // refused with a log and nothing moves.
    Reservation reserve(uint32_t vertexCount, uint32_t indexCount);

    void rewind();
    void uploadIndices();
    void uploadVertices();

    IOBuffer& getVB() { return vertexData; }
    IOBuffer& getIB() { return indexData; }
    uint32_t getBufferPos() const { return bufferIndex; }
    size_t getPairCount() const { return vertexBuffers.size(); }
    renderer::VertexBuffer* getCurrentVertexBuffer() const;
    renderer::IndexBuffer* getCurrentIndexBuffer() const;
    renderer::VertexBuffer* getVertexBufferAt(size_t pair) const;
    renderer::IndexBuffer* getIndexBufferAt(size_t pair) const;
    int32_t getVertexFormat() const { return vertexFormat; }
    uint32_t getBytesPerVertex() const { return uint32_t(vertexFormat) * 4; }
    // The first vertex the next write lands on in the current pair.
    uint32_t getVertexOffset() const { return vertexData.getWriteCursor() / getBytesPerVertex(); }

    // The renderer layout of format 5 or 6; null for any other.
    static renderer::VertexFormat* formatOf(int32_t vertexFormat);

private:
    void switchPair();
    void addPairsUpTo(uint32_t index);

    std::vector<renderer::IndexBuffer*> indexBuffers;
    std::vector<renderer::VertexBuffer*> vertexBuffers;
    uint32_t bufferIndex = 0;
    IOBuffer vertexData;
    IOBuffer indexData;
    int32_t vertexFormat;
};

} // namespace kestrel::middleware
