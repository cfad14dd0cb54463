// Node proxies over their slots: construction checks, parents found through
// the pool's native table, cycles refused, world queries from the TRS chain,
// and memory kept alive while a proxy uses it.
#include "render/tree/NodeProxy.h"

#include "LogCapture.h"
#include "NodeUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace kestrel::renderer {
namespace {

using treetest::NodeUnit;

// Checks NodeProxy against a NodeMemPool whose arrays come from a NodeUnit in the test. Every test
// hands the unit's arrays to the pool first, because a proxy looks up its slot while it is
// constructed. The test then changes slot memory directly or calls the proxy's tree methods, and
// reads the outcome through the proxy, the pool's table or the arrays. Proxies made with new are
// given up through dropReference, which also takes them out of the table.
TEST(NodeProxyTreeTest, ProxyTakesItsSlotAndRefusesOneOutsideTheArrays) {
    NodeMemPool pool;
    NodeUnit unit(2);
    unit.bind(pool, 0);
    unit.dirty[1] = NodeFlag::SpriteAssembler | NodeFlag::LocalTransform;
    unit.setParent(1, 3, 4);
    auto* proxy = new NodeProxy(0, 1, "id", "name");
    EXPECT_TRUE(proxy->isValid());
    // Construction keeps the LocalTransform bit that was set before it and clears SpriteAssembler.
    EXPECT_EQ(unit.dirty[1], NodeFlag::LocalTransform);
    // The parent array has two entries per slot, unit then index, so slot 1 owns entries 2 and 3.
    // The 3 and 4 written earlier are replaced by -1, which means no parent.
    EXPECT_EQ(unit.parent[2], -1);
    EXPECT_EQ(unit.parent[3], -1);
    EXPECT_EQ(unit.node[1], uint64_t(reinterpret_cast<uintptr_t>(proxy)));
    EXPECT_EQ(pool.findProxy(0, 1), proxy);

    LogCapture logs;
    // The unit has slots 0 and 1, so index 2 is the first one past the end; unit 7 was never bound
    // to the pool.
    NodeProxy outside(0, 2, "x", "x");
    NodeProxy unbound(7, 0, "y", "y");
    EXPECT_FALSE(outside.isValid());
    EXPECT_FALSE(unbound.isValid());
    EXPECT_EQ(logs.count("has no slot"), 2) << logs.text();
    EXPECT_TRUE(outside.getLocalMatrix().isIdentity());

    proxy->dropReference();
    EXPECT_EQ(pool.findProxy(0, 1), nullptr);
}

TEST(NodeProxyTreeTest, ParentIsFoundByUnitAndIndexNeverByTheAddressInScriptMemory) {
    NodeMemPool pool;
    NodeUnit unit(3);
    unit.bind(pool, 0);
    auto* parent = new NodeProxy(0, 0, "p", "parent");
    auto* child = new NodeProxy(0, 1, "c", "child");
    unit.node[0] = 0xDEADBEEF;  // script memory may hold anything
    unit.setParent(1, 0, 0);
    // setParent writes only the arrays; the proxy takes up the new parent when it is notified.
    child->notifyUpdateParent();
    EXPECT_EQ(child->getParent(), parent);
    EXPECT_EQ(child->getLevel(), 1);
    EXPECT_EQ(parent->findChildByName("child"), child);
    EXPECT_EQ(parent->findChildByID("c"), child);

    unit.setParent(1, 0, 2);  // a slot without a proxy
    child->notifyUpdateParent();
    EXPECT_EQ(child->getParent(), nullptr);
    unit.setParent(1, 9, 9);
    child->notifyUpdateParent();
    EXPECT_EQ(child->getParent(), nullptr);

    // Attached again first, so that the -1 pair has a real parent to remove.
    unit.setParent(1, 0, 0);
    child->notifyUpdateParent();
    unit.setParent(1, -1, -1);
    child->notifyUpdateParent();
    EXPECT_EQ(child->getParent(), nullptr);
    EXPECT_EQ(child->getLevel(), 0);
    parent->dropReference();
    child->dropReference();
}

TEST(NodeProxyTreeTest, AttachRefusesCyclesAndSecondParents) {
    NodeMemPool pool;
    NodeUnit unit(3);
    unit.bind(pool, 0);
    auto* a = new NodeProxy(0, 0, "a", "a");
    auto* b = new NodeProxy(0, 1, "b", "b");
    auto* c = new NodeProxy(0, 2, "c", "c");
    a->attachChild(b);
    b->attachChild(c);
    // With a above b above c, putting a under c would close a loop.
    c->attachChild(a);
    EXPECT_EQ(a->getParent(), nullptr) << "a descendant cannot become the parent";
    a->attachChild(c);
    EXPECT_EQ(c->getParent(), b) << "a node with a parent is refused";
    a->attachChild(a);
    a->attachChild(nullptr);
    EXPECT_EQ(a->getChildren().size(), 1u);
    for (NodeProxy* p : {a, b, c}) p->dropReference();
}

TEST(NodeProxyTreeTest, WorldQueriesFollowTheTrsOfTheChain) {
    NodeMemPool pool;
    NodeUnit unit(2);
    unit.bind(pool, 0);
    auto* parent = new NodeProxy(0, 0, "p", "p");
    auto* child = new NodeProxy(0, 1, "c", "c");
    parent->attachChild(child);
    const float s = std::sqrt(0.5f);
    unit.setPosition(0, 10, 0, 0);
    // A quarter turn is the quaternion (0, 0, sin 45°, cos 45°), and both values are the square
    // root of 0.5.
    unit.setRotation(0, 0, 0, s, s);  // 90 degrees about z
    unit.setScale(0, 2, 2, 2);
    unit.setPosition(1, 1, 0, 0);
    Vec3 position;
    // The child's (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2, 0) and moved to (10, 2, 0).
    child->getWorldPosition(position);
    EXPECT_NEAR(position.x, 10, 1e-5);
    EXPECT_NEAR(position.y, 2, 1e-5);
    Quat4 rotation;
    child->getWorldRotation(rotation);
    EXPECT_NEAR(rotation.z, s, 1e-6);
    Mat4 rt;
    child->getWorldRT(rt);
    EXPECT_NEAR(rt.m[12], 10, 1e-5);
    EXPECT_NEAR(rt.m[0], 0, 1e-6) << "no scale, rotated a quarter turn";
    EXPECT_NEAR(rt.m[1], 1, 1e-6);
    parent->dropReference();
    child->dropReference();
}

TEST(NodeProxyTreeTest, ProxyKeepsItsArraysAliveWhenScriptBindsNewOnes) {
    NodeMemPool pool;
    auto unit = std::make_unique<NodeUnit>(1);
    auto keeper = std::make_shared<int>(0);
    std::weak_ptr<int> watch = keeper;
    NodeArrays arrays = unit->arrays();
    arrays.trs.keeper = keeper;  // as the binding holds the script array
    keeper.reset();
    pool.updateCommonData(0, treetest::viewOf(unit->data), treetest::viewOf(unit->signData));
    pool.updateNodeData(0, arrays);
    // The local copy shares the keeper too; unless it is emptied, the last check could not see the
    // keeper expire.
    arrays = NodeArrays{};
    auto* proxy = new NodeProxy(0, 0, "n", "n");

    NodeUnit replacement(1);
    replacement.bind(pool, 0);  // script re-binds the unit with new arrays
    EXPECT_FALSE(watch.expired()) << "the proxy still uses the old arrays";
    // The old unit still owns this storage, so reading 4 back proves that the proxy did not move
    // to the replacement.
    unit->setPosition(0, 4, 5, 6);
    Vec3 position;
    proxy->getPosition(position);
    EXPECT_EQ(position.x, 4);
    proxy->dropReference();
    EXPECT_TRUE(watch.expired());
}

TEST(NodeProxyTreeTest, DestroyImmediatelyDetachesAndForgetsTheSlot) {
    NodeMemPool pool;
    NodeUnit unit(2);
    unit.bind(pool, 0);
    auto* parent = new NodeProxy(0, 0, "p", "p");
    auto* child = new NodeProxy(0, 1, "c", "c");
    parent->attachChild(child);
    child->destroyImmediately();
    EXPECT_FALSE(child->isValid());
    // Level -1 tells a destroyed node from a root, whose level is 0.
    EXPECT_EQ(child->getLevel(), -1);
    EXPECT_TRUE(parent->getChildren().empty());
    EXPECT_EQ(pool.findProxy(0, 1), nullptr);
    parent->dropReference();
    // Destroying does not use up the creator's reference, so it is still dropped here.
    child->dropReference();
}

} // namespace
} // namespace kestrel::renderer
