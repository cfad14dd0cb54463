// Cached skeleton mode drawn through the render flow: the same pixels as the
// live skeleton frame for frame, the recording's frames, colour runs and
// segments, recordings finished before others start, and the shared budget.
#include "SkeletonRenderFixture.h"

#include "core/Log.h"

#include "spine-integration/AttachUtil.h"
#include "spine-integration/SkeletonCacheAnimation.h"

namespace spinetest {
namespace {

class CachedAnimationTest : public SkeletonRenderTest {
protected:
    void TearDown() override {
        if (player) player->dropReference();
        player = nullptr;
        spine::SkeletonCacheMgr::destroyInstance();
        spine::SkeletonCache::setMemoryLimit(size_t(256) << 20);
        SkeletonRenderTest::TearDown();
    }
    spine::SkeletonCacheAnimation* cachedPlayer(const std::string& uuid) {
        player = new spine::SkeletonCacheAnimation(uuid, false);
        player->bindNodeProxy(scene->node(1));
        player->setEffect(scene->effect);
        return player;
    }
    spine::SkeletonCacheAnimation* player = nullptr;
};

TEST_F(CachedAnimationTest, CachedModeDrawsTheLivePixelsFrameForFrame) {
    storeCoin("coin-pixels");
    animation = new spine::SkeletonAnimation();
    animation->initWithUUID("coin-pixels");
    animation->bindNodeProxy(scene->node(1));
    animation->setEffect(scene->effect);
    animation->setAnimation(0, "animation", true);
    std::vector<std::vector<uint8_t>> live;
    for (int i = 0; i < 24; ++i) {
        scene->frame();
        live.push_back(SkeletonScene::readSquare(700));
    }
    animation->dropReference();
    animation = nullptr;

    cachedPlayer("coin-pixels")->setAnimation("animation", true);
    size_t lit = 0;
    for (int i = 0; i < 24; ++i) {
        scene->frame();
        const std::vector<uint8_t> cached = SkeletonScene::readSquare(700);
        ASSERT_EQ(cached, live[size_t(i)]) << "frame " << i;
        for (size_t p = 0; p < cached.size(); p += 4) lit += cached[p] != 0 ? 1 : 0;
    }
    EXPECT_GT(lit, 24u * 1000) << "the coin is drawn";
    spine::SkeletonDataMgr::getInstance()->releaseSkeletonData("coin-pixels");
}

TEST_F(CachedAnimationTest, RecordingHoldsFramesSegmentsAndColourRuns) {
    storeHandmade("handmade-cache");
    auto* cache = new spine::SkeletonCache();
    cache->initWithUUID("handmade-cache");
    spine::SkeletonCache::CachedAnimation* move = cache->acquireCachedAnimation("move");
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(cache->acquireCachedAnimation("no such animation"), nullptr);

    cache->cacheToFrame("move", 10);
    EXPECT_EQ(move->getFrameCount(), 11u) << "frames 0 to 10";
    EXPECT_FALSE(move->isComplete);
    const spine::SkeletonCache::CachedFrame* frame = move->getFrame(10);
    ASSERT_NE(frame, nullptr);
    // red | green (additive) | blue + white on one page: white's own colour is a second run in that segment.
    ASSERT_EQ(frame->segments.size(), 3u);
    EXPECT_EQ(frame->segments[2]->indexCount, 12);
    EXPECT_EQ(frame->segments[2]->vertexFloatCount, 8 * 6);
    ASSERT_EQ(frame->colors.size(), 4u);
    EXPECT_EQ(frame->colors[2]->light, kestrel::Color4F(0, 0, 255, 255));
    EXPECT_EQ(frame->colors[3]->light, kestrel::Color4F(255, 255, 255, 255));
    EXPECT_EQ(frame->colors[2]->endOffset, 12u * 6);
    EXPECT_EQ(frame->colors[3]->endOffset, 16u * 6);
    EXPECT_EQ(frame->bones.size(), 2u);
    EXPECT_NEAR(frame->bones[1]->m[12], 200 + 100 * 10.0f / 60, 1e-3) << "arm's x at the frame's time";

    // Starting another recording finishes the one in progress first.
    spine::SkeletonCache::CachedAnimation* fade = cache->acquireCachedAnimation("fade");
    cache->cacheToFrame("fade", 0);
    EXPECT_TRUE(move->isComplete);
    // Times 0 to 1 s; steps of 1/60 summed in floats may need one more to reach the end.
    EXPECT_GE(move->getFrameCount(), 61u);
    EXPECT_LE(move->getFrameCount(), 62u);
    // A frame whose skeleton is transparent is recorded empty.
    cache->getSkeleton()->getColor().a = 0;
    cache->cacheToFrame("fade", 1);
    ASSERT_EQ(fade->getFrameCount(), 2u);
    EXPECT_TRUE(fade->getFrame(1)->segments.empty());
    EXPECT_TRUE(fade->getFrame(1)->colors.empty());
    EXPECT_EQ(fade->getFrame(0)->segments.size(), 3u);

    cache->resetCachedAnimation("move");
    EXPECT_EQ(move->getFrameCount(), 0u);
    cache->dropReference();
    spine::SkeletonDataMgr::getInstance()->releaseSkeletonData("handmade-cache");
}

TEST_F(CachedAnimationTest, RecordingsShareABudgetAndTheLeastRecentlyUsedGoesFirst) {
    storeHandmade("handmade-budget");
    auto* cache = new spine::SkeletonCache();
    cache->initWithUUID("handmade-budget");
    const size_t before = spine::SkeletonCache::getMemoryInUse();
    spine::SkeletonCache::CachedAnimation* move = cache->acquireCachedAnimation("move");
    cache->cacheToFrame("move", -1);
    ASSERT_TRUE(move->isComplete);
    const size_t moveBytes = spine::SkeletonCache::getMemoryInUse() - before;
    EXPECT_EQ(moveBytes, move->bytes);

    // Room for "move" and a bit more: recording "fade" (half as long) pushes "move" out.
    spine::SkeletonCache::setMemoryLimit(before + moveBytes + moveBytes / 4);
    spine::SkeletonCache::CachedAnimation* fade = cache->acquireCachedAnimation("fade");
    cache->cacheToFrame("fade", -1);
    EXPECT_TRUE(fade->isComplete);
    EXPECT_EQ(move->getFrameCount(), 0u) << "the older recording was dropped";
    EXPECT_LE(spine::SkeletonCache::getMemoryInUse(), spine::SkeletonCache::getMemoryLimit());
    // Asked again, it is recorded again (and "fade" goes).
    cache->cacheToFrame("move", 5);
    EXPECT_EQ(move->getFrameCount(), 6u);

    // One recording alone larger than the budget ends where it is: complete,
    // said once in the log, so a player loops over the frames there are.
    cache->resetAllCachedAnimations();
    spine::SkeletonCache::setMemoryLimit(before + moveBytes / 3);
    std::string log;
    kestrel::setLogSink([&log](std::string_view piece) { log.append(piece); });
    cache->cacheToFrame("move", -1);
    cache->cacheToFrame("move", 100);
    kestrel::setLogSink(nullptr);
    EXPECT_TRUE(move->isComplete);
    const size_t recorded = move->getFrameCount();
    EXPECT_LT(recorded, 61u);
    EXPECT_GT(recorded, 0u);
    EXPECT_NE(log.find("Spine cache of animation \"move\" reached its memory limit"), std::string::npos) << log;
    EXPECT_EQ(log.find("memory limit"), log.rfind("memory limit")) << "one line: " << log;
    cache->dropReference();
    EXPECT_EQ(spine::SkeletonCache::getMemoryInUse(), before) << "a destroyed cache gives its bytes back";
    spine::SkeletonDataMgr::getInstance()->releaseSkeletonData("handmade-budget");
}

TEST_F(CachedAnimationTest, TheBudgetDropsAPausedRecordingBeforeOneShownEveryFrame) {
    storeHandmade("handmade-shown");
    // One player loops "move" until its recording is whole; another records
    // a few frames of it on a cache of its own and is paused.
    auto* shown = new spine::SkeletonCacheAnimation("handmade-shown", false);
    shown->setAnimation("move", true);
    for (int i = 0; i < 70; ++i) shown->update(1.0f / 60);
    spine::SkeletonCache::CachedAnimation* shownMove = shown->getCurrentCachedAnimation();
    ASSERT_TRUE(shownMove && shownMove->isComplete);
    const size_t shownFrames = shownMove->getFrameCount();
    auto* paused = new spine::SkeletonCacheAnimation("handmade-shown", false);
    paused->setAnimation("move", true);
    for (int i = 0; i < 10; ++i) paused->update(1.0f / 60);
    paused->paused(true);
    spine::SkeletonCache::CachedAnimation* pausedMove = paused->getCurrentCachedAnimation();
    ASSERT_GE(pausedMove->getFrameCount(), 9u);

    // No room left: a third recording has to drop one, while the first player
    // keeps showing its frames.
    spine::SkeletonCache::setMemoryLimit(spine::SkeletonCache::getMemoryInUse());
    auto* third = new spine::SkeletonCacheAnimation("handmade-shown", false);
    third->setAnimation("fade", false);
    for (int i = 0; i < 5; ++i) {
        shown->update(1.0f / 60);
        paused->update(1.0f / 60);
        third->update(1.0f / 60);
    }
    EXPECT_LE(spine::SkeletonCache::getMemoryInUse(), spine::SkeletonCache::getMemoryLimit());
    EXPECT_EQ(pausedMove->getFrameCount(), 0u) << "the paused recording went";
    EXPECT_TRUE(shownMove->isComplete) << "the shown one stayed whole";
    EXPECT_EQ(shownMove->getFrameCount(), shownFrames);

    third->dropReference();
    paused->dropReference();
    shown->dropReference();
    spine::SkeletonDataMgr::getInstance()->releaseSkeletonData("handmade-shown");
}

TEST_F(CachedAnimationTest, NodeAttachedToABoneFollowsTheRecordedFrames) {
    storeHandmade("handmade-attached");
    cachedPlayer("handmade-attached");
    auto* attach = new spine::CacheModeAttachUtil();
    player->setAttachUtil(attach);
    attach->associateAttachedNode(player->getSkeleton(), scene->node(1));
    attach->dropReference();
    player->setAnimation("move", false);
    for (int i = 0; i < 30; ++i) scene->frame();
    const int32_t shown = player->getCurrentFrameIndex();
    const kestrel::Mat4 world = scene->node(4)->getWorldMatrix();
    EXPECT_NEAR(world.m[12], 200 + 100 * float(shown) / 60, 1e-3);
    EXPECT_EQ(SkeletonScene::pixelAt(world.m[12], 0), blue);
}

} // namespace
} // namespace spinetest
