#pragma once
// The native tables of the memory units that script shares with the renderer.
// A unit is a block of node slots whose per-slot data lies in typed arrays:
// a common unit (its slot count and in-use flags) and a node unit (flags,
// transforms, matrices, parent links, z order, culling mask, opacity, 3D
// flag, proxy slot and skew). The arrays are views of script memory; native
// code checks every slot against the arrays' lengths before it reads or
// writes one. A node unit's arrays are one shared set, so node proxies made
// over it keep it alive when script binds new arrays to the unit.
#include "render/SharedMemory.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace kestrel::renderer {

class NodeProxy;

// Bits of the per-node flag word.
namespace NodeFlag {
constexpr uint32_t LocalTransform = 0x00000004;
constexpr uint32_t WorldTransform = 0x00000008;
constexpr uint32_t Opacity = 0x00000020;
constexpr uint32_t Render = 0x00000080;
constexpr uint32_t PostRender = 0x00000200;
constexpr uint32_t SpriteAssembler = 0x10000000;
constexpr uint32_t ReorderChildren = 0x20000000;
constexpr uint32_t WorldChanged = 0x40000000;
constexpr uint32_t OpacityChanged = 0x80000000;
constexpr uint32_t ChangedThisFrame = WorldChanged | OpacityChanged;
} // namespace NodeFlag

// Bytes per slot of each node array.
namespace NodeSlotBytes {
constexpr size_t Dirty = 4;
constexpr size_t Trs = 40;
constexpr size_t Matrix = 64;
constexpr size_t Parent = 8;
constexpr size_t ZOrder = 4;
constexpr size_t CullingMask = 4;
constexpr size_t Opacity = 1;
constexpr size_t Is3D = 1;
constexpr size_t Node = 8;
constexpr size_t Skew = 8;
constexpr size_t Sign = 4;
} // namespace NodeSlotBytes

class UnitBase {
public:
    virtual ~UnitBase() = default;
    uint32_t unitID = 0;
};

class UnitCommon : public UnitBase {
public:
    SharedMemory data;      // uint16: element 1 is the number of slots in use
    SharedMemory signData;  // 4 bytes per slot: the in-use flag at offset 2

    // Slots the unit has: signData's length / 4.
    size_t slotCount() const { return signData.length / NodeSlotBytes::Sign; }
    // Element 1 of data is not 0 (false when data has no element 1).
    bool isLive() const;
    // The slot's in-use flag is set (false for a slot past signData).
    bool slotInUse(size_t slot) const;
};

// The eleven arrays of a node unit, in the order script binds them.
struct NodeArrays {
    SharedMemory dirty, trs, localMat, worldMat, parent, zOrder, cullingMask, opacity, is3D, node, skew;

    // Slots that every array holds.
    size_t slotCount() const;
};

class UnitNode : public UnitBase {
public:
    UnitNode() : arrays(std::make_shared<NodeArrays>()) {}
    std::shared_ptr<NodeArrays> arrays;
};

class MemPool {
public:
    MemPool() = default;
    virtual ~MemPool();
    MemPool(const MemPool&) = delete;
    MemPool& operator=(const MemPool&) = delete;

    void updateCommonData(uint32_t unitID, const SharedMemory& data, const SharedMemory& signData);
    void removeCommonData(uint32_t unitID);

    // The live common units in creation order, removed ones taken out.
    const std::vector<UnitCommon*>& getCommonList() const { return commonList; }
    // Null for a free id or one beyond the table.
    UnitCommon* getCommonUnit(uint32_t unitID) const;

private:
    std::vector<UnitCommon*> commonPool;
    std::vector<UnitCommon*> commonList;
};

class NodeMemPool : public MemPool {
public:
    // Becomes the pool node proxies and the render flow use.
    NodeMemPool();
    ~NodeMemPool() override;

    static NodeMemPool* getInstance();

    void updateNodeData(uint32_t unitID, const NodeArrays& arrays);
    void removeNodeData(uint32_t unitID);
    UnitNode* getNodeUnit(uint32_t unitID) const;

    // The native record of which proxy holds which slot, by which children
    // find their parents; never read back from script memory.
    void registerProxy(uint32_t unitID, uint32_t index, NodeProxy* proxy);
    // Forgets the slot's proxy when it is this one.
    void unregisterProxy(uint32_t unitID, uint32_t index, const NodeProxy* proxy);
    NodeProxy* findProxy(uint32_t unitID, uint32_t index) const;
    template <typename Function>
    void forEachProxy(Function function) const {
        for (const auto& entry : proxies) function(entry.second);
    }

private:
    std::vector<UnitNode*> nodePool;
    std::map<std::pair<uint32_t, uint32_t>, NodeProxy*> proxies;
};

} // namespace kestrel::renderer
