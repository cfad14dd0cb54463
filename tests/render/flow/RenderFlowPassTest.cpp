// The render flow's transform passes over the shared arrays: which slots they
// touch, the flag bits they clear and set, the thresholds at which the worker
// takes half, results that are the same bit for bit with and without it, and
// trees too deep for recursion.
#include "render/flow/NodeTransforms.h"
#include "render/flow/RenderFlow.h"

#include "GuardedBytes.h"
#include "LogCapture.h"
#include "NodeForest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace kestrel::renderer {
namespace {

using treetest::NodeForest;
using treetest::NodeUnit;

// The bits a test sets when both the matrix and the opacity of a node must be computed from
// scratch.
constexpr uint32_t kDirtyAll = NodeFlag::LocalTransform | NodeFlag::Opacity;

TEST(RenderFlowPassTest, LocalPassSplitsFromFiveUnitsAndCoversEveryLiveSlot) {
    // The two sides of the threshold: four units stay on the calling thread, five are shared with
    // the worker.
    for (size_t units : {4u, 5u}) {
        SCOPED_TRACE(units);
        NodeForest forest(units, 3);
        RenderFlow flow(nullptr, nullptr, nullptr);
        for (size_t n = 0; n < forest.count(); ++n) {
            forest.setPosition(n, float(n), 0, 0);
            // ChangedThisFrame is set only to see it cleared. The pass trades LocalTransform for
            // WorldTransform, which tells the world pass that the node still needs its world
            // matrix.
            forest.flags(n) = NodeFlag::LocalTransform | NodeFlag::ChangedThisFrame;
        }
        flow.runLocalPass();
        // The counter is what proves the split, because the matrices come out the same either way.
        EXPECT_EQ(flow.parallelPassCount(), units >= 5 ? 1u : 0u);
        for (size_t n = 0; n < forest.count(); ++n) {
            EXPECT_EQ(forest.local(n)[12], float(n)) << "node " << n;
            EXPECT_EQ(forest.flags(n), NodeFlag::WorldTransform) << "node " << n;
        }
    }
}

TEST(RenderFlowPassTest, AFlowWithoutANodePoolSaysSoOnceEachTimeThePoolGoes) {
    const std::string line = "The node memory pool is gone: node transforms are not computed";
    RenderFlow flow(nullptr, nullptr, nullptr);
    LogCapture logs;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        {
            // The forest owns the pool, so the end of this block takes the pool away while the
            // flow lives on.
            NodeForest forest(1, 1);
            forest.setPosition(0, 3, 0, 0);
            forest.flags(0) = NodeFlag::LocalTransform;
            flow.runLocalPass();
            EXPECT_EQ(forest.local(0)[12], 3.0f);
            // A live pool adds no line: the count is 0 in the first round and still 1 in the
            // second. Having a pool again also rearms the message, so the loss that follows is
            // logged once more.
            EXPECT_EQ(logs.count(line), round - 1);
        }
        // The script dropped its pool: three frames, one line.
        for (int frame = 0; frame < 3; ++frame) flow.runLocalPass();
        EXPECT_EQ(logs.count(line), round);
    }
}

TEST(RenderFlowPassTest, HalvesOfTheLocalPassSplitTheUnitList) {
    NodeForest forest(5, 1);
    RenderFlow flow(nullptr, nullptr, nullptr);
    for (size_t n = 0; n < 5; ++n) {
        forest.setPosition(n, 1, 0, 0);
        forest.flags(n) = NodeFlag::LocalTransform;
    }
    // With one slot in each unit, node n is unit n. Half of five rounds down to 2, so this call
    // takes units 0 and 1 and the call with 1 takes units 2 to 4.
    flow.computeLocalMatrices(0);  // the worker's half: units 0 and 1
    for (size_t n = 0; n < 5; ++n) {
        EXPECT_EQ(forest.local(n)[12], n < 2 ? 1.0f : 0.0f) << "node " << n;
    }
    flow.computeLocalMatrices(1);
    for (size_t n = 0; n < 5; ++n) EXPECT_EQ(forest.local(n)[12], 1.0f);
}

