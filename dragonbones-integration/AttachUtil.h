#pragma once
// Attach utilities: script nodes named "ATTACHED_NODE:<bone>" under an
// armature node's "ATTACHED_NODE_TREE" child follow the armature's bones.
// An association finds the nodes once; every frame the utility writes each
// node's world matrix from its bone (real-time displays) or from a cached
// frame's bone matrices (cached displays).
#include "core/Ref.h"
#include "core/math/Mat4.h"

#include <cstddef>
#include <vector>

namespace kestrel::renderer {
class NodeProxy;
}

namespace dragonBones {

class Armature;
class Bone;

// What the cache-mode utility reads of a cached frame: its bone matrices in
// association order.
struct AttachFrameBones {
    const kestrel::Mat4* matrices = nullptr;
    std::size_t count = 0;
};

class AttachUtilBase : public kestrel::Ref {
public:
    AttachUtilBase() = default;
    ~AttachUtilBase() override;

    // Rebuilds the lists from the node tree under node.
    virtual void associateAttachedNode(Armature* armature, kestrel::renderer::NodeProxy* node);

    std::size_t getAttachedNodeCount() const { return attachedNodes.size(); }
    kestrel::renderer::NodeProxy* getAttachedNode(std::size_t index) const {
        return index < attachedNodes.size() ? attachedNodes[index] : nullptr;
    }

protected:
    // One bone met by the association, remembered with the identity it had,
    // so a bone recycled or deleted since is recognised without being read.
    struct BoneEntry {
        Bone* bone = nullptr;
        std::size_t hashCode = 0;
        Armature* armature = nullptr;
    };
    void clear();
    void visitArmature(Armature* armature);
    // The bone at index when it is still the one associated; null otherwise.
    Bone* liveBone(std::size_t index) const;
    // The parent node at index while this utility still holds it; null otherwise.
    kestrel::renderer::NodeProxy* heldParent(std::size_t index) const;
    // The attached node at index, dropped (null) once it is no longer valid.
    kestrel::renderer::NodeProxy* validAttachedNode(std::size_t index);
    // Shows the node at index and sets its world to its parent's times boneMatrix.
    void placeNode(std::size_t index, const kestrel::Mat4& boneMatrix);
    // Puts the tree root under node; false when there is nothing to update.
    bool beginUpdate(kestrel::renderer::NodeProxy* node);
    void shrinkTo(long lastKept);

    std::vector<BoneEntry> attachedBones;
    std::vector<kestrel::renderer::NodeProxy*> parentNodes;
    std::vector<kestrel::renderer::NodeProxy*> attachedNodes;  // each non-null entry retained
    kestrel::renderer::NodeProxy* attachedRoot = nullptr;     // retained
};

class RealTimeAttachUtil : public AttachUtilBase {
public:
    // Moves the attached nodes to their bones' current transforms.
    void updateAttachedNodes(kestrel::renderer::NodeProxy* node);
};

class CacheModeAttachUtil : public AttachUtilBase {
public:
    // Moves the attached nodes to a cached frame's bone matrices.
    void updateAttachedNodes(kestrel::renderer::NodeProxy* node, const AttachFrameBones& frame);
};

// A bone's global transform as a node matrix (y pointing down the script's way).
kestrel::Mat4 boneMatrixOf(const Bone& bone);

} // namespace dragonBones
