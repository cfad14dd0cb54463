// A skeleton that lets go of its node (deleted, or bound to another node or to
// none) leaves that node's custom assembler without live inputs: its segments
// were ranges of the shared mesh buffers, which other skeletons fill from then
// on. Live and cached skeletons alike; a node bound again draws at the next update.
#include "SkeletonRenderFixture.h"

#include "spine-integration/SkeletonCacheAnimation.h"

namespace spinetest {
namespace {

using kestrel::renderer::CustomAssembler;

const char* const kUuid = "handmade-release";

class NodeReleaseTest : public SkeletonRenderTest {
protected:
    void SetUp() override {
        SkeletonRenderTest::SetUp();
        if (HasFatalFailure()) return;
        // One more skeleton node to move to (the old scene goes first: it
        // takes the manager and the page textures with it).
        scene.reset();
        scene = std::make_unique<SkeletonScene>(1);
        scene->installTextureLoader();
        storeHandmade(kUuid);
    }
    void TearDown() override {
        if (player) player->dropReference();
        player = nullptr;
        if (animation) animation->dropReference();
        animation = nullptr;
        spine::SkeletonCacheMgr::destroyInstance();
        spine::SkeletonDataMgr::getInstance()->releaseSkeletonData(kUuid);
        SkeletonRenderTest::TearDown();
    }

    spine::SkeletonAnimation* live() {
        animation = new spine::SkeletonAnimation();
        animation->initWithUUID(kUuid);
        animation->bindNodeProxy(scene->node(1));
        animation->setEffect(scene->effect);
        return animation;
    }
    spine::SkeletonCacheAnimation* cached() {
        player = new spine::SkeletonCacheAnimation(kUuid, false);
        player->bindNodeProxy(scene->node(1));
        player->setEffect(scene->effect);
        player->setAnimation("move", true);
        return player;
    }

    CustomAssembler* first() const { return scene->assembler; }
    CustomAssembler* second() const {
        return dynamic_cast<CustomAssembler*>(scene->extraSkeletonNode(0)->getAssembler());
    }

    // Draws once into the skeleton node, deletes the skeleton, and checks the node.
    template <typename Skeleton>
    void expectDeletingEmptiesTheNode(Skeleton*& skeleton) {
        scene->frame();
        ASSERT_EQ(first()->countIAs(), 3u) << logs->text();
        skeleton->dropReference();
        skeleton = nullptr;
        EXPECT_EQ(first()->countIAs(), 0u) << "the deleted skeleton's segments stay on its node";
        scene->frame();
        EXPECT_EQ(first()->countIAs(), 0u);
    }

    // Draws once, moves to the extra node, to none, and back.
    template <typename Skeleton>
    void expectRebindingMovesTheSegments(Skeleton* skeleton) {
        ASSERT_NE(second(), nullptr);
        scene->frame();
        ASSERT_EQ(first()->countIAs(), 3u) << logs->text();

        skeleton->bindNodeProxy(scene->extraSkeletonNode(0));
        EXPECT_EQ(first()->countIAs(), 0u) << "the node left behind keeps the old segments";
        EXPECT_EQ(second()->countIAs(), 0u) << "the new node is filled by the next update";
        scene->frame();
        EXPECT_EQ(first()->countIAs(), 0u);
        EXPECT_EQ(second()->countIAs(), 3u);

        skeleton->bindNodeProxy(scene->extraSkeletonNode(0));
        EXPECT_EQ(second()->countIAs(), 3u) << "binding the node it has changes nothing";
        skeleton->bindNodeProxy(nullptr);
        EXPECT_EQ(second()->countIAs(), 0u);
        scene->frame();
        EXPECT_EQ(second()->countIAs(), 0u);

        skeleton->bindNodeProxy(scene->node(1));
        scene->frame();
        EXPECT_EQ(first()->countIAs(), 3u) << "bound again, it draws at the next update";
        EXPECT_EQ(second()->countIAs(), 0u);
    }

    spine::SkeletonCacheAnimation* player = nullptr;
};

TEST_F(NodeReleaseTest, ADeletedLiveSkeletonLeavesItsNodeEmpty) {
    live();
    expectDeletingEmptiesTheNode(animation);
}

TEST_F(NodeReleaseTest, ADeletedCachedSkeletonLeavesItsNodeEmpty) {
    cached();
    expectDeletingEmptiesTheNode(player);
}

TEST_F(NodeReleaseTest, ALiveSkeletonBoundElsewhereEmptiesTheNodeItLeaves) {
    expectRebindingMovesTheSegments(live());
}

TEST_F(NodeReleaseTest, ACachedSkeletonBoundElsewhereEmptiesTheNodeItLeaves) {
    expectRebindingMovesTheSegments(cached());
}

} // namespace
} // namespace spinetest
