// The traversals over node proxies: order, z-order sorting, what stops a
// subtree, the render bit and the assembler's opacity bit, post-render, the
// visit traversal's transforms, and the assembler flag of the slot.
#include "render/assembler/AssemblerSprite.h"
#include "render/flow/RenderFlow.h"
#include "render/tree/NodeProxy.h"

#include "NodeForest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kestrel::renderer {
namespace {

using treetest::NodeForest;

// Writes "<name>" when it renders and "/<name>" after its children.
class RecordingAssembler : public AssemblerBase {
public:
    // The log is held by reference, so the assemblers of all nodes write into one common sequence.
    explicit RecordingAssembler(std::vector<std::string>& log) : log(log) {}
    void handleRender(NodeProxy* node, ModelBatcher*, Scene*) override { log.push_back(node->getName()); }
    void handlePostRender(NodeProxy* node, ModelBatcher*, Scene*) override { log.push_back("/" + node->getName()); }
    std::vector<std::string>& log;
};

class TraversalTest : public ::testing::Test {
protected:
    // A root with children; every node renders and post-renders.
    void build(size_t children) {
        // One memory unit holds all the nodes, with the root in slot 0 and child n in slot n.
        forest = std::make_unique<NodeForest>(1, children + 1);
        for (size_t n = 0; n < forest->count(); ++n) {
            forest->proxy(n)->setName(n == 0 ? "root" : "c" + std::to_string(n));
            auto* assembler = new RecordingAssembler(log);
            forest->proxy(n)->setAssembler(assembler);
            // The proxy holds the assembler from here on.
            assembler->dropReference();
            // This overwrites the whole flag word, so a test that needs further bits, such as
            // LocalTransform, must add them after build().
            forest->flags(n) = NodeFlag::Render | NodeFlag::PostRender;
            if (n > 0) forest->link(n, 0);
        }
    }
    std::unique_ptr<NodeForest> forest;
    std::vector<std::string> log;
};

TEST_F(TraversalTest, RenderVisitsEachNodeThenItsChildrenThenItsPostRender) {
    build(2);
    // Render order comes from a counter shared by all proxies, so it is reset to make the numbers
    // predictable: root 0, c1 1, c2 2.
    NodeProxy::resetVisitCounter();
    forest->proxy(0)->traverseRender(nullptr, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"root", "c1", "/c1", "c2", "/c2", "/root"}));
    EXPECT_EQ(forest->proxy(2)->getRenderOrder(), 2);
}

TEST_F(TraversalTest, ChildrenSortByZOrderOnlyWhenAskedAndKeepTheOrderOfEqualOnes) {
    build(4);
    const int32_t z[] = {3, 1, 1, -2};
    // c1 to c4 get z-orders 3, 1, 1 and -2. Writing them does not set the reorder bit, so the
    // first traversal still follows insertion order.
    for (size_t n = 1; n <= 4; ++n) forest->unitOf(n).zOrder[n] = z[n - 1];
    forest->proxy(0)->traverseRender(nullptr, nullptr);
    EXPECT_EQ(log[1], "c1") << "no reorder bit: insertion order";

    log.clear();
    forest->flags(0) |= NodeFlag::ReorderChildren;
    forest->proxy(0)->traverseRender(nullptr, nullptr);
    std::vector<std::string> drawn;
    for (const std::string& entry : log) {
        // Keeps the render entries of the children; "root" and the post-render entries, which
        // begin with a slash, are left out.
        if (entry[0] == 'c') drawn.push_back(entry);
    }
    EXPECT_EQ(drawn, (std::vector<std::string>{"c4", "c2", "c3", "c1"}));
    // The traversal clears the bit after sorting, so children are not sorted again until someone
    // asks.
    EXPECT_EQ(forest->flags(0) & NodeFlag::ReorderChildren, 0u);
}

TEST_F(TraversalTest, InvisibleOrTransparentSubtreesAreStampedButNotDrawn) {
    build(2);
    forest->link(2, 1);  // c2 under c1
    // c1 is stamped with order 1 but not drawn, and c2 below it is skipped along with it.
    forest->proxy(1)->disableVisit();
    NodeProxy::resetVisitCounter();
    forest->proxy(0)->traverseRender(nullptr, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"root", "/root"}));
    EXPECT_EQ(forest->proxy(1)->getRenderOrder(), 1);

    log.clear();
    forest->proxy(1)->enableVisit(true);
    forest->unitOf(0).opacity[1] = 0;
    // The opacity bit makes the visit work out the real opacity from the new value. The zero is
    // then what stops c1 and its child.
    forest->flags(1) |= NodeFlag::Opacity;
    forest->proxy(0)->traverseVisit(nullptr, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"root", "/root"})) << "real opacity 0 stops the subtree";
}

TEST_F(TraversalTest, TogglingTheRenderBitMarksTheAssemblersOpacityOncePerChange) {
    build(0);
    std::vector<uint32_t> dirty = {0};
    auto* assembler = forest->proxy(0)->getAssembler();
    // The assembler shares this one-word array, so what the traversal marks can be read directly
    // from it.
    assembler->setDirty(treetest::viewOf(dirty));
    forest->proxy(0)->traverseRender(nullptr, nullptr);
    EXPECT_EQ(dirty[0], AssemblerDirty::Opacity) << "the bit went from off to on";
    // The mark stays until someone clears it. It is reset by hand so that the second traversal can
    // show that an unchanged render bit marks nothing.
    dirty[0] = 0;
    forest->proxy(0)->traverseRender(nullptr, nullptr);
    EXPECT_EQ(dirty[0], 0u);
    forest->flags(0) &= ~NodeFlag::Render;
    forest->proxy(0)->traverseRender(nullptr, nullptr);
    EXPECT_EQ(dirty[0], AssemblerDirty::Opacity);
}

