/*
 * Binds scene nodes to skeleton bones and writes bone transforms into them. associateAttachedNode
 * matches nodes to bones by name and stores them in boneNodes, where the position is the bone
 * index and null marks a bone without a node. Both updateAttachedNodes variants then start with
 * beginUpdate, walk that list through keepEntry and end with truncateAfter. The utility holds one
 * reference on the tree node and on each stored node, so wherever an entry is given up its
 * reference is dropped too.
 */
#include "spine-integration/AttachUtil.h"

#include "render/tree/NodeProxy.h"
#include "spine-runtime/Bone.h"
#include "spine-runtime/BoneData.h"
#include "spine-runtime/Skeleton.h"

namespace spine {

using kestrel::Mat4;
using kestrel::renderer::NodeProxy;

namespace {
const char* const treeName = "ATTACHED_NODE_TREE";
const char* const nodePrefix = "ATTACHED_NODE:";
} // namespace

AttachUtilBase::~AttachUtilBase() {
    clearAttachedNodes();
}

void AttachUtilBase::clearAttachedNodes() {
    for (NodeProxy* entry : boneNodes)
        if (entry) entry->dropReference();
    boneNodes.clear();
    if (treeNode) treeNode->dropReference();
    treeNode = nullptr;
}

void AttachUtilBase::associateAttachedNode(Skeleton* skeleton, NodeProxy* node) {
    clearAttachedNodes();
    if (!skeleton || !node) return;
    NodeProxy* tree = node->findChildByName(treeName);
    if (!tree || !tree->isValid()) return;
    treeNode = tree;
    treeNode->addReference();
    treeNode->setWorldUpdate(false);
    treeNode->switchTraverseToVisit();
    // Relies on parents preceding their children in the bone list, since a parent's node is looked
    // up among the entries already pushed. A bone without a node still pushes null, which keeps
    // positions equal to bone indices and leaves its descendants unmatched as well.
    for (Bone* bone : skeleton->getBones()) {
        NodeProxy* parentNode = treeNode;
        if (bone->getParent()) {
            const size_t parentIndex = size_t(bone->getParent()->getData().getIndex());
            parentNode = parentIndex < boneNodes.size() ? boneNodes[parentIndex] : nullptr;
        }
        NodeProxy* boneNode = parentNode ? parentNode->findChildByName(nodePrefix + bone->getData().getName().str())
                                         : nullptr;
        if (boneNode && boneNode->isValid()) {
            boneNode->setWorldUpdate(false);
            boneNode->addReference();
            boneNodes.push_back(boneNode);
        } else {
            boneNodes.push_back(nullptr);
        }
    }
}

bool AttachUtilBase::beginUpdate(NodeProxy* node) {
    if (!node || !treeNode) return false;
    if (!treeNode->isValid()) {
        treeNode->dropReference();
        treeNode = nullptr;
        return false;
    }
    treeNode->assignWorldMatrix(node->getWorldMatrix());
    return true;
}

bool AttachUtilBase::keepEntry(size_t index) {
    NodeProxy* entry = boneNodes[index];
    if (!entry) return false;
    if (entry->isValid()) return true;
    entry->dropReference();
    boneNodes[index] = nullptr;
    return false;
}

// Cuts the unused tail: with lastKept 2 the size becomes 3, and with -1 the list empties. Null
// entries before lastKept stay, because removing them would shift later nodes onto other bones.
void AttachUtilBase::truncateAfter(long lastKept) {
    boneNodes.resize(size_t(lastKept + 1));
}

void boneMatrix(Bone& bone, Mat4& out) {
    // Column-major layout: a point (x, y) lands at (a*x + b*y + worldX, c*x + d*y + worldY), so c
    // goes to m[1] and b to m[4].
    out.makeIdentity();
    out.m[0] = bone.getA();
    out.m[1] = bone.getC();
    out.m[4] = bone.getB();
    out.m[5] = bone.getD();
    out.m[12] = bone.getWorldX();
    out.m[13] = bone.getWorldY();
}

void RealTimeAttachUtil::updateAttachedNodes(NodeProxy* node, Skeleton* skeleton) {
    if (!skeleton || !beginUpdate(node)) return;
    const Mat4 treeWorld = treeNode->getWorldMatrix();
    auto& bones = skeleton->getBones();
    long lastKept = -1;
    Mat4 local, world;
    for (size_t i = 0; i < boneNodes.size(); ++i) {
        if (!keepEntry(i)) continue;
        NodeProxy* entry = boneNodes[i];
        Bone* bone = i < bones.size() ? bones[i] : nullptr;
        if (!bone) {
            entry->disableVisit();
            entry->dropReference();
            boneNodes[i] = nullptr;
            continue;
        }
        entry->enableVisit(true);
        boneMatrix(*bone, local);
        Mat4::product(treeWorld, local, world);
        entry->assignWorldMatrix(world);
        lastKept = long(i);
    }
    truncateAfter(lastKept);
}

void CacheModeAttachUtil::updateAttachedNodes(NodeProxy* node, const std::vector<Mat4*>& boneMatrices) {
    if (!beginUpdate(node)) return;
    const Mat4 treeWorld = treeNode->getWorldMatrix();
    long lastKept = -1;
    Mat4 world;
    for (size_t i = 0; i < boneNodes.size(); ++i) {
        if (!keepEntry(i)) continue;
        NodeProxy* entry = boneNodes[i];
        if (i < boneMatrices.size() && boneMatrices[i]) {
            entry->enableVisit(true);
            Mat4::product(treeWorld, *boneMatrices[i], world);
            entry->assignWorldMatrix(world);
        } else {
            // Only hidden, not released as in the live variant: a later frame may carry a matrix
            // for this bone, so the entry also counts as kept.
            entry->disableVisit();
        }
        lastKept = long(i);
    }
    truncateAfter(lastKept);
}

} // namespace spine
