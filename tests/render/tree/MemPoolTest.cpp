// The tables of memory units: ids, the list order, binding and re-binding of
// the shared arrays, and the checks of slots against their arrays.
#include "render/tree/MemPool.h"

#include "NodeUnits.h"

#include <gtest/gtest.h>

namespace kestrel::renderer {
namespace {

using treetest::NodeUnit;
using treetest::viewOf;

// Returns the ids in list order, which can differ from numeric order once a unit has been removed
// and added again.
std::vector<uint32_t> listedIds(const MemPool& pool) {
    std::vector<uint32_t> ids;
    for (const UnitCommon* unit : pool.getCommonList()) ids.push_back(unit->unitID);
    return ids;
}

// Removing unit 1 from {0, 1, 2} leaves {0, 2}. Adding it again fills its old place in the table
// but appends it to the list, giving {0, 2, 1}.
TEST(MemPoolTest, UnitsKeepTheirCreationOrderAndFreeIdsAreRefilledAtTheEnd) {
    MemPool pool;
    std::vector<uint16_t> data = {0, 1};
    std::vector<uint16_t> sign = {0, 1};
    for (uint32_t id : {0u, 1u, 2u}) pool.updateCommonData(id, viewOf(data), viewOf(sign));
    EXPECT_EQ(listedIds(pool), (std::vector<uint32_t>{0, 1, 2}));
    pool.removeCommonData(1);
    EXPECT_EQ(listedIds(pool), (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(pool.getCommonUnit(1), nullptr);
    pool.updateCommonData(1, viewOf(data), viewOf(sign));
    EXPECT_EQ(listedIds(pool), (std::vector<uint32_t>{0, 2, 1}));
    EXPECT_NE(pool.getCommonUnit(1), nullptr);

    // The table holds units 0 to 2, so id 5 lies beyond its end. No unit is made and nothing is
    // logged as listed; removing the absent id 9 is likewise harmless to the list.
    pool.updateCommonData(5, viewOf(data), viewOf(sign));
    EXPECT_EQ(pool.getCommonUnit(5), nullptr) << "ids above the table are ignored";
    pool.removeCommonData(9);
    EXPECT_EQ(listedIds(pool).size(), 3u);
}

TEST(MemPoolTest, CommonUnitReadsOnlyInsideItsArrays) {
    MemPool pool;
    std::vector<uint16_t> data = {7, 0};
    // Each slot has two elements, so six make three slots. The second of each pair, here 1, 0 and
    // 3, decides whether the slot is in use.
    std::vector<uint16_t> sign = {0, 1, 0, 0, 0, 3};
    pool.updateCommonData(0, viewOf(data), viewOf(sign));
    const UnitCommon* unit = pool.getCommonUnit(0);
    EXPECT_FALSE(unit->isLive());
    // The unit reads the bound array in place, so this write makes it live without another update
    // call.
    data[1] = 3;
    EXPECT_TRUE(unit->isLive());
    EXPECT_EQ(unit->slotCount(), 3u);
    EXPECT_TRUE(unit->slotInUse(0));
    EXPECT_FALSE(unit->slotInUse(1));
    EXPECT_TRUE(unit->slotInUse(2));
    EXPECT_FALSE(unit->slotInUse(3)) << "a slot past signData is not in use";

    std::vector<uint16_t> shortData = {1};
    // Binding again changes the same unit object, so the pointer fetched earlier remains usable.
    pool.updateCommonData(0, viewOf(shortData), viewOf(sign));
    EXPECT_FALSE(unit->isLive()) << "data without element 1";
    pool.updateCommonData(0, SharedMemory{}, viewOf(sign));
    EXPECT_EQ(unit->data.data, nullptr) << "none unbinds";
}

TEST(NodeMemPoolTest, SameArraysBindNothingNewAndNewOnesMakeANewSet) {
    NodeMemPool pool;
    NodeUnit unit(4);
    unit.bind(pool, 0);
    // Holding the set by shared pointer keeps it alive after the unit moves on to a new one, which
    // the later checks depend on.
    const std::shared_ptr<NodeArrays> first = pool.getNodeUnit(0)->arrays;
    EXPECT_EQ(first->slotCount(), 4u);
    unit.bind(pool, 0);
    EXPECT_EQ(pool.getNodeUnit(0)->arrays, first);

    NodeUnit other(2);
    NodeArrays arrays = unit.arrays();
    // One array is replaced by a shorter one of 2 slots while the others still have 4. The set is
    // not edited in place: a new one is made, so holders of the old set keep a consistent view.
    arrays.trs = viewOf(other.trs);
    pool.updateNodeData(0, arrays);
    EXPECT_NE(pool.getNodeUnit(0)->arrays, first);
    EXPECT_EQ(pool.getNodeUnit(0)->arrays->slotCount(), 2u) << "the shortest array decides";
    EXPECT_EQ(first->trs.data, unit.trs.data()) << "the old set is untouched";

    pool.removeNodeData(0);
    EXPECT_EQ(pool.getNodeUnit(0), nullptr);
    EXPECT_EQ(NodeMemPool::getInstance(), &pool);
}

// A pool registers itself as the instance when constructed and withdraws when destroyed, so
// getInstance() has to be checked for null once no pool exists.
TEST(NodeMemPoolTest, InstanceEndsWithItsPool) {
    {
        NodeMemPool pool;
        EXPECT_EQ(NodeMemPool::getInstance(), &pool);
    }
    EXPECT_EQ(NodeMemPool::getInstance(), nullptr);
}

} // namespace
} // namespace kestrel::renderer