TEST(RenderFlowPassTest, SlotsNotInUseAndUnitsNotLiveAreLeftAlone) {
    NodeForest forest(2, 2);
    RenderFlow flow(nullptr, nullptr, nullptr);
    // signData holds two entries per slot, and the second says whether the slot is in use, hence
    // index 1 * 2 + 1.
    forest.units[0]->signData[1 * 2 + 1] = 0;  // slot 1 of unit 0 not in use
    forest.units[1]->data[1] = 0;              // unit 1 holds no live slot
    for (size_t n = 0; n < 4; ++n) {
        forest.setPosition(n, 5, 0, 0);
        // WorldChanged is set as well because the pass normally clears it. Finding both bits
        // intact shows that a skipped slot is not even touched for cleanup.
        forest.flags(n) = NodeFlag::LocalTransform | NodeFlag::WorldChanged;
    }
    flow.runLocalPass();
    EXPECT_EQ(forest.local(0)[12], 5.0f);
    EXPECT_EQ(forest.flags(0), NodeFlag::WorldTransform);
    for (size_t n = 1; n < 4; ++n) {
        EXPECT_EQ(forest.local(n)[12], 0.0f) << "node " << n;
        EXPECT_EQ(forest.flags(n), NodeFlag::LocalTransform | NodeFlag::WorldChanged) << "node " << n;
    }
}

TEST(RenderFlowPassTest, LocalPassReadsNoSlotPastTheShortestArray) {
    NodeMemPool pool;
    NodeUnit unit(4);
    // TRS for two slots only, ending right before a page that may not be read.
    GuardedBytes shortTrs(2 * 40);
    std::memcpy(shortTrs.data(), unit.trs.data(), shortTrs.size());
    NodeArrays arrays = unit.arrays();
    arrays.trs = SharedMemory{shortTrs.data(), shortTrs.size(), shortTrs.data(), nullptr};
    pool.updateCommonData(0, treetest::viewOf(unit.data), treetest::viewOf(unit.signData));
    pool.updateNodeData(0, arrays);
    for (uint32_t& f : unit.dirty) f = NodeFlag::LocalTransform;
    RenderFlow flow(nullptr, nullptr, nullptr);
    flow.runLocalPass();
    EXPECT_EQ(unit.dirty[1], NodeFlag::WorldTransform);
    EXPECT_EQ(unit.dirty[2], NodeFlag::LocalTransform) << "slot 2 lies past the TRS array";
}

TEST(RenderFlowPassTest, WorldPassFollowsTheParentsChangesAndLeavesStillRootsAlone) {
    NodeForest forest(1, 3);
    RenderFlow flow(nullptr, nullptr, nullptr);
    // A chain of 0, 1, 2, each node one unit right of its parent, so the last world x is 1 + 1 + 1
    // = 3.
    forest.link(1, 0);
    forest.link(2, 1);
    for (size_t n = 0; n < 3; ++n) {
        forest.setPosition(n, 1, 0, 0);
        forest.flags(n) = kDirtyAll;
    }
    flow.runLocalPass();
    flow.runWorldPass();
    EXPECT_EQ(forest.world(2)[12], 3.0f);
    for (size_t n = 0; n < 3; ++n) {
        // Both passes have used up their request bits; what remains are the this-frame bits, which
        // last until the next local pass.
        EXPECT_EQ(forest.flags(n), NodeFlag::WorldChanged | NodeFlag::OpacityChanged) << "node " << n;
    }

    // Next frame: only the root moves; its descendants follow, bits clear.
    forest.setPosition(0, 10, 0, 0);
    // Added with |= so that last frame's bits are still there for the local pass to clear.
    forest.flags(0) |= NodeFlag::LocalTransform;
    flow.runLocalPass();
    EXPECT_EQ(forest.flags(2), 0u) << "the local pass clears the this-frame bits";
    flow.runWorldPass();
    // Nodes 1 and 2 were not marked, yet the root's move reaches them: 10 + 1 + 1 = 12. Opacity
    // did not change, so only WorldChanged is set.
    EXPECT_EQ(forest.world(2)[12], 12.0f);
    EXPECT_EQ(forest.flags(2), NodeFlag::WorldChanged);

    // A frame where nothing changes sets nothing.
    flow.runLocalPass();
    flow.runWorldPass();
    for (size_t n = 0; n < 3; ++n) EXPECT_EQ(forest.flags(n), 0u) << "node " << n;
    EXPECT_EQ(forest.world(0)[12], 10.0f);
}

