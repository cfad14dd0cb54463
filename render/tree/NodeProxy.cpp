/*
 * Ties a proxy to its slot of the shared arrays, keeps the tree and the render flow's level
 * entries in step, and walks subtrees for drawing. The constructor takes the element addresses and
 * registers the proxy; notifyUpdateParent looks the parent up in that registry, moves the link and
 * lets updateLevel renumber the subtree. Level entries hold raw addresses of a node and its
 * parent, so teardown removes or remakes them before anything reads them again. In a walk, enter
 * runs before a node's children and leave after them; Visit refreshes parents first, because
 * children react to the parent's changed bits.
 */
#include "render/tree/NodeProxy.h"

#include "core/math/Mat4Kernels.h"
#include "render/assembler/AssemblerSprite.h"
#include "render/flow/NodeTransforms.h"
#include "render/flow/RenderFlow.h"
#include "render/gfx/RefSlot.h"
#include "render/gfx/RendererLog.h"

#include <algorithm>
#include <cstring>

namespace kestrel::renderer {
namespace {

// Shared by the walks of all proxies. A node that enter turns away still uses up a number, while
// the nodes below it keep the renderOrder they had.
int32_t visitCounter = 0;

// Children whose last holder was a proxy being destroyed; the outermost
// destruction drops them one after another, so a deep tree never nests
// destructors.
struct DeferredDrops {
    // Each element carries the reference that the destroyed parent's child list held, so it is
    // owed exactly one dropReference.
    std::vector<NodeProxy*> pending;
    bool draining = false;
};

DeferredDrops& deferredDrops() {
    // One queue per thread, so destructions on different threads do not mix their children or
    // their draining flag.
    static thread_local DeferredDrops drops;
    return drops;
}

} // namespace

NodeProxy::NodeProxy(uint32_t unit, uint32_t slot, const std::string& nodeId, const std::string& nodeName)
    : id(nodeId), name(nodeName), unitID(unit), index(slot) {
    NodeMemPool* pool = NodeMemPool::getInstance();
    UnitNode* node = pool ? pool->getNodeUnit(unit) : nullptr;
    // slotCount is the number of slots that every array holds, so this one comparison covers all
    // the element addresses taken below. On failure they stay null, which is what isValid reports.
    if (node == nullptr || slot >= node->arrays->slotCount()) {
        KESTREL_RENDER_LOG("E", "Node proxy %s has no slot: unit %u index %u is not bound", nodeId.c_str(), unit, slot);
        return;
    }
    arrays = node->arrays;
    const NodeArrays& a = *arrays;
    flags = a.dirty.element<uint32_t>(slot, NodeSlotBytes::Dirty);
    trs = a.trs.element<float>(slot, NodeSlotBytes::Trs);
    localMat = a.localMat.element<float>(slot, NodeSlotBytes::Matrix);
    worldMat = a.worldMat.element<float>(slot, NodeSlotBytes::Matrix);
    parentEntry = a.parent.element<int32_t>(slot, NodeSlotBytes::Parent);
    zOrder = a.zOrder.element<int32_t>(slot, NodeSlotBytes::ZOrder);
    cullingMask = a.cullingMask.element<uint32_t>(slot, NodeSlotBytes::CullingMask);
    opacity = a.opacity.element<uint8_t>(slot, NodeSlotBytes::Opacity);
    is3D = a.is3D.element<uint8_t>(slot, NodeSlotBytes::Is3D);
    skew = a.skew.element<float>(slot, NodeSlotBytes::Skew);

    *flags &= ~NodeFlag::SpriteAssembler;
    // An index of -1 means no parent, so notifyUpdateParent treats the node as a root until
    // another entry is written to the slot.
    parentEntry[0] = -1;
    parentEntry[1] = -1;
    // Widened to 64 bits so the copy fills the 8-byte slot even where pointers have 4 bytes;
    // memcpy needs no alignment of the slot.
    const uint64_t address = reinterpret_cast<uintptr_t>(this);
    std::memcpy(a.node.element<uint8_t>(slot, NodeSlotBytes::Node), &address, sizeof address);
    pool->registerProxy(unitID, index, this);
}

NodeProxy::~NodeProxy() {
    removeOwnLevelEntry();
    DeferredDrops& drops = deferredDrops();
    for (NodeProxy* child : children) {
        // Their level entries point into this proxy: they become roots.
        child->parent = nullptr;
        // Must follow the clearing of parent: this proxy is still valid here, so the new entry
        // would otherwise take its addresses again.
        child->remakeOwnLevelEntry();
        drops.pending.push_back(child);
    }
    children.clear();
    releaseRetained(assembler);
    forgetSlot();
    // Only the outermost destructor drains. In a chain A, B, C held only by their parents, A drops
    // B, B's destructor merely queues C and returns, and A's loop then drops C.
    if (!drops.draining) {
        drops.draining = true;
        while (!drops.pending.empty()) {
            NodeProxy* child = drops.pending.back();
            drops.pending.pop_back();
            child->dropReference();
        }
        drops.draining = false;
    }
}

void NodeProxy::forgetSlot() {
    if (NodeMemPool* pool = NodeMemPool::getInstance()) {
        pool->unregisterProxy(unitID, index, this);
    }
    flags = nullptr;
    trs = localMat = worldMat = skew = nullptr;
    parentEntry = zOrder = nullptr;
    cullingMask = nullptr;
    opacity = is3D = nullptr;
    arrays.reset();
}

void NodeProxy::addOwnLevelEntry() {
    RenderFlow* flow = RenderFlow::getInstance();
    if (flow == nullptr || !isValid()) {
        return;
    }
    LevelEntry entry;
    entry.owner = this;
    entry.flags = flags;
    // realOpacity is a member of the parent proxy while the flags and matrix lie in its slot, so
    // the entry depends on both. A root, or a child of an invalid parent, gets none of these
    // addresses.
    if (parent != nullptr && parent->isValid()) {
        entry.parentFlags = parent->flags;
        entry.parentWorld = parent->worldMat;
        entry.parentRealOpacity = &parent->realOpacity;
    }
    entry.local = localMat;
    entry.world = worldMat;
    entry.opacity = opacity;
    entry.realOpacity = &realOpacity;
    flow->addLevelEntry(size_t(level), entry);
    // Removal looks under entryLevel, not level, so the entry is still found if level has changed
    // since it was added.
    entryLevel = level;
    hasLevelEntry = true;
}

void NodeProxy::removeOwnLevelEntry() {
    if (!hasLevelEntry) {
        return;
    }
    if (RenderFlow* flow = RenderFlow::getInstance()) {
        flow->removeLevelEntry(size_t(entryLevel), this);
    }
    hasLevelEntry = false;
}

void NodeProxy::remakeOwnLevelEntry() {
    if (hasLevelEntry) {
        removeOwnLevelEntry();
        level = entryLevel;
        addOwnLevelEntry();
    }
}

void NodeProxy::forgetLevelEntry() {
    hasLevelEntry = false;
}

void NodeProxy::updateLevel() {
    std::vector<NodeProxy*> pending{this};
    while (!pending.empty()) {
        NodeProxy* node = pending.back();
        pending.pop_back();
        node->removeOwnLevelEntry();
        // A destroyed proxy keeps its -1. A child still linked to one gets -1 + 1 = 0, the level
        // of a root. Parents are numbered before their children are pushed, so parent->level is
        // already current here.
        if (node->level != -1 || node->isValid()) {
            node->level = node->parent ? node->parent->level + 1 : 0;
        }
        node->addOwnLevelEntry();
        pending.insert(pending.end(), node->children.begin(), node->children.end());
    }
}

void NodeProxy::notifyUpdateParent() {
    if (!isValid()) {
        return;
    }
    const int32_t parentUnit = parentEntry[0];
    const int32_t parentIndex = parentEntry[1];
    if (parentIndex == -1) {
        if (parent) parent->detachChild(this);
    } else {
        NodeMemPool* pool = NodeMemPool::getInstance();
        NodeProxy* found = pool && parentUnit >= 0 && parentIndex >= 0
                               ? pool->findProxy(uint32_t(parentUnit), uint32_t(parentIndex))
                               : nullptr;
        // An unchanged parent needs no new levels. If no proxy holds the named slot, found is null
        // and the node goes on to become a root.
        if (found == parent && found != nullptr) {
            return;
        }
        // Detaching comes first because attachChild refuses a child that still has a parent. If
        // the attach is then refused, the node stays a root.
        if (parent) parent->detachChild(this);
        if (found) found->attachChild(this);
    }
    updateLevel();
}

void NodeProxy::attachChild(NodeProxy* child) {
    if (child == nullptr || child->parent != nullptr || child == this) {
        return;
    }
    // A node without a parent is an ancestor of this one only if it has
    // children; a leaf needs no walk up the chain.
    if (!child->children.empty()) {
        // Attaching a root below its own descendant would close a ring, and updateLevel would then
        // push the same nodes forever.
        for (const NodeProxy* node = parent; node != nullptr; node = node->parent) {
            if (node == child) return;
        }
    }
    if (children.empty()) {
        children.reserve(4);
    }
    child->addReference();
    children.push_back(child);
    child->parent = this;
}

void NodeProxy::detachChild(NodeProxy* child) {
    auto found = std::find(children.begin(), children.end(), child);
    if (found == children.end()) {
        return;
    }
    children.erase(found);
    child->parent = nullptr;
    // Comes last because it may delete the child, whose links are cut by then. The level entry is
    // not touched here; callers in this file follow up with updateLevel or remove it.
    child->dropReference();
}

NodeProxy* NodeProxy::findChildByID(const std::string& value) const {
    for (NodeProxy* child : children) {
        if (child->id == value) return child;
    }
    return nullptr;
}

NodeProxy* NodeProxy::findChildByName(const std::string& value) const {
    for (NodeProxy* child : children) {
        if (child->name == value) return child;
    }
    return nullptr;
}

void NodeProxy::reorderChildrenIfNeeded() {
    if (flags == nullptr || (*flags & NodeFlag::ReorderChildren) == 0) {
        return;
    }
    // Children with equal z order keep their sequence: a, b, c with 2, 0, 2 become b, a, c. A
    // child without a slot counts as 0.
    std::stable_sort(children.begin(), children.end(),
                     [](const NodeProxy* a, const NodeProxy* b) { return a->getZOrder() < b->getZOrder(); });
    *flags &= ~NodeFlag::ReorderChildren;
}

void NodeProxy::setAssembler(AssemblerBase* value) {
    if (value == assembler) {
        return;
    }
    assignRetained(assembler, value);
    // The bit mirrors the type of the assembler held. A null value fails the cast and clears it.
    if (flags) {
        if (dynamic_cast<AssemblerSprite*>(value) != nullptr) {
            *flags |= NodeFlag::SpriteAssembler;
        } else {
            *flags &= ~NodeFlag::SpriteAssembler;
        }
    }
}

void NodeProxy::clearAssembler() {
    releaseRetained(assembler);
    if (flags) *flags &= ~NodeFlag::SpriteAssembler;
}

void NodeProxy::resetVisitCounter() {
    visitCounter = 0;
}

void NodeProxy::traverse(ModelBatcher* batcher, Scene* scene) {
    walk(traversal, batcher, scene);
}

bool NodeProxy::enter(Traversal mode, ModelBatcher* batcher, Scene* scene) {
    renderOrder = visitCounter++;
    if (!visit) {
        return false;
    }
    if (mode == Traversal::Visit) {
        // Opacity is refreshed first so that a fully transparent subtree skips the matrix work;
        // its transform bits stay set for a later visit.
        refreshRealOpacity();
        if (realOpacity == 0) return false;
        refreshLocalMatrix();
        refreshWorldMatrix();
    } else if (realOpacity == 0) {
        return false;
    }
    const bool renderBit = (getFlags() & NodeFlag::Render) != 0;
    // handleRender is not called while the bit is off, so the assembler is told to renew its
    // opacity when the bit flips. lastRenderBit starts false, so the first pass with the bit set
    // counts as a flip.
    if (renderBit != lastRenderBit) {
        if (assembler) assembler->enableDirty(AssemblerDirty::Opacity);
        lastRenderBit = renderBit;
    }
    if (assembler && renderBit) {
        assembler->handleRender(this, batcher, scene);
    }
    // Sorting happens before walk reads the first child by index, so the new order already holds
    // for this pass.
    reorderChildrenIfNeeded();
    return true;
}

void NodeProxy::leave(ModelBatcher* batcher, Scene* scene) {
    if (assembler && (getFlags() & NodeFlag::PostRender)) {
        assembler->handlePostRender(this, batcher, scene);
    }
}

void NodeProxy::walk(Traversal mode, ModelBatcher* batcher, Scene* scene) {
    struct Frame {
        NodeProxy* node;
        Traversal mode;
        size_t next;
    };
    if (!enter(mode, batcher, scene)) {
        return;
    }
    std::vector<Frame> stack;
    stack.push_back({this, mode, 0});
    while (!stack.empty()) {
        NodeProxy* node = stack.back().node;
        const Traversal frameMode = stack.back().mode;
        const size_t next = stack.back().next;
        if (next < node->children.size()) {
            // Advanced before the push below, which may reallocate the stack; for the same reason
            // the frame's fields are copied out instead of referenced.
            ++stack.back().next;
            NodeProxy* child = node->children[next];
            // A visit reaches the whole subtree; a render lets each child choose.
            const Traversal childMode = frameMode == Traversal::Visit ? Traversal::Visit : child->traversal;
            if (child->enter(childMode, batcher, scene)) {
                stack.push_back({child, childMode, 0});
            }
            continue;
        }
        node->leave(batcher, scene);
        stack.pop_back();
    }
}

void NodeProxy::refreshRealOpacity() {
    if (flags == nullptr || opacity == nullptr) {
        return;
    }
    const bool own = (*flags & NodeFlag::Opacity) != 0;
    if (parent != nullptr && parent->isValid()) {
        // A child with no change of its own still recomputes when its parent's real opacity
        // changed, then raises OpacityChanged so that its own children follow.
        if (!own && (parent->getFlags() & NodeFlag::OpacityChanged) == 0) return;
        realOpacity = inheritedOpacity(*opacity, parent->realOpacity);
    } else {
        if (!own) return;
        realOpacity = *opacity;
    }
    *flags = (*flags & ~NodeFlag::Opacity) | NodeFlag::OpacityChanged;
}

void NodeProxy::refreshLocalMatrix() {
    if (flags == nullptr) {
        return;
    }
    // A skewed node is recomputed on every call, dirty or not. That raises WorldTransform, so its
    // world matrix and those of its children are redone too.
    if ((*flags & NodeFlag::LocalTransform) || isSkewed(skew)) {
        computeLocalMatrix(trs, *is3D != 0, skew, localMat);
        *flags = (*flags & ~NodeFlag::LocalTransform) | NodeFlag::WorldTransform;
    }
}

void NodeProxy::refreshWorldMatrix() {
    // With worldUpdate off the world matrix keeps its last content, such as one set by
    // assignWorldMatrix, and the WorldTransform bit stays pending.
    if (!worldUpdate || flags == nullptr) {
        return;
    }
    const bool own = (*flags & NodeFlag::WorldTransform) != 0;
    if (parent != nullptr && parent->isValid()) {
        if (!own && (parent->getFlags() & NodeFlag::WorldChanged) == 0) return;
        mat4KernelMultiply(parent->worldMat, localMat, worldMat);
    } else {
        if (!own) return;
        std::memcpy(worldMat, localMat, 16 * sizeof(float));
    }
    *flags = (*flags & ~NodeFlag::WorldTransform) | NodeFlag::WorldChanged;
}

void NodeProxy::assignWorldMatrix(const Mat4& world) {
    if (worldMat == nullptr) {
        return;
    }
    std::memcpy(worldMat, world.m, sizeof world.m);
    *flags = (*flags & ~NodeFlag::WorldTransform) | NodeFlag::WorldChanged;
}

void NodeProxy::destroyImmediately() {
    if (parent) {
        parent->detachChild(this);
    }
    removeOwnLevelEntry();
    releaseRetained(assembler);
    level = -1;
    forgetSlot();
    // The children's level entries hold addresses of this slot: they become roots.
    for (NodeProxy* child : children) {
        // Runs after forgetSlot, when this proxy is no longer valid, so the remade entries leave
        // out its addresses although the children remain linked to it.
        child->remakeOwnLevelEntry();
    }
}

Mat4 NodeProxy::getLocalMatrix() const {
    return localMat ? Mat4(localMat) : Mat4();
}

Mat4 NodeProxy::getWorldMatrix() const {
    return worldMat ? Mat4(worldMat) : Mat4();
}

// A slot's ten floats are position at 0 to 2, rotation at 3 to 6 and scale at 7 to 9, which makes
// the 40 bytes of NodeSlotBytes::Trs.
void NodeProxy::getPosition(Vec3& out) const {
    out = trs ? Vec3(trs[0], trs[1], trs[2]) : Vec3();
}

void NodeProxy::getRotation(Quat4& out) const {
    out = trs ? Quat4(trs[3], trs[4], trs[5], trs[6]) : Quat4();
}

void NodeProxy::getScale(Vec3& out) const {
    out = trs ? Vec3(trs[7], trs[8], trs[9]) : Vec3(1, 1, 1);
}

uint32_t NodeProxy::getCullingMask() const {
    return cullingMask ? *cullingMask : 0;
}

uint8_t NodeProxy::getOpacity() const {
    return opacity ? *opacity : 0;
}

// Climbs from the node to the root, applying each ancestor's scale, rotation and position in that
// order. Position (1, 0, 0) under a parent with scale 2, a quarter turn about z and position (5,
// 0, 0) becomes (2, 0, 0), (0, 2, 0) and finally (5, 2, 0).
void NodeProxy::getWorldPosition(Vec3& out) const {
    getPosition(out);
    for (const NodeProxy* node = parent; node != nullptr; node = node->parent) {
        Vec3 scale;
        Quat4 rotation;
        Vec3 position;
        node->getScale(scale);
        node->getRotation(rotation);
        node->getPosition(position);
        out.scaleBy(scale);
        out.rotateByQuat(rotation);
        Vec3::sum(out, position, out);
    }
}

void NodeProxy::getWorldRotation(Quat4& out) const {
    getRotation(out);
    for (const NodeProxy* node = parent; node != nullptr; node = node->parent) {
        Quat4 rotation;
        node->getRotation(rotation);
        // The ancestor's rotation goes on the left. Passing a copy of out keeps the operand intact
        // while the result is written over it.
        Quat4::product(rotation, Quat4(out), out);
    }
}

// The matrix itself carries no scale, though the ancestors' scales have already shaped the
// position.
void NodeProxy::getWorldRT(Mat4& out) const {
    Vec3 position;
    Quat4 rotation;
    getWorldPosition(position);
    getWorldRotation(rotation);
    Mat4 rotationMatrix;
    Mat4::fromQuat(rotation, rotationMatrix);
    Mat4::translation(position, out);
    out.multiplyBy(rotationMatrix);
}

} // namespace kestrel::renderer
