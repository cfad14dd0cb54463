#pragma once
// The engine's DragonBones slot. The runtime tells it what changed in each
// update; it keeps, ready for drawing, the slot's vertices (position, texture
// coordinates, colour: 20 bytes each), triangle indices, colour bytes and its
// local and world matrices, which the armature display and the armature cache
// read every frame.
#include "core/Color.h"
#include "core/math/Mat4.h"
#include "dragonbones-runtime/armature/Slot.h"

#include <cstdint>

namespace kestrel::middleware {
class Texture2D;
}

namespace dragonBones {

// One vertex of the middleware's format 5.
struct SlotVertex {
    float x = 0;
    float y = 0;
    float u = 0;
    float v = 0;
    kestrel::Color4B color;
};
static_assert(sizeof(SlotVertex) == 20, "format-5 vertices are 20 bytes");

class CCSlot : public Slot {
    DRAGONBONES_TYPE_INDEX(CCSlot)
public:
    CCSlot() { _onClear(); }
    ~CCSlot() override { _onClear(); }

    // Brings the world matrix (into the outermost armature's space) up to date.
    void updateWorldMatrix();
    // The texture of the current region; null without one.
    kestrel::middleware::Texture2D* getTexture() const;

    const kestrel::Mat4& getWorldMatrix() const { return worldMatrix; }
    const kestrel::Mat4& getLocalMatrix() const { return localMatrix; }
    const kestrel::Color4B& getColor() const { return color; }
    SlotVertex* getLocalVertices() const { return localVertices; }
    SlotVertex* getWorldVertices() const { return worldVertices; }
    const uint16_t* getIndices() const { return indices; }
    int32_t getVertexCount() const { return vertexCount; }
    int32_t getIndexCount() const { return indexCount; }
    void markWorldMatrixDirty() { worldMatrixDirty = true; }

    void _initDisplay(void*, bool) override {}
    void _disposeDisplay(void*, bool) override {}
    void _onUpdateDisplay() override {}
    void _addDisplay() override { _visible = true; }
    void _replaceDisplay(void*, bool) override {}
    void _removeDisplay() override { _visible = false; }
    void _updateZOrder() override {}
    void _updateFrame() override;
    void _updateMesh() override;
    void _updateTransform() override;
    void _identityTransform() override;
    void _updateVisible() override;
    void _updateBlendMode() override;
    void _updateColor() override;

protected:
    void _onClear() override;

private:
    void resize(int32_t vertices, int32_t indexTotal);
    void freeArrays();

    kestrel::Mat4 worldMatrix;
    bool worldMatrixDirty = true;
    SlotVertex* localVertices = nullptr;
    uint16_t* indices = nullptr;
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
    SlotVertex* worldVertices = nullptr;
    kestrel::Color4B color;
    kestrel::Mat4 localMatrix;
};

} // namespace dragonBones