TEST(RenderFlowPassTest, RealOpacityIsInheritedInSinglePrecision) {
    NodeForest forest(1, 6);
    RenderFlow flow(nullptr, nullptr, nullptr);
    const struct {
        uint8_t parent;
        uint8_t child;
        uint8_t expected;
    } cases[] = {{255, 128, 128}, {128, 255, 128}, {1, 1, 0}};
    for (size_t c = 0; c < 3; ++c) {
        // Each case takes a pair of slots, the parent at c * 2 and the child right after it, so
        // the three cases fill the six slots without affecting each other.
        forest.link(c * 2 + 1, c * 2);
        forest.unitOf(0).opacity[c * 2] = cases[c].parent;
        forest.unitOf(0).opacity[c * 2 + 1] = cases[c].child;
        forest.flags(c * 2) = forest.flags(c * 2 + 1) = NodeFlag::Opacity;
    }
    flow.runWorldPass();
    for (size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(forest.proxy(c * 2 + 1)->getRealOpacity(), cases[c].expected) << "case " << c;
    }
    EXPECT_EQ(inheritedOpacity(128, 255), 128);
}

TEST(RenderFlowPassTest, LevelOfFiveHundredEntriesSplitsAndFourHundredNinetyNineDoesNot) {
    for (size_t roots : {499u, 500u}) {
        SCOPED_TRACE(roots);
        NodeForest forest(1, roots);
        RenderFlow flow(nullptr, nullptr, nullptr);
        // Every node is a root, so level 0 holds them all and its size alone decides about the
        // split.
        ASSERT_EQ(flow.levelSize(0), roots);
        flow.runWorldPass();
        EXPECT_EQ(flow.parallelPassCount(), roots >= 500 ? 1u : 0u);
    }
}

// Transforms of a random forest, computed in full, with or without the worker.
std::vector<float> transformsOf(bool worker) {
    // 8 units with 400 slots give 3200 nodes. Eight units are enough for the local pass to be
    // shared.
    NodeForest forest(8, 400);
    RenderFlow flow(nullptr, nullptr, nullptr);
    flow.setWorkerEnabled(worker);
    // The fixed seed makes both calls build the same forest; otherwise comparing their results
    // would mean nothing.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> spread(-3, 3);
    for (size_t n = 1; n < forest.count(); ++n) {
        // Nodes 1 to 599 hang from node 0, which puts at least 599 entries in level 1, above the
        // 500 that split a level. Later nodes pick a parent from 0 to n / 2, such as 0 to 300 for
        // node 600. The parent's number is always lower, so no cycle can form.
        forest.link(n, n < 600 ? 0 : random() % (n / 2 + 1));
    }
    for (size_t n = 0; n < forest.count(); ++n) {
        NodeUnit& unit = forest.unitOf(n);
        const size_t s = forest.slotOf(n);
        unit.setPosition(s, spread(random), spread(random), spread(random));
        const float angle = spread(random);
        // A quaternion for a turn by angle about z, which is why half the angle is used.
        unit.setRotation(s, 0, 0, std::sin(angle / 2), std::cos(angle / 2));
        // Keeps the x scale between about 0.7 and 1.3, so no matrix collapses or flips.
        unit.setScale(s, 1 + spread(random) / 10, 1, 1);
        unit.skew[s * 2] = n % 7 == 0 ? 5.0f : 0.0f;
        forest.flags(n) = kDirtyAll;
    }
    flow.runLocalPass();
    flow.runWorldPass();
    // Guards the comparison: if the worker had not taken part, both runs would match trivially.
    EXPECT_EQ(flow.parallelPassCount() > 0, worker);
    std::vector<float> all;
    for (size_t n = 0; n < forest.count(); ++n) {
        // Each node adds 17 floats, its 16 matrix elements and its real opacity.
        all.insert(all.end(), forest.world(n), forest.world(n) + 16);
        all.push_back(float(forest.proxy(n)->getRealOpacity()));
    }
    return all;
}