TEST_F(TraversalTest, VisitComputesTransformsOnTheWayDown) {
    build(1);
    forest->setPosition(0, 5, 0, 0);
    forest->setPosition(1, 1, 2, 0);
    forest->flags(0) |= NodeFlag::LocalTransform;
    forest->flags(1) |= NodeFlag::LocalTransform;
    // The child's own choice is set to render, which would not compute transforms. The visit from
    // the root ignores that choice and goes on visiting.
    forest->proxy(1)->switchTraverseToRender();
    forest->proxy(0)->traverseVisit(nullptr, nullptr);
    // Elements 12 and 13 are the x and y translation of a column-major matrix: x is 5 from the
    // root plus 1 from the child, y is 0 plus 2.
    EXPECT_EQ(forest->world(1)[12], 6.0f) << "a visit reaches children whatever their own traversal";
    EXPECT_EQ(forest->world(1)[13], 2.0f);
    EXPECT_NE(forest->flags(1) & NodeFlag::WorldChanged, 0u);
}

TEST_F(TraversalTest, EachChildMayChooseItsTraversalUnderARender) {
    build(1);
    forest->setPosition(1, 3, 0, 0);
    forest->flags(1) |= NodeFlag::LocalTransform;
    // Under a render each child runs the traversal it has chosen. The root computes no transforms,
    // but this child does, so its x becomes 3.
    forest->proxy(1)->switchTraverseToVisit();
    forest->proxy(0)->traverseRender(nullptr, nullptr);
    EXPECT_EQ(forest->world(1)[12], 3.0f);
}

TEST_F(TraversalTest, SkewShowsInTheLocalMatrixAndTinySkewDoesNot) {
    build(1);
    // Skew is in degrees, and 0.017453292 converts it to radians: the tangent of 10 degrees, about
    // 0.176, lands in element 4.
    forest->unitOf(0).skew[0] = 10;
    forest->proxy(0)->refreshLocalMatrix();
    EXPECT_NEAR(forest->local(0)[4], std::tan(10 * 0.017453292f), 1e-7);
    // Each slot has two skew values, so index 2 is the first one of slot 1. A skew this small
    // counts as none, and the element must be exactly 0.
    forest->unitOf(0).skew[2] = 0.0000005f;
    forest->proxy(1)->refreshLocalMatrix();
    EXPECT_EQ(forest->local(1)[4], 0.0f);
}

TEST_F(TraversalTest, SpriteAssemblerSetsTheSlotsAssemblerBit) {
    build(0);
    auto* sprite = new SimpleSprite2D();
    // The bit in the node's flags follows the kind of assembler: set for a sprite, cleared when
    // another kind replaces it or when the assembler is removed.
    forest->proxy(0)->setAssembler(sprite);
    EXPECT_NE(forest->flags(0) & NodeFlag::SpriteAssembler, 0u);
    auto* plain = new RecordingAssembler(log);
    forest->proxy(0)->setAssembler(plain);
    EXPECT_EQ(forest->flags(0) & NodeFlag::SpriteAssembler, 0u);
    // The sprite can be used again because the test still holds its own reference from creation,
    // which is dropped at the end.
    forest->proxy(0)->setAssembler(sprite);
    forest->proxy(0)->clearAssembler();
    EXPECT_EQ(forest->flags(0) & NodeFlag::SpriteAssembler, 0u);
    EXPECT_EQ(forest->proxy(0)->getAssembler(), nullptr);
    sprite->dropReference();
    plain->dropReference();
}

TEST_F(TraversalTest, UnchangedParentKeepsTheLevelsAndDetachingMakesARoot) {
    build(1);
    RenderFlow flow(nullptr, nullptr, nullptr);
    ASSERT_EQ(flow.levelSize(1), 1u);
    // The parent has not changed, so the node must not be listed a second time on its level.
    forest->proxy(1)->notifyUpdateParent();
    EXPECT_EQ(flow.levelSize(1), 1u);
    // Passing -1 for the parent's unit and index means no parent. The array alone changes nothing
    // in the levels; the notification after it moves the node to level 0, where the root already
    // is, making two.
    forest->unitOf(1).setParent(1, -1, -1);
    forest->proxy(1)->notifyUpdateParent();
    EXPECT_EQ(forest->proxy(1)->getLevel(), 0);
    EXPECT_EQ(flow.levelSize(0), 2u);
    EXPECT_EQ(flow.levelSize(1), 0u);
}

TEST_F(TraversalTest, DestroyedProxyIsInvalidAtLevelMinusOne) {
    build(1);
    // The proxy object remains and can still be asked for its state, but it has lost its level and
    // its assembler, and the root's traversal no longer reaches it.
    forest->proxy(1)->destroyImmediately();
    EXPECT_FALSE(forest->proxy(1)->isValid());
    EXPECT_EQ(forest->proxy(1)->getLevel(), -1);
    EXPECT_EQ(forest->proxy(1)->getAssembler(), nullptr);
    forest->proxy(0)->traverseRender(nullptr, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"root", "/root"}));
}

} // namespace
} // namespace kestrel::renderer
