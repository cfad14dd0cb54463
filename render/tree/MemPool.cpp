/*
 * Binds shared memory arrays to units that are found by id, for common data and for node data. An
 * id is an index into a pool table: new ids must arrive in order, and removal leaves a null entry
 * so that the other ids stay valid. Node units hold their arrays as one shared set that is
 * replaced, not edited, when a binding changes. The node pool also maps a unit and index to a
 * registered proxy, and the most recently built pool is the one getInstance returns.
 */
#include "render/tree/MemPool.h"

#include "render/gfx/RendererLog.h"

#include <algorithm>
#include <cstring>

namespace kestrel::renderer {
namespace {

NodeMemPool* nodePoolInstance = nullptr;

// Pairs an array with the bytes one slot takes in it. Binding and slot counting both walk the
// table below, so an array left out of it would be neither bound nor counted.
struct NodeArrayField {
    SharedMemory NodeArrays::*member;
    size_t slotBytes;
};

const NodeArrayField kNodeArrayFields[] = {
    {&NodeArrays::dirty, NodeSlotBytes::Dirty},       {&NodeArrays::trs, NodeSlotBytes::Trs},
    {&NodeArrays::localMat, NodeSlotBytes::Matrix},   {&NodeArrays::worldMat, NodeSlotBytes::Matrix},
    {&NodeArrays::parent, NodeSlotBytes::Parent},     {&NodeArrays::zOrder, NodeSlotBytes::ZOrder},
    {&NodeArrays::cullingMask, NodeSlotBytes::CullingMask}, {&NodeArrays::opacity, NodeSlotBytes::Opacity},
    {&NodeArrays::is3D, NodeSlotBytes::Is3D},         {&NodeArrays::node, NodeSlotBytes::Node},
    {&NodeArrays::skew, NodeSlotBytes::Skew},
};

// Binds a view: the array already bound changes nothing; an empty view unbinds.
void bindArray(SharedMemory& slot, const SharedMemory& view) {
    if (view.data == nullptr) {
        slot.reset();
        return;
    }
    if (slot.data != nullptr && slot.sameOwner(view)) {
        return;
    }
    slot = view;
}

// Creates or finds the unit of an id: appended when the id equals the table
// size, filled into a free entry below it, reused when present; null above.
template <typename Unit>
Unit* unitFor(std::vector<Unit*>& pool, uint32_t unitID, bool& created) {
    created = false;
    if (unitID > pool.size()) {
        KESTREL_RENDER_LOG("W", "Unit %u ignored: units are added at %zu", unitID, pool.size());
        return nullptr;
    }
    // With three entries in the table, id 3 is appended, ids 0 to 2 are reused or filled again,
    // and id 4 is refused above.
    if (unitID == pool.size()) {
        pool.push_back(nullptr);
    }
    if (pool[unitID] == nullptr) {
        pool[unitID] = new Unit();
        created = true;
    }
    pool[unitID]->unitID = unitID;
    return pool[unitID];
}

} // namespace

// Read from the shared array on each call, with nothing cached; a unit without data is not live.
bool UnitCommon::isLive() const {
    const uint16_t* count = data.element<uint16_t>(1);
    return count != nullptr && *count != 0;
}

bool UnitCommon::slotInUse(size_t slot) const {
    const uint8_t* entry = signData.element<uint8_t>(slot, NodeSlotBytes::Sign);
    if (entry == nullptr) {
        return false;
    }
    uint16_t flag = 0;
    // The flag is the two bytes at offset 2 of the slot's entry, and memcpy reads them whatever
    // their alignment.
    std::memcpy(&flag, entry + 2, sizeof flag);
    return flag != 0;
}

size_t NodeArrays::slotCount() const {
    size_t slots = SIZE_MAX;
    for (const NodeArrayField& field : kNodeArrayFields) {
        const SharedMemory& array = this->*field.member;
        // Counts whole slots, so 100 bytes at 16 per slot give 6. The smallest count wins and an
        // unbound array counts as 0, so an index below the result fits in each array of the table.
        slots = std::min(slots, array.data ? array.length / field.slotBytes : 0);
    }
    return slots;
}

MemPool::~MemPool() {
    for (UnitCommon* unit : commonPool) {
        delete unit;
    }
}

void MemPool::updateCommonData(uint32_t unitID, const SharedMemory& data, const SharedMemory& signData) {
    bool created = false;
    UnitCommon* unit = unitFor(commonPool, unitID, created);
    if (unit == nullptr) {
        return;
    }
    // Only a newly made unit is listed, so updating an existing id does not list it twice, and the
    // list holds no null entries.
    if (created) {
        commonList.push_back(unit);
    }
    bindArray(unit->data, data);
    bindArray(unit->signData, signData);
}

void MemPool::removeCommonData(uint32_t unitID) {
    if (unitID >= commonPool.size() || commonPool[unitID] == nullptr) {
        return;
    }
    // The unit leaves the list before it is deleted, because this search reads unitID through each
    // listed pointer.
    auto listed = std::find_if(commonList.begin(), commonList.end(),
                               [unitID](const UnitCommon* unit) { return unit->unitID == unitID; });
    if (listed != commonList.end()) {
        commonList.erase(listed);
    }
    delete commonPool[unitID];
    // The entry is set to null and not erased, since erasing would shift the later ids. A unit
    // made here again goes to the end of commonList.
    commonPool[unitID] = nullptr;
}

UnitCommon* MemPool::getCommonUnit(uint32_t unitID) const {
    return unitID < commonPool.size() ? commonPool[unitID] : nullptr;
}

NodeMemPool::NodeMemPool() {
    if (nodePoolInstance != nullptr) {
        KESTREL_RENDER_LOG("W", "A second node pool replaces the first as the one node proxies use");
    }
    nodePoolInstance = this;
}

NodeMemPool::~NodeMemPool() {
    for (UnitNode* unit : nodePool) {
        delete unit;
    }
    // A pool that was replaced must not clear the pointer to its successor when it is destroyed.
    if (nodePoolInstance == this) {
        nodePoolInstance = nullptr;
    }
}

NodeMemPool* NodeMemPool::getInstance() {
    return nodePoolInstance;
}

void NodeMemPool::updateNodeData(uint32_t unitID, const NodeArrays& arrays) {
    bool created = false;
    UnitNode* unit = unitFor(nodePool, unitID, created);
    if (unit == nullptr) {
        return;
    }
    // A new set when anything changes: proxies made over the old one keep it.
    auto next = std::make_shared<NodeArrays>(*unit->arrays);
    bool changed = false;
    for (const NodeArrayField& field : kNodeArrayFields) {
        SharedMemory& bound = (*next).*field.member;
        bindArray(bound, arrays.*field.member);
        const SharedMemory& before = (*unit->arrays).*field.member;
        changed = changed || bound.data != before.data || bound.length != before.length;
    }
    // When each data pointer and length is as before, the copy is dropped and the unit keeps its
    // set, so existing proxies still share it with the unit.
    if (changed) {
        unit->arrays = std::move(next);
    }
}

void NodeMemPool::removeNodeData(uint32_t unitID) {
    if (unitID >= nodePool.size() || nodePool[unitID] == nullptr) {
        return;
    }
    // Registered proxies are left in the map; only unregisterProxy takes them out.
    delete nodePool[unitID];
    nodePool[unitID] = nullptr;
}

UnitNode* NodeMemPool::getNodeUnit(uint32_t unitID) const {
    return unitID < nodePool.size() ? nodePool[unitID] : nullptr;
}

void NodeMemPool::registerProxy(uint32_t unitID, uint32_t index, NodeProxy* proxy) {
    // A later proxy for the same unit and index replaces the earlier one. The pool stores the bare
    // pointer and does not delete it.
    proxies[{unitID, index}] = proxy;
}

void NodeMemPool::unregisterProxy(uint32_t unitID, uint32_t index, const NodeProxy* proxy) {
    auto found = proxies.find({unitID, index});
    // The pointer is compared so that a replaced proxy, unregistering late, does not remove the
    // entry of the one that took its place.
    if (found != proxies.end() && found->second == proxy) {
        proxies.erase(found);
    }
}

NodeProxy* NodeMemPool::findProxy(uint32_t unitID, uint32_t index) const {
    auto found = proxies.find({unitID, index});
    return found == proxies.end() ? nullptr : found->second;
}

} // namespace kestrel::renderer
