#pragma once
// The model batcher: the geometry the assemblers hand in during the frame's
// traversal becomes the frame's draw models in the scene. Sprite-like
// geometry is copied into one growing staging buffer per vertex format, so
// consecutive geometry of one effect hash and culling mask is one draw;
// custom assemblers bring their own buffers and merge when their ranges
// touch. Each staging buffer is uploaded once at the end of the frame. A
// buffer pair holds at most 65535 vertices (16-bit indices).
#include "core/math/Mat4.h"
#include "render/scene/DrawModel.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kestrel::renderer {

class Assembler;
class CustomAssembler;
class EffectVariant;
class IndexBuffer;
class ModelBatcher;
class NodeProxy;
class RenderFlow;
class Scene;
class StencilManager;
class VertexBuffer;
class VertexFormat;

class BatchMeshBuffer {
public:
    static constexpr uint32_t MaxVertices = 65535;

    // Where one request writes.
    struct Offsets {
        uint32_t byteOffset = 0;
        uint32_t indexOffset = 0;
        uint32_t vertexOffset = 0;
    };

    BatchMeshBuffer(ModelBatcher* batcher, VertexFormat* format);
    ~BatchMeshBuffer();
    BatchMeshBuffer(const BatchMeshBuffer&) = delete;
    BatchMeshBuffer& operator=(const BatchMeshBuffer&) = delete;

    // Room for vertexCount vertices and indexCount indices; false (logged) for
    // more vertices than one pair holds. Moves to the next pair when this one
    // would pass 65535 vertices.
    bool request(uint32_t vertexCount, uint32_t indexCount, Offsets& out);
    void uploadData();
    void reset();

    float* vertexData() { return vertices.data(); }
    uint8_t* vertexBytes() { return reinterpret_cast<uint8_t*>(vertices.data()); }
    uint16_t* indexData() { return indices.data(); }
    uint32_t getBytesPerVertex() const { return bytesPerVertex; }
    uint32_t getIndexStart() const { return indexStart; }
    void setIndexStart(uint32_t value) { indexStart = value; }
    uint32_t getIndexOffset() const { return indexOffset; }
    uint32_t getVertexOffset() const { return vertexOffset; }
    uint32_t getByteOffset() const { return byteOffset; }
    VertexBuffer* getVertexBuffer() const { return currentVertexBuffer; }
    IndexBuffer* getIndexBuffer() const { return currentIndexBuffer; }
    VertexFormat* getFormat() const { return format; }
    size_t pairCount() const { return vertexBuffers.size(); }
    bool isDirty() const { return dirty; }

private:
    void usePair(size_t number);

    std::vector<float> vertices;   // staging
    std::vector<uint16_t> indices;  // staging
    VertexFormat* format = nullptr;
    uint32_t byteOffset = 0;
    uint32_t indexStart = 0;
    uint32_t indexOffset = 0;
    uint32_t vertexOffset = 0;
    uint32_t bytesPerVertex = 0;
    bool dirty = false;
    ModelBatcher* batcher = nullptr;
    size_t pair = 0;
    std::vector<VertexBuffer*> vertexBuffers;  // retained
    std::vector<IndexBuffer*> indexBuffers;    // retained
    VertexBuffer* currentVertexBuffer = nullptr;
    IndexBuffer* currentIndexBuffer = nullptr;
};

class ModelBatcher {
public:
    enum CommitMode : uint8_t { None = 0, AssemblerMode = 1, CustomMode = 2 };

    ModelBatcher(RenderFlow* flow, Scene* scene);
    ~ModelBatcher();
    ModelBatcher(const ModelBatcher&) = delete;
    ModelBatcher& operator=(const ModelBatcher&) = delete;

    void commitAssembler(NodeProxy* node, Assembler* assembler, int32_t cullingMask);
    void commitCustomAssembler(NodeProxy* node, CustomAssembler* assembler, int32_t cullingMask);
    void flushAssemblerBatch();
    void flushCustomBatch();
    void setCommitMode(CommitMode mode);
    BatchMeshBuffer* getMeshBuffer(VertexFormat* format);
    void beginBatch();
    void endBatch();
    void resetBatch();
    void setCurrentEffect(EffectVariant* effect);
    void setNode(NodeProxy* node);
    void setCurrentBuffer(BatchMeshBuffer* buffer) { currentBuffer = buffer; }
    BatchMeshBuffer* getCurrentBuffer() const { return currentBuffer; }

    RenderFlow* getFlow() const { return flow; }
    Scene* getScene() const { return scene; }
    size_t modelsInUse() const { return modelsUsed; }

private:
    // Starts a batch of the effect, node and matrix, flushing the one before.
    void startBatch(NodeProxy* node, EffectVariant* effect, const Mat4& matrix, bool useModel, int32_t cullingMask,
                    CommitMode mode);
    void emitModel(const DrawInput& input);

    size_t modelsUsed = 0;
    int32_t cullingMask = 0;
    bool useModel = false;
    bool walking = false;
    Mat4 modelMatrix;
    CommitMode commitMode = None;
    NodeProxy* node = nullptr;  // retained
    BatchMeshBuffer* currentBuffer = nullptr;
    EffectVariant* currentEffect = nullptr;  // retained
    RenderFlow* flow = nullptr;
    Scene* scene = nullptr;
    StencilManager* stencil = nullptr;
    DrawInput pendingInput;
    std::vector<std::unique_ptr<DrawModel>> models;
    std::unordered_map<VertexFormat*, std::unique_ptr<BatchMeshBuffer>> buffers;
};

} // namespace kestrel::renderer
