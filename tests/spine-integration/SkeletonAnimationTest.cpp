#include "StoredExport.h"

#include "core/Ref.h"
#include "spine-integration/SkeletonAnimation.h"
#include "spine-integration/SkeletonDataGlue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string fixtures = std::string(KESTREL_SOURCE_DIR) + "/tests/spine-runtime/fixtures/";

// Stores the coin export under a uuid, as the script's initSkeletonData does.
void storeCoin(const std::string& uuid) {
    spine::installEngineExtension();
    spinetest::storeCoin(uuid);
}

// The runtime blocks the extension frees while a test records them, in order.
std::vector<void*>* freedBlocks = nullptr;
void recordFreedBlock(void* block) {
    if (freedBlocks != nullptr) freedBlocks->push_back(block);
}

// Where the block lies in the record; the record's size when it is not there.
size_t freeOrder(const std::vector<void*>& freed, const void* block) {
    return size_t(std::find(freed.begin(), freed.end(), block) - freed.begin());
}

// Drops the animation's last reference and checks that the blocks freed meanwhile
// hold its skeleton before the data the skeleton was made over.
void expectTheDropFreesTheSkeletonBeforeTheData(spine::SkeletonAnimation* animation) {
    spine::Skeleton* const skeleton = animation->getSkeleton();
    ASSERT_NE(skeleton, nullptr);
    const spine::SkeletonData* const data = skeleton->getData();
    std::vector<void*> freed;
    freedBlocks = &freed;
    spine::setFreeCallback(recordFreedBlock);
    animation->dropReference();
    spine::setFreeCallback(nullptr);
    freedBlocks = nullptr;
    ASSERT_LT(freeOrder(freed, data), freed.size()) << "the data was not freed";
    EXPECT_LT(freeOrder(freed, skeleton), freeOrder(freed, data)) << "the data went before the skeleton over it";
}

TEST(SkeletonAnimationTest, DataDisposedByScriptStaysAliveWhileARendererUsesIt) {
    storeCoin("coin");
    auto* animation = new spine::SkeletonAnimation();
    animation->initWithUUID("coin");
    ASSERT_NE(animation->getSkeleton(), nullptr);
    EXPECT_TRUE(animation->ownsSkeletonObject());
    EXPECT_FALSE(animation->ownsSkeletonData());

    // The script gives its reference back while the renderer still draws.
    spine::SkeletonDataMgr::getInstance()->releaseSkeletonData("coin");
    EXPECT_EQ(spine::SkeletonDataMgr::getInstance()->referenceCount("coin"), 1);
    ASSERT_NE(animation->setAnimation(0, "animation", true), nullptr);
    for (int i = 0; i < 30; ++i) animation->update(1.0f / 60);
    EXPECT_NE(animation->findBone("root"), nullptr);
    // The drop frees the skeleton, then the data it was made over.
    expectTheDropFreesTheSkeletonBeforeTheData(animation);
    EXPECT_FALSE(spine::SkeletonDataMgr::getInstance()->hasSkeletonData("coin"));
}

TEST(SkeletonAnimationTest, ADroppedAnimationOwningItsDataFreesTheSkeletonFirst) {
    spine::installEngineExtension();
    auto* animation = new spine::SkeletonAnimation();
    animation->initWithJsonFile(fixtures + "coin-pro.json", fixtures + "coin.atlas");
    ASSERT_NE(animation->getSkeleton(), nullptr);
    EXPECT_TRUE(animation->ownsSkeletonObject());
    EXPECT_TRUE(animation->ownsSkeletonData());
    ASSERT_NE(animation->setAnimation(0, "animation", true), nullptr);
    animation->update(1.0f / 60);
    expectTheDropFreesTheSkeletonBeforeTheData(animation);
}

TEST(SkeletonAnimationTest, ListenersHearEventsInOrderAndScalesMultiply) {
    storeCoin("coin-listeners");
    auto* animation = new spine::SkeletonAnimation();
    animation->initWithUUID("coin-listeners");
    std::vector<std::string> heard;
    animation->setStartListener([&](spine::TrackEntry*) { heard.push_back("start"); });
    animation->setCompleteListener([&](spine::TrackEntry*) { heard.push_back("complete"); });
    animation->setEndListener([&](spine::TrackEntry*) { heard.push_back("end"); });
    animation->setDisposeListener([&](spine::TrackEntry*) { heard.push_back("dispose"); });

    spine::TrackEntry* entry = animation->setAnimation(0, "animation", false);
    ASSERT_NE(entry, nullptr);
    std::vector<std::string> heardByEntry;
    animation->setTrackCompleteListener(entry, [&](spine::TrackEntry*) { heardByEntry.push_back("complete"); });
    const float duration = entry->getAnimation()->getDuration();

    animation->setTimeScale(2);
    spine::SkeletonAnimation::setGlobalTimeScale(0.5f);
    animation->update(duration / 2);
    EXPECT_NEAR(entry->getTrackTime(), duration / 2, 1e-5);  // 2 x 0.5 x dt = dt
    spine::SkeletonAnimation::setGlobalTimeScale(1);
    animation->update(duration);

    EXPECT_EQ(heard, (std::vector<std::string>{"start", "complete"}));
    EXPECT_EQ(heardByEntry, (std::vector<std::string>{"complete"}));

    EXPECT_EQ(animation->setAnimation(0, "no such animation", false), nullptr);
    animation->clearTracks();
    animation->update(0);
    EXPECT_EQ(heard, (std::vector<std::string>{"start", "complete", "end", "dispose"}));

    // Destroying with an active track calls no global listener.
    animation->setAnimation(0, "animation", true);
    animation->update(0);
    heard.clear();
    animation->dropReference();
    EXPECT_TRUE(heard.empty());
    spine::SkeletonDataMgr::getInstance()->releaseSkeletonData("coin-listeners");
}

} // namespace
