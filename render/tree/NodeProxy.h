#pragma once
// The native twin of one script scene node. It keeps no copy of the node's
// data: it reads and writes its slot of the node unit's shared arrays in
// place (after checking at construction that the slot lies inside every
// array, and holding the arrays alive for as long as it lives). It adds what
// only native code needs: the tree of proxies (parent, retained children),
// found through the node pool's native table of which proxy holds which slot,
// never through addresses read back from script memory; the node's assembler;
// its entry in the render flow's levels; the real opacity; and the traversal
// that hands the subtree's geometry to the batcher. Traversals, level updates
// and teardown walk the tree without recursion, so depth costs no stack.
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

class AssemblerBase;
class ModelBatcher;
class Scene;

class NodeProxy : public Ref {
public:
    // The two traversals: Render draws with the transforms the render flow
    // computed; Visit computes them on the way.
    enum class Traversal : uint8_t { Render, Visit };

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
    // Moves the proxy's level entry (and its subtree's) to its depth.
    void updateLevel();
    // The render flow that held the entry is gone.
    void forgetLevelEntry();
    // Stable-sorts the children by z order when the reorder bit asks for it.
    void reorderChildrenIfNeeded();

    void setAssembler(AssemblerBase* assembler);
    void clearAssembler();
    AssemblerBase* getAssembler() const { return assembler; }

    void enableVisit(bool value) { visit = value; }
    void disableVisit() { visit = false; }
    bool isVisitEnabled() const { return visit; }
    void setWorldUpdate(bool value) { worldUpdate = value; }
    void switchTraverseToRender() { traversal = Traversal::Render; }
    void switchTraverseToVisit() { traversal = Traversal::Visit; }
    Traversal getTraversal() const { return traversal; }
    // The traversal this node was given, over its subtree.
    void traverse(ModelBatcher* batcher, Scene* scene);
    void traverseRender(ModelBatcher* batcher, Scene* scene) { walk(Traversal::Render, batcher, scene); }
    void traverseVisit(ModelBatcher* batcher, Scene* scene) { walk(Traversal::Visit, batcher, scene); }
    int32_t getRenderOrder() const { return renderOrder; }
    static void resetVisitCounter();

    void refreshLocalMatrix();
    void refreshWorldMatrix();
    void refreshRealOpacity();
    // Copies a matrix into the world matrix: world-dirty cleared, world-changed set.
    void assignWorldMatrix(const Mat4& world);

    // Detaches from the parent, leaves the render flow's levels and forgets
    // the slot: the proxy is no longer valid. Children and traversal stay.
    void destroyImmediately();

    // Shared data of the slot; identity or zeros when the proxy is not valid.
    Mat4 getLocalMatrix() const;
    Mat4 getWorldMatrix() const;
    void getPosition(Vec3& out) const;
    void getRotation(Quat4& out) const;
    uint32_t getCullingMask() const;
    uint8_t getOpacity() const;
    uint32_t getFlags() const { return flags ? *flags : 0; }
    int32_t getZOrder() const { return zOrder ? *zOrder : 0; }
    uint8_t getRealOpacity() const { return realOpacity; }

    // From the TRS of the chain (not the world matrices).
    void getWorldPosition(Vec3& out) const;
    void getWorldRotation(Quat4& out) const;
    // Identity translated by the world position, times the world rotation.
    void getWorldRT(Mat4& out) const;

private:
    void getScale(Vec3& out) const;
    void walk(Traversal mode, ModelBatcher* batcher, Scene* scene);
    // The node's own part of a traversal, before its children; false when
    // the subtree is skipped.
    bool enter(Traversal mode, ModelBatcher* batcher, Scene* scene);
    void leave(ModelBatcher* batcher, Scene* scene);
    void addOwnLevelEntry();
    void removeOwnLevelEntry();
    // Makes the entry again at the same level, without the parent's addresses
    // when the parent is gone or invalid (levels only need to grow from parent
    // to child, so the subtree below keeps its entries).
    void remakeOwnLevelEntry();
    void forgetSlot();

    Traversal traversal = Traversal::Render;
    bool visit = true;
    bool worldUpdate = true;
    bool lastRenderBit = false;
    bool hasLevelEntry = false;
    uint8_t realOpacity = 255;
    std::string id;
    std::string name;
    int32_t level = 0;
    int32_t entryLevel = 0;  // the level the flow holds the entry under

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
    uint32_t unitID = 0;
    uint32_t index = 0;

    NodeProxy* parent = nullptr;
    std::vector<NodeProxy*> children;  // retained
    AssemblerBase* assembler = nullptr;  // retained
    int32_t renderOrder = 0;
};

} // namespace kestrel::renderer
