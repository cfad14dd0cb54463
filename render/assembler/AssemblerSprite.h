#pragma once
// Assemblers whose vertices native code computes from a small block of local
// data that script fills (the sprite's rectangle or nine-slice grid). The
// vertices are recomputed only when the sprite or its node changed this
// frame; the built-in kinds differ in how they write them.
#include "render/assembler/Assembler.h"

namespace kestrel::renderer {

class AssemblerSprite : public Assembler {
public:
    void fillMeshBuffer(NodeProxy* node, ModelBatcher* batcher, size_t index) override;

    // An empty view is ignored, the array already held changes nothing.
    virtual void setLocalData(const SharedMemory& data);
    // Moves every record's vertices of its render data to world space in place.
    virtual void transformToWorld(const Mat4& world);
    virtual void fillLocalVertices() {}

protected:
    // Node or sprite changed since the vertices were last written.
    bool needsVertices(const NodeProxy* node) const;
    // The local data as floats; null when it holds fewer than count.
    const float* localFloats(size_t count) const;
    // Render data 0 when it holds at least vertices vertices and indices indices.
    RenderData* firstRenderData(size_t vertices, size_t indices) const;
    // The 16 positions of a nine-slice grid into render data 0.
    void fillGrid(bool withZ);
    // Writes the position (x, y[, z]) of vertex v of render data 0.
    void writeLocalPosition(RenderData& data, size_t v, float x, float y, bool withZ) const;

    SharedMemory localData;
};

// A quad in 2D, its four world positions computed straight from the local rectangle.
class SimpleSprite2D : public AssemblerSprite {
public:
    void fillMeshBuffer(NodeProxy* node, ModelBatcher* batcher, size_t index) override;
};

// A quad in 3D: local positions (l, b, 0) ... (r, t, 0).
class SimpleSprite3D : public AssemblerSprite {
public:
    void fillLocalVertices() override;
};

// A nine-slice grid of 16 vertices in 2D.
class SlicedSprite2D : public AssemblerSprite {
public:
    void fillLocalVertices() override;
};

// A nine-slice grid of 16 vertices with z 0.
class SlicedSprite3D : public AssemblerSprite {
public:
    void fillLocalVertices() override;
};

} // namespace kestrel::renderer