TEST(RenderFlowPassTest, WorkerAndMainThreadAloneGiveTheSameBits) {
    const std::vector<float> withWorker = transformsOf(true);
    const std::vector<float> alone = transformsOf(false);
    ASSERT_EQ(withWorker.size(), alone.size());
    // Compares bytes, not float values, so even 0 against -0 counts as a difference.
    EXPECT_EQ(std::memcmp(withWorker.data(), alone.data(), alone.size() * sizeof(float)), 0);
}

TEST(RenderFlowPassTest, SkewIsPartOfTheLocalMatrix) {
    NodeForest forest(1, 2);
    RenderFlow flow(nullptr, nullptr, nullptr);
    forest.unitOf(0).skew[0] = 10;        // node 0: 10 degrees on x
    forest.unitOf(0).skew[2] = 0.0000005f;  // node 1: too little to count
    flow.runLocalPass();
    // Skew on x lands in element 4 as a tangent: tan(10 degrees) is about 0.176. No dirty bit was
    // set for the node, so the skew alone has to trigger the computation.
    EXPECT_NEAR(forest.local(0)[4], std::tan(10 * 0.017453292f), 1e-7);
    EXPECT_EQ(forest.local(0)[0], 1.0f);
    EXPECT_EQ(forest.local(1)[4], 0.0f);
    EXPECT_EQ(forest.flags(1), 0u) << "no skew, no dirty bit: nothing computed";
}

TEST(RenderFlowPassTest, ChildOfADestroyedParentBecomesARoot) {
    NodeForest forest(1, 1);
    RenderFlow flow(nullptr, nullptr, nullptr);
    NodeUnit& unit = forest.unitOf(0);
    NodeUnit other(1);
    other.bind(forest.pool, 1);
    // Made by hand in a second unit, so that the test decides when the parent goes while the
    // forest keeps the child.
    auto* parent = new NodeProxy(1, 0, "p", "parent");
    other.setParent(0, -1, -1);
    unit.setParent(0, 1, 0);
    // The proxy takes its parent from the array, so unit 1, slot 0 must be written first.
    forest.proxy(0)->notifyUpdateParent();
    ASSERT_EQ(forest.proxy(0)->getParent(), parent);
    ASSERT_EQ(flow.levelSize(1), 1u);

    parent->destroyImmediately();
    parent->dropReference();  // its script object is collected
    EXPECT_EQ(forest.proxy(0)->getParent(), nullptr);
    // The entry stays in level 1 even though the node now has no parent; the world pass must then
    // treat it as a root, and its world x is its own 7.
    EXPECT_EQ(flow.levelSize(1), 1u) << "its entry is made again, without the parent";
    forest.setPosition(0, 7, 0, 0);
    forest.flags(0) = kDirtyAll;
    flow.runLocalPass();
    flow.runWorldPass();  // would read the freed parent if its entry were left
    EXPECT_EQ(forest.world(0)[12], 7.0f);
}

TEST(RenderFlowPassTest, ProxiesLinkedBeforeTheFlowExistedGetTheirEntries) {
    NodeForest forest(1, 2);
    // Linked before the flow is made, so no notification can reach the flow and it has to collect
    // the existing proxies itself.
    forest.link(1, 0);
    RenderFlow flow(nullptr, nullptr, nullptr);
    EXPECT_EQ(flow.levelSize(0), 1u);
    EXPECT_EQ(flow.levelSize(1), 1u);
}

