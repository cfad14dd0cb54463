#pragma once
// The vertex and index arrays script fills for an assembler, shared in place:
// RenderData is one pair (vertices as floats, indices as 16-bit values),
// RenderDataList the pairs of one assembler by index.
#include "core/Ref.h"
#include "render/SharedMemory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel::renderer {

class RenderData {
public:
    // An empty view is ignored rather than unbinding.
    void setVertices(const SharedMemory& memory);
    void setIndices(const SharedMemory& memory);
    void clear();

    uint8_t* vertexBytes() const { return static_cast<uint8_t*>(vertices.data); }
    size_t vertexByteCount() const { return vertices.length; }
    uint16_t* indices() const { return static_cast<uint16_t*>(indexArray.data); }
    size_t indexCount() const { return indexArray.length / 2; }
    size_t indexByteCount() const { return indexArray.length; }

private:
    SharedMemory vertices;
    SharedMemory indexArray;
};

class RenderDataList : public Ref {
public:
    // Most render data a list keeps (as many as an assembler has records).
    static constexpr size_t MaxEntries = 65536;

    // Grows the list to index + 1 when needed; an index from MaxEntries up
    // is refused (logged) and changes nothing.
    void updateMesh(size_t index, const SharedMemory& vertices, const SharedMemory& indices);
    void clear();
    // Null at or past the end.
    RenderData* getRenderData(size_t index) { return index < list.size() ? &list[index] : nullptr; }
    size_t size() const { return list.size(); }

private:
    std::vector<RenderData> list;
};

} // namespace kestrel::renderer
