#pragma once
// The native twin of one script scene node. It keeps no copy of the node's
// data: it reads and writes its slot of the node unit's shared arrays in
// place (after checking at construction that the slot lies inside every
// array, and holding the arrays alive for as long as it lives). It adds the
// tree of proxies (parent, retained children), found through the node pool's
// native table of which proxy holds which slot, never through addresses read
// back from script memory.
#include "core/Ref.h"
#include "core/math/Mat4.h"
#include "core/math/Quat4.h"
#include "core/math/Vec3.h"
#include "render/tree/MemPool.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrel::renderer {

class NodeProxy : public Ref {
public:
    // Takes the slot's element addresses from the node pool's unit. A unit
    // that is not bound, or a slot past its arrays, gives a proxy that is not
    // valid (logged).
    NodeProxy(uint32_t unitID, uint32_t index, const std::string& id, const std::string& name);
    ~NodeProxy() override;

    void setName(const std::string& value) { name = value; }
    const std::string& getName() const { return name; }
    const std::string& getID() const { return id; }
    uint32_t getUnitID() const { return unitID; }
    uint32_t getIndex() const { return index; }
    bool isValid() const { return trs != nullptr; }

    // Re-reads the parent entry of the slot and re-links the proxy.
    void notifyUpdateParent();
    // Refused for none, a child that has a parent, or this node or an ancestor.
    void attachChild(NodeProxy* child);
    void detachChild(NodeProxy* child);
    NodeProxy* findChildByID(const std::string& value) const;
    NodeProxy* findChildByName(const std::string& value) const;
    NodeProxy* getParent() const { return parent; }
    const std::vector<NodeProxy*>& getChildren() const { return children; }
    int32_t getLevel() const { return level; }

    // Detaches from the parent and forgets the slot: the proxy is no longer valid.
    void destroyImmediately();

    // Shared data of the slot; identity or zeros when the proxy is not valid.
    Mat4 getLocalMatrix() const;
    Mat4 getWorldMatrix() const;
    void getPosition(Vec3& out) const;
    void getRotation(Quat4& out) const;
    uint32_t getCullingMask() const;
    uint8_t getOpacity() const;
    uint8_t getRealOpacity() const { return realOpacity; }

    // From the TRS of the chain (not the world matrices).
    void getWorldPosition(Vec3& out) const;
    void getWorldRotation(Quat4& out) const;
    // Identity translated by the world position, times the world rotation.
    void getWorldRT(Mat4& out) const;

protected:
    // The slot's scale.
    void getScale(Vec3& out) const;

    std::string id;
    std::string name;
    uint32_t unitID = 0;
    uint32_t index = 0;
    int32_t level = 0;
    uint8_t realOpacity = 255;

    std::shared_ptr<NodeArrays> arrays;  // keeps the slot's memory alive
    uint32_t* flags = nullptr;
    float* trs = nullptr;
    float* localMat = nullptr;
    float* worldMat = nullptr;
    int32_t* parentEntry = nullptr;
    int32_t* zOrder = nullptr;
    uint32_t* cullingMask = nullptr;
    uint8_t* opacity = nullptr;
    uint8_t* is3D = nullptr;
    float* skew = nullptr;

    NodeProxy* parent = nullptr;
    std::vector<NodeProxy*> children;  // retained

private:
    void forgetSlot();
};

} // namespace kestrel::renderer
