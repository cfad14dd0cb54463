#include "render/tree/NodeProxy.h"

#include "render/gfx/RendererLog.h"

#include <algorithm>
#include <cstring>

namespace kestrel::renderer {

NodeProxy::NodeProxy(uint32_t unit, uint32_t slot, const std::string& nodeId, const std::string& nodeName)
    : id(nodeId), name(nodeName), unitID(unit), index(slot) {
    NodeMemPool* pool = NodeMemPool::getInstance();
    UnitNode* node = pool ? pool->getNodeUnit(unit) : nullptr;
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
    parentEntry[0] = -1;
    parentEntry[1] = -1;
    const uint64_t address = reinterpret_cast<uintptr_t>(this);
    std::memcpy(a.node.element<uint8_t>(slot, NodeSlotBytes::Node), &address, sizeof address);
    pool->registerProxy(unitID, index, this);
}

NodeProxy::~NodeProxy() {
    for (NodeProxy* child : children) {
        child->parent = nullptr;
        child->dropReference();
    }
    children.clear();
    forgetSlot();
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

void NodeProxy::notifyUpdateParent() {
    if (!isValid()) {
        return;
    }
    const int32_t parentUnit = parentEntry[0];
    const int32_t parentIndex = parentEntry[1];
    if (parentIndex == -1) {
        if (parent) parent->detachChild(this);
        return;
    }
    NodeMemPool* pool = NodeMemPool::getInstance();
    NodeProxy* found = pool && parentUnit >= 0 && parentIndex >= 0
                           ? pool->findProxy(uint32_t(parentUnit), uint32_t(parentIndex))
                           : nullptr;
    if (found == parent && found != nullptr) {
        return;
    }
    if (parent) parent->detachChild(this);
    if (found) found->attachChild(this);
}

void NodeProxy::attachChild(NodeProxy* child) {
    if (child == nullptr || child->parent != nullptr) {
        return;
    }
    for (const NodeProxy* node = this; node != nullptr; node = node->parent) {
        if (node == child) return;
    }
    if (children.empty()) {
        children.reserve(4);
    }
    child->addReference();
    children.push_back(child);
    child->parent = this;
    child->level = level + 1;
}

void NodeProxy::detachChild(NodeProxy* child) {
    auto found = std::find(children.begin(), children.end(), child);
    if (found == children.end()) {
        return;
    }
    children.erase(found);
    child->parent = nullptr;
    child->level = 0;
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

void NodeProxy::destroyImmediately() {
    if (parent) {
        parent->detachChild(this);
    }
    level = -1;
    forgetSlot();
}

Mat4 NodeProxy::getLocalMatrix() const {
    return localMat ? Mat4(localMat) : Mat4();
}

Mat4 NodeProxy::getWorldMatrix() const {
    return worldMat ? Mat4(worldMat) : Mat4();
}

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
        Quat4::product(rotation, Quat4(out), out);
    }
}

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
