#pragma once
// The assemblers of the built-in components besides the sprites: the stencil
// mask, the tiled-map layer that draws named child nodes between its
// records, the mesh with buffers of its own, and 3D particles with trails.
#include "render/assembler/AssemblerSprite.h"
#include "render/assembler/CustomAssembler.h"
#include "render/batch/RenderData.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestrel::renderer {

class MaskAssembler : public SimpleSprite2D {
public:
    ~MaskAssembler() override;

    void handleRender(NodeProxy* node, ModelBatcher* batcher, Scene* scene) override;
    void handlePostRender(NodeProxy* node, ModelBatcher* batcher, Scene* scene) override;

    void setMaskInverted(bool value) { inverted = value; }
    bool getMaskInverted() const { return inverted; }
    void setImageStencil(bool value) { imageStencil = value; }
    // The assembler that draws the mask shape, and the one that draws the clearing quad.
    void setRenderSubHandle(AssemblerBase* handle);
    void setClearSubHandle(AssemblerBase* handle);

private:
    bool inverted = false;
    bool imageStencil = false;
    AssemblerBase* renderSubHandle = nullptr;  // retained
    AssemblerBase* clearSubHandle = nullptr;   // retained
};

class TiledMapAssembler : public Assembler {
public:
    void handleRender(NodeProxy* node, ModelBatcher* batcher, Scene* scene) override;
    void prepareFill(size_t index) override;

    // The child nodes (by id) drawn right before record index.
    void updateNodes(uint32_t index, const std::vector<std::string>& ids) { nodesBefore[index] = ids; }
    void clearNodes(uint32_t index) { nodesBefore.erase(index); }

private:
    void drawNodes(size_t index);

    std::map<uint32_t, std::vector<std::string>> nodesBefore;
    NodeProxy* currentNode = nullptr;
    ModelBatcher* currentBatcher = nullptr;
};

class MeshAssembler : public CustomAssembler {
public:
    MeshAssembler();
    ~MeshAssembler() override;

    void handleRender(NodeProxy* node, ModelBatcher* batcher, Scene* scene) override;
    void reset() override;
    void setNode(NodeProxy* node);
    NodeProxy* getNode() const { return meshNode; }
    // Binds the arrays to render data index and uploads them into the
    // input's buffers, made on first use.
    void updateIAData(size_t index, VertexFormat* format, const SharedMemory& vertices, const SharedMemory& indices);

private:
    NodeProxy* meshNode = nullptr;  // retained
    RenderDataList* renderData = nullptr;  // retained
};

class Particle3DAssembler : public Assembler {
public:
    ~Particle3DAssembler() override;

    void fillMeshBuffer(NodeProxy* node, ModelBatcher* batcher, size_t index) override;
    void setParticleSpace(int32_t space) { particleSpace = uint8_t(space); }
    void setTrailSpace(int32_t space) { trailSpace = uint8_t(space); }
    void setTrailModuleEnable(bool enabled) { trailModuleEnabled = enabled; }
    void setTrailVertexFormat(VertexFormat* format);
    uint8_t getParticleSpace() const { return particleSpace; }
    uint8_t getTrailSpace() const { return trailSpace; }

private:
    uint8_t particleSpace = 1;
    uint8_t trailSpace = 1;
    uint32_t trailVertexBytes = 0;
    bool trailModuleEnabled = false;
    VertexFormat* trailVertexFormat = nullptr;  // retained
};

} // namespace kestrel::renderer
