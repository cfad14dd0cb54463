// The two cached players side by side on one middleware manager: the cached
// skeleton animation over the coin export and the cached armature display
// over the mecha export, given the same frame times, show the same frame at
// every update: the frame the time reaches, also when summed frame steps or a
// single step land a hair below a frame's start.
#include "ArmatureFixture.h"

#include "dragonbones-integration/ArmatureCache.h"
#include "dragonbones-integration/CCArmatureCacheDisplay.h"
#include "middleware/Playhead.h"
#include "spine-integration/SkeletonCacheAnimation.h"
#include "spine-integration/SkeletonDataGlue.h"
#include "tests/spine-integration/StoredExport.h"
#include "tests/support/FrameRule.h"
#include "tests/support/ReadWholeFile.h"

#include <cmath>

namespace dbintegration {
namespace {

using kestrel::middleware::Playhead;

constexpr float kFrame = Playhead::FrameTime;
const char* const kCoin = "frame-time-coin";
// Both animations are longer than this, so every time below shows a frame of
// the first pass in both (the coin's lasts 2.67 s, the mecha's idle 3.2 s).
constexpr float kFirstPass = 2.5f;

mw::Texture2D* coinPage = nullptr;
mw::Texture2D* loadCoinPage(const char*) { return coinPage; }

class CachedPlayersFrameTimeTest : public ArmatureTest {
protected:
    void SetUp() override {
        ArmatureTest::SetUp();
        if (HasFatalFailure()) return;
        const std::string mecha =
            std::string(KESTREL_DRAGONBONES_FIXTURES) + "/HelloDragonBones_mecha_1002_101d_show_mecha_1002_101d_show";
        load(kestrel::test::readWholeFile(mecha + "_ske.json"), kestrel::test::readWholeFile(mecha + "_tex.json"),
             "mecha", 1024, 512);
        if (HasFatalFailure()) return;

        spine::installEngineExtension();
        coinPage = atlasTexture(1024, 1024, 1);
        spine::setTextureLoaderCallback(loadCoinPage);
        spinetest::storeCoin(kCoin);
        if (HasFatalFailure()) return;

        skeleton = new spine::SkeletonCacheAnimation(kCoin, false);
        armature = new CCArmatureCacheDisplay("mecha_1002_101d", "mecha", "", false);
        ASSERT_NE(armature->getArmature(), nullptr);
    }
    void TearDown() override {
        if (skeleton) skeleton->dropReference();
        if (armature) armature->dropReference();
        spine::SkeletonDataMgr::getInstance()->releaseSkeletonData(kCoin);
        spine::setTextureLoaderCallback(nullptr);
        ArmatureTest::TearDown();
    }
    // Starts an endless play of each player's animation.
    void playBoth() {
        skeleton->setAnimation("animation", true);
        armature->playAnimation("idle", 0);
    }
    // Runs one frame of the manager and checks that both show `expected`.
    void expectBothShow(float dt, int32_t expected, const std::string& when) {
        frame(dt);
        EXPECT_EQ(skeleton->getCurrentFrameIndex(), expected) << "skeleton, " << when;
        EXPECT_EQ(armature->getCurrentFrameIndex(), expected) << "armature, " << when;
    }

    spine::SkeletonCacheAnimation* skeleton = nullptr;
    CCArmatureCacheDisplay* armature = nullptr;
};

// Steps of one frame time summed in floats fall a hair below the frame they
// reach from the seventh on: each update still shows the next frame in both.
TEST_F(CachedPlayersFrameTimeTest, FrameStepsShowTheNextFrameInBoth) {
    playBoth();
    for (int32_t k = 1; k <= int32_t(kFirstPass / kFrame); ++k) {
        expectBothShow(kFrame, k, "update " + std::to_string(k));
        if (HasFailure()) return;
    }
    // Both show recorded geometry: the skeleton's frames are posed and drawn
    // into its cache, the armature's into its own.
    const int32_t last = int32_t(kFirstPass / kFrame);
    const spine::SkeletonCache::CachedAnimation* coin = skeleton->getCurrentCachedAnimation();
    ASSERT_NE(coin, nullptr);
    EXPECT_FALSE(coin->isComplete) << "still recording its first pass";
    ASSERT_NE(coin->getFrame(size_t(last)), nullptr);
    EXPECT_FALSE(coin->getFrame(size_t(last))->segments.empty());
    const ArmatureCache::AnimationData* idle = armature->getArmatureCache()->findAnimationData("idle");
    ASSERT_NE(idle, nullptr);
    ASSERT_NE(idle->frameAt(size_t(last)), nullptr);
    EXPECT_FALSE(idle->frameAt(size_t(last))->segments.empty());
}

// At other frame rates each update shows the frame its time falls in, in both.
TEST_F(CachedPlayersFrameTimeTest, OtherFrameRatesShowTheSameFrameInBoth) {
    for (const float dt : {1.0f / 30, 1.0f / 144, 0.01f, 0.023f}) {
        SCOPED_TRACE("steps of " + std::to_string(dt) + " s");
        playBoth();
        for (uint64_t update = 1; double(update) * dt < kFirstPass; ++update) {
            expectBothShow(dt, int32_t(kestrel::test::frameAfterSteps(update, dt, kFrame)),
                           "update " + std::to_string(update));
            if (HasFailure()) return;
        }
    }
}

TEST_F(CachedPlayersFrameTimeTest, OneStepToAHairBelowAFramesStartShowsThatFrameInBoth) {
    for (const int32_t k : {1, 3, 7, 59, 100}) {
        const float start = float(k) * kFrame;
        const struct {
            const char* name;
            float time;
            int32_t frame;
        } rows[] = {
            {"at the frame's start", start, k},
            {"one float below it", std::nextafter(start, 0.0f), k},
            {"a ten-thousandth of a frame below it", start - kFrame * 1e-4f, k},
            {"a hundredth of a frame below it", start - kFrame * 1e-2f, k - 1},
        };
        for (const auto& row : rows) {
            playBoth();
            expectBothShow(row.time, row.frame, "frame " + std::to_string(k) + ", " + row.name);
        }
    }
}

} // namespace
} // namespace dbintegration
