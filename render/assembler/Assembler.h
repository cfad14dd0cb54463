#pragma once
// An assembler whose geometry script fills into render data: each input
// record names an effect and a range of one render data's vertices and
// indices, which the fill copies into the batcher's staging buffer (moved to
// world space unless the model mode or the assembler says otherwise). Every
// range script gives is checked against its render data before anything is
// read.
#include "render/assembler/AssemblerBase.h"
#include "render/gfx/VertexFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel::renderer {

class BatchMeshBuffer;
class EffectVariant;
class RenderData;
class RenderDataList;

class Assembler : public AssemblerBase {
public:
    // Most input records an assembler keeps.
    static constexpr size_t MaxRecords = 65536;

    struct Record {
        EffectVariant* effect = nullptr;  // retained
        int32_t renderDataIndex = -1;     // -1: the record's own index
        int32_t vertexStart = 0;
        int32_t vertexCount = -1;  // -1: every vertex of the render data
        int32_t indexStart = 0;
        int32_t indexCount = -1;  // -1: every index
    };

    Assembler() = default;
    ~Assembler() override;

    void handleRender(NodeProxy* node, ModelBatcher* batcher, Scene* scene) override;
    void reset() override;

    virtual void prepareFill(size_t index) {}
    virtual void fillMeshBuffer(NodeProxy* node, ModelBatcher* batcher, size_t index);
    virtual void setRenderDataList(RenderDataList* list);
    virtual void setVertexFormat(VertexFormat* format);
    virtual void applyOpacity(size_t index, uint8_t opacity);
    virtual void updateEffect(size_t index, EffectVariant* effect);

    void updateMeshIndex(size_t index, int32_t renderDataIndex);
    void updateVerticesRange(size_t index, int32_t start, int32_t count);
    void updateIndicesRange(size_t index, int32_t start, int32_t count);
    void ignoreWorldMatrix() { ignoreWorld = true; }
    void ignoreOpacityFlag() { ignoreOpacity = true; }
    bool isIgnoreOpacityFlag() const { return ignoreOpacity; }
    bool isIgnoreWorldMatrix() const { return ignoreWorld; }

    size_t getRecordCount() const { return records.size(); }
    const Record* getRecord(size_t index) const { return index < records.size() ? &records[index] : nullptr; }
    // The record's effect; null past the end.
    EffectVariant* getEffect(size_t index) const;
    RenderDataList* getRenderDataList() const { return renderDataList; }
    VertexFormat* getVertexFormat() const { return vertexFormat; }
    uint32_t getBytesPerVertex() const { return bytesPerVertex; }

protected:
    // The record, made (with the records before it) when missing; null for an
    // index past MaxRecords (logged).
    Record* recordAt(size_t index);
    // The render data of a record, or null.
    RenderData* renderDataOf(size_t index) const;
    // The vertex and index range a record draws, checked against its render
    // data (vertex count from vertexBytes per vertex); false, logged, when it
    // lies outside.
    bool rangeOf(size_t index, const RenderData& data, uint32_t vertexBytes, uint32_t& vertexStart,
                 uint32_t& vertexCount, uint32_t& indexStart, uint32_t& indexCount) const;
    // Copies vertexCount vertices from vertexStart and indexCount indices from
    // indexStart into the buffer at the request's offsets; false, logged, for
    // an index outside the copied vertices.
    bool copyGeometry(BatchMeshBuffer& buffer, const RenderData& data, uint32_t vertexBytes, uint32_t vertexStart,
                      uint32_t vertexCount, uint32_t indexStart, uint32_t indexCount, uint32_t& firstByte);
    // Moves count positions (posOffset floats into each vertex of stride
    // bytes) by the matrix: 2 components as (x, y, 0, 1), 3 as (x, y, z, 1)
    // divided by w.
    void transformPositions(uint8_t* vertices, size_t count, uint32_t stride, const Mat4& world) const;

    RenderDataList* renderDataList = nullptr;  // retained
    std::vector<Record> records;
    uint32_t bytesPerVertex = 0;
    uint32_t posOffset = 0;    // floats
    uint32_t alphaOffset = 0;  // bytes
    VertexFormat* vertexFormat = nullptr;  // retained
    const VertexFormat::Element* positionElement = nullptr;
    const VertexFormat::Element* colorElement = nullptr;
    bool ignoreWorld = false;
    bool ignoreOpacity = false;
};

} // namespace kestrel::renderer