TEST(RenderFlowPassTest, DeepChainLinksComputesTraversesAndEndsWithoutRecursion) {
    // Deep enough that one stack frame for each level would risk exhausting the stack in linking,
    // computing or traversing.
    constexpr size_t depth = 100000;
    NodeForest forest(1, depth);
    RenderFlow flow(nullptr, nullptr, nullptr);
    for (size_t n = 1; n < depth; ++n) {
        forest.link(n, n - 1);
        forest.setPosition(n, 1, 0, 0);
        forest.flags(n) = kDirtyAll;
    }
    EXPECT_EQ(forest.proxy(depth - 1)->getLevel(), int32_t(depth - 1));
    flow.runLocalPass();
    flow.runWorldPass();
    // The root stays at 0 and each of the other 99999 nodes adds 1. A float holds every whole
    // number in that range exactly, so an exact comparison is fine.
    EXPECT_EQ(forest.world(depth - 1)[12], float(depth - 1));
    flow.render(forest.proxy(0), 0);
    // Render order counts visited nodes from 0 at the root, so in a single chain it equals the
    // depth.
    EXPECT_EQ(forest.proxy(depth - 1)->getRenderOrder(), int32_t(depth - 1));
    forest.proxy(0)->traverseVisit(flow.getBatcher(), nullptr);
}

} // namespace
} // namespace kestrel::renderer

namespace kestrel::renderer {
namespace {

TEST(RenderFlowPassTest, DeepChainHeldOnlyByItsParentsEndsWithoutRecursion) {
    constexpr size_t depth = 200000;
    NodeMemPool pool;
    // Built without the forest helper, because nothing but the parent may hold a node in this
    // test.
    treetest::NodeUnit unit(depth);
    unit.bind(pool, 0);
    RenderFlow flow(nullptr, nullptr, nullptr);
    NodeProxy* root = new NodeProxy(0, 0, "root", "root");
    for (size_t n = 1; n < depth; ++n) {
        auto* node = new NodeProxy(0, uint32_t(n), "n", "n");
        unit.setParent(n, 0, int32_t(n - 1));
        // Must come before dropReference: until it is linked, the node has no other holder and
        // would be destroyed at once.
        node->notifyUpdateParent();
        node->dropReference();  // held by its parent only
    }
    EXPECT_EQ(flow.levelCount(), depth);
    root->dropReference();  // the whole chain goes, one destructor at a time
    EXPECT_EQ(pool.findProxy(0, uint32_t(depth - 1)), nullptr);
    // A node has to take its level entry with it; one left behind would point at a destroyed
    // proxy.
    for (size_t level = 0; level < depth; ++level) {
        ASSERT_EQ(flow.levelSize(level), 0u) << "level " << level;
    }
}

} // namespace
} // namespace kestrel::renderer

namespace kestrel::renderer {
namespace {

// Two proxies made over one slot (a node pool that hands a slot out twice)
// share the slot's arrays but keep entries of their own: whichever goes
// first, the world pass serves the one that stays and never the one gone.
TEST(RenderFlowPassTest, TwoProxiesOnOneSlotKeepTheirOwnLevelEntries) {
    for (const bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst ? "first made goes first" : "second made goes first");
        NodeMemPool pool;
        treetest::NodeUnit unit(1);
        unit.bind(pool, 0);
        RenderFlow flow(nullptr, nullptr, nullptr);
        NodeProxy* first = new NodeProxy(0, 0, "first", "node");
        NodeProxy* second = new NodeProxy(0, 0, "second", "node");
        first->notifyUpdateParent();  // roots, as script links them
        second->notifyUpdateParent();
        // Two entries although there is one slot: entries belong to proxies. If they were looked
        // up by slot, removing one proxy could take the other's entry.
        ASSERT_EQ(flow.levelSize(0), 2u);
        NodeProxy* gone = firstGoesFirst ? first : second;
        NodeProxy* staying = firstGoesFirst ? second : first;
        gone->dropReference();
        EXPECT_EQ(flow.levelSize(0), 1u);
        unit.opacity[0] = 40;
        unit.dirty[0] = NodeFlag::Opacity;
        flow.runWorldPass();
        // The survivor is a root, so its real opacity is simply the slot's own 40.
        EXPECT_EQ(staying->getRealOpacity(), 40);
        staying->dropReference();
        EXPECT_EQ(flow.levelSize(0), 0u);
    }
}

} // namespace
} // namespace kestrel::renderer
