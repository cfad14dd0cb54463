#pragma once
// The render component of a node: the node's traversal calls it and it hands
// its geometry to the model batcher. The base keeps the dirty word shared
// with script (the first 32-bit word of a typed array), the model mode and an
// optional world matrix of its own.
#include "core/Ref.h"
#include "core/math/Mat4.h"
#include "render/SharedMemory.h"

#include <cstdint>
#include <memory>

namespace kestrel::renderer {

class ModelBatcher;
class NodeProxy;
class Scene;

namespace AssemblerDirty {
constexpr uint32_t Opacity = 0x1;
constexpr uint32_t Vertices = 0x2;
} // namespace AssemblerDirty

class AssemblerBase : public Ref {
public:
    AssemblerBase() = default;
    ~AssemblerBase() override = default;

    virtual void handleRender(NodeProxy* node, ModelBatcher* batcher, Scene* scene) {}
    virtual void handlePostRender(NodeProxy* node, ModelBatcher* batcher, Scene* scene) {}
    virtual void reset() {}

    // Binds the dirty word; an empty view unbinds it. An array shorter than
    // one word binds nothing (logged).
    void setDirty(const SharedMemory& array);
    // A dirty word is bound and shares a bit with flags.
    bool isDirty(uint32_t flags) const { return dirtyWord != nullptr && (*dirtyWord & flags) != 0; }
    void disableDirty(uint32_t flags) {
        if (dirtyWord) *dirtyWord &= ~flags;
    }
    void enableDirty(uint32_t flags) {
        if (dirtyWord) *dirtyWord |= flags;
    }
    bool hasDirtyWord() const { return dirtyWord != nullptr; }

    void setUseModel(bool value) { useModel = value; }
    bool isUseModel() const { return useModel; }
    void setOwnWorldMatrix(const Mat4& matrix);
    void clearCustomWorldMatrix() { ownWorldMatrix.reset(); }
    const Mat4* getOwnWorldMatrix() const { return ownWorldMatrix.get(); }

protected:
    SharedMemory dirtyArray;
    uint32_t* dirtyWord = nullptr;
    bool useModel = false;
    std::unique_ptr<Mat4> ownWorldMatrix;
};

} // namespace kestrel::renderer
