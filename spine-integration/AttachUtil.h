#pragma once
// Keeps script nodes glued to bones: under the skeleton's node a child
// "ATTACHED_NODE_TREE" holds one child "ATTACHED_NODE:<bone>" per followed bone,
// nested like the bones; after each render the utility writes the bones' world
// transforms into those nodes, from the live skeleton or from a recorded frame.
#include "core/Ref.h"
#include "core/math/Mat4.h"

#include <vector>

namespace kestrel::renderer {
class NodeProxy;
}

namespace spine {

class Bone;
class Skeleton;

class AttachUtilBase : public kestrel::Ref {
public:
    AttachUtilBase() = default;
    ~AttachUtilBase() override;
    virtual void associateAttachedNode(Skeleton* skeleton, kestrel::renderer::NodeProxy* node);
    void clearAttachedNodes();

    const std::vector<kestrel::renderer::NodeProxy*>& getAttachedBoneNodes() const { return boneNodes; }

protected:
    // Steps shared by both kinds: false when there is nothing to update.
    bool beginUpdate(kestrel::renderer::NodeProxy* node);
    // Drops an entry whose node was destroyed; true when the entry is usable.
    bool keepEntry(size_t index);
    void truncateAfter(long lastKept);

    std::vector<kestrel::renderer::NodeProxy*> boneNodes;
    kestrel::renderer::NodeProxy* treeNode = nullptr;
};

// The bone matrix: identity with a, c, b, d and the world position.
void boneMatrix(Bone& bone, kestrel::Mat4& out);

class RealTimeAttachUtil : public AttachUtilBase {
public:
    void updateAttachedNodes(kestrel::renderer::NodeProxy* node, Skeleton* skeleton);
};

class CacheModeAttachUtil : public AttachUtilBase {
public:
    // boneMatrices: the bone matrices of the shown recorded frame.
    void updateAttachedNodes(kestrel::renderer::NodeProxy* node, const std::vector<kestrel::Mat4*>& boneMatrices);
};

} // namespace spine
