/*
 * Moves script nodes along with an armature's bones. An association walks the armature, then the
 * armatures nested in its slots, and fills three lists in step, so that one index stands for a
 * bone, its node and the node its matrix is relative to. Each update first puts the tree root at
 * the display node's world matrix and then goes through the indexes in order, writing each node's
 * world as parent world times bone matrix. Without an association that found a root, updates do
 * nothing.
 */
#include "dragonbones-integration/AttachUtil.h"

#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/armature/Bone.h"
#include "dragonbones-runtime/armature/Slot.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "render/tree/NodeProxy.h"

#include <algorithm>
#include <map>
#include <string>

namespace dragonBones {

using kestrel::Mat4;
using kestrel::renderer::NodeProxy;

namespace {

// Bone to attached node, rebuilt by every association; lets a bone's node be
// found as the parent of its child bones' nodes.
std::map<const Bone*, NodeProxy*>& boneNodes() {
    static std::map<const Bone*, NodeProxy*> map;
    return map;
}

// Null when the bone was not visited or has no node. A null bone is never a key, so it gives null
// too.
NodeProxy* nodeOfBone(const Bone* bone) {
    const auto found = boneNodes().find(bone);
    return found != boneNodes().end() ? found->second : nullptr;
}

} // namespace

// The second column is negated, so an unrotated bone with a = 1 and d = 1 gives m[0] = 1 and m[5]
// = -1. The translation is taken over as it is.
Mat4 boneMatrixOf(const Bone& bone) {
    const Matrix& g = bone.globalTransformMatrix;
    Mat4 matrix;
    matrix.m[0] = g.a;
    matrix.m[1] = g.b;
    matrix.m[4] = -g.c;
    matrix.m[5] = -g.d;
    matrix.m[12] = g.tx;
    matrix.m[13] = g.ty;
    return matrix;
}

AttachUtilBase::~AttachUtilBase() { clear(); }

// Parent nodes are uncounted, so their list is just emptied, while attached nodes and the root
// each give back one reference. With the root null, beginUpdate refuses until the next
// association.
void AttachUtilBase::clear() {
    attachedBones.clear();
    parentNodes.clear();
    for (NodeProxy* node : attachedNodes) {
        if (node) node->dropReference();
    }
    attachedNodes.clear();
    if (attachedRoot) attachedRoot->dropReference();
    attachedRoot = nullptr;
}

void AttachUtilBase::associateAttachedNode(Armature* armature, NodeProxy* node) {
    // Runs before the null check, so associating with a null node detaches everything.
    clear();
    if (!node) return;
    NodeProxy* root = node->findChildByName("ATTACHED_NODE_TREE");
    if (!root || !root->isValid()) return;
    root->addReference();
    attachedRoot = root;
    root->setWorldUpdate(false);
    root->switchTraverseToVisit();
    // The map is shared by all utilities, so entries of another association must not be found
    // here.
    boneNodes().clear();
    visitArmature(armature);
    boneNodes().clear();  // holds no reference: never kept past the association
}

void AttachUtilBase::visitArmature(Armature* armature) {
    if (!armature) return;
    // A nested armature hangs from a slot, and the slot from a bone: that bone's node becomes the
    // parent. If it has no node, nothing in the nested armature gets attached.
    NodeProxy* armatureParent = armature->getParent() ? nodeOfBone(armature->getParent()->getParent()) : attachedRoot;
    for (Bone* bone : armature->getBones()) {
        // Recorded even when the bone has no node, because the index must keep matching the order
        // of a cached frame's matrices.
        attachedBones.push_back(BoneEntry{bone, bone->hashCode, armature});
        const std::string name = "ATTACHED_NODE:" + bone->getName();
        // The search goes under the parent bone's node, so a bone whose parent has no node, or
        // comes later in the list, stays unattached.
        NodeProxy* searchParent = bone->getParent() ? nodeOfBone(bone->getParent()) : armatureParent;
        NodeProxy* attached = nullptr;
        if (searchParent) {
            NodeProxy* child = searchParent->findChildByName(name);
            if (child && child->isValid()) {
                child->setWorldUpdate(false);
                child->addReference();
                boneNodes()[bone] = child;
                attached = child;
            }
        }
        attachedNodes.push_back(attached);
        // The armature's parent node, not the parent bone's: the bone matrix is already global
        // within the armature, and going through the parent bone would apply that bone twice.
        parentNodes.push_back(armatureParent);
    }
    // Nested armatures come after all bones here, so the slot's bone is already in the map. With 3
    // bones here and 2 in a child armature, the child's take indexes 3 and 4.
    for (Slot* slot : armature->getSlots()) {
        if (slot->getChildArmature()) visitArmature(slot->getChildArmature());
    }
}

Bone* AttachUtilBase::liveBone(std::size_t index) const {
    if (index >= attachedBones.size()) return nullptr;
    const BoneEntry& entry = attachedBones[index];
    // The pointer must pass this check before anything is read through it.
    if (!entry.bone || !BaseObject::isLiveObject(entry.bone)) return nullptr;
    if (entry.bone->hashCode != entry.hashCode || entry.bone->isInPool()) return nullptr;
    if (entry.bone->getArmature() != entry.armature) return nullptr;
    return entry.bone;
}

NodeProxy* AttachUtilBase::heldParent(std::size_t index) const {
    NodeProxy* parent = index < parentNodes.size() ? parentNodes[index] : nullptr;
    if (!parent) return nullptr;
    // Parent nodes are not counted: one is read only while this utility still
    // holds it, as the root or as a kept attached node.
    if (parent != attachedRoot && std::find(attachedNodes.begin(), attachedNodes.end(), parent) == attachedNodes.end()) {
        return nullptr;
    }
    return parent->isValid() ? parent : nullptr;
}

NodeProxy* AttachUtilBase::validAttachedNode(std::size_t index) {
    NodeProxy* attached = attachedNodes[index];
    if (attached && !attached->isValid()) {
        attached->dropReference();
        attachedNodes[index] = nullptr;
        return nullptr;
    }
    return attached;
}

// Needs a non-null node at index. Parents have lower indexes, so their world is already this
// frame's; without a held parent the bone matrix alone is the world.
void AttachUtilBase::placeNode(std::size_t index, const Mat4& boneMatrix) {
    NodeProxy* attached = attachedNodes[index];
    attached->enableVisit(true);
    Mat4 world;
    NodeProxy* parent = heldParent(index);
    Mat4::product(parent ? parent->getWorldMatrix() : Mat4(), boneMatrix, world);
    attached->assignWorldMatrix(world);
}

bool AttachUtilBase::beginUpdate(NodeProxy* node) {
    if (!node || !attachedRoot) return false;
    if (!attachedRoot->isValid()) {
        attachedRoot->dropReference();
        attachedRoot = nullptr;
        return false;
    }
    attachedRoot->assignWorldMatrix(node->getWorldMatrix());
    return true;
}

// Cuts the empty tail only: with 5 entries and the last kept at 2, 3 remain; -1 empties the list.
// Null gaps before it stay, so indexes do not shift.
void AttachUtilBase::shrinkTo(long lastKept) {
    const std::size_t keep = std::size_t(lastKept + 1);
    if (keep < attachedNodes.size()) attachedNodes.resize(keep);  // the dropped entries are null already
}

void RealTimeAttachUtil::updateAttachedNodes(NodeProxy* node) {
    if (!beginUpdate(node)) return;
    long lastKept = -1;
    for (std::size_t i = 0; i < attachedNodes.size(); ++i) {
        NodeProxy* attached = validAttachedNode(i);
        if (!attached) continue;
        Bone* bone = liveBone(i);
        // A lost bone never comes back, so its node is hidden and released for good.
        if (!bone) {
            attached->disableVisit();
            attached->dropReference();
            attachedNodes[i] = nullptr;
            attachedBones[i] = BoneEntry{};
            continue;
        }
        placeNode(i, boneMatrixOf(*bone));
        lastKept = long(i);
    }
    shrinkTo(lastKept);
}

void CacheModeAttachUtil::updateAttachedNodes(NodeProxy* node, const AttachFrameBones& frame) {
    if (!beginUpdate(node)) return;
    long lastKept = -1;
    for (std::size_t i = 0; i < attachedNodes.size(); ++i) {
        NodeProxy* attached = validAttachedNode(i);
        if (!attached) continue;
        if (i < frame.count && frame.matrices) {
            placeNode(i, frame.matrices[i]);
        } else {
            // Hidden but kept, since a later frame may have a matrix for this index and placeNode
            // then shows the node again.
            attached->disableVisit();
        }
        lastKept = long(i);
    }
    shrinkTo(lastKept);
}

} // namespace dragonBones
