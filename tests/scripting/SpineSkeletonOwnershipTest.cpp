// Who frees a skeleton and its data that script hands from one renderer to
// another with initWithSkeleton. A skeleton or data is freed once, by its one
// owner: a claim on what another renderer or the data manager owns is refused
// with a log line, a hand-over after the owner gave it up works, and a renderer
// that only draws another's skeleton lets go of it when the owner frees it.
// Run under the sanitizer, a double free or a use of freed memory fails the run.
#include <gtest/gtest.h>

#include <string>

#include "SpineScriptSupport.h"
#include "core/Log.h"
#include "scripting/auto/SpineBindings.h"
#include "scripting/manual/SpineManualBindings.h"
#include "spine-integration/SkeletonCacheAnimation.h"
#include "spine-integration/SkeletonDataGlue.h"

namespace kestrel::test {
namespace {

// The coin export stored under "coin"; `shared` plays it from the store,
// `own` read the same export from its files and owns all of it; `Renderer`
// is the animation's parent class.
class SpineSkeletonOwnershipTest : public SpineScriptTest {
protected:
    void registerCallbacks() override { registerWholeSpineModule(); }
    void SetUp() override {
        SpineScriptTest::SetUp();
        kestrel::setLogSink([this](std::string_view piece) { logged.append(piece); });
        global()->setProperty("coinJsonPath", se::Value(spineFixtures + "coin-pro.json"));
        global()->setProperty("coinAtlasPath", se::Value(spineFixtures + "coin.atlas"));
        ASSERT_TRUE(eval("spine.initSkeletonData('coin', coinJson, coinAtlas, {'coin.png': coinTexture}, 1) !== null;"
                         "var Renderer = Object.getPrototypeOf(spine.SkeletonAnimation.prototype).constructor;"
                         "var shared = new spine.SkeletonAnimation(); shared.initWithUUID('coin');"
                         "var own = new spine.SkeletonAnimation(); own.initWithJsonFile(coinJsonPath, coinAtlasPath);"
                         "var other = new spine.SkeletonAnimation();"
                         "shared.getSkeleton() !== null && own.getSkeleton() !== null")
                        .toBoolean())
            << log.errorText << logged;
    }
    void TearDown() override {
        eval("Renderer = shared = own = other = null;");
        collect();
        kestrel::setLogSink(nullptr);
        SpineScriptTest::TearDown();
        spine::SkeletonCacheMgr::destroyInstance();
    }
    // Collections until the renderers that script let go of are gone.
    void collect() {
        for (int pass = 0; pass < 4; ++pass) engine->collectGarbage();
        kestrel::drainCurrentReleasePool();
    }

    std::string logged;
};

struct Claim {
    const char* name;
    const char* call;     // run with `other`, `shared` and `own` in scope
    const char* refusal;  // the log line's reason
};

// Each claims what another holder already frees: on its own it would free
// the skeleton or the data a second time.
const Claim kRefusedClaims[] = {
    {"another renderer's skeleton", "other.initWithSkeleton(own.getSkeleton(), true)",
     "the skeleton belongs to another renderer"},
    {"another renderer's skeleton and data", "other.initWithSkeleton(own.getSkeleton(), true, true, true)",
     "the skeleton belongs to another renderer"},
    {"another renderer's data", "other.initWithSkeleton(own.getSkeleton(), false, true)",
     "its skeleton data belongs to another renderer"},
    {"the manager's data, for another renderer", "other.initWithSkeleton(shared.getSkeleton(), false, true)",
     "its skeleton data is held by the skeleton data manager"},
    {"the manager's data, for its own skeleton", "shared.initWithSkeleton(shared.getSkeleton(), true, true)",
     "its skeleton data is held by the skeleton data manager"},
    {"through the constructor", "other = new Renderer(own.getSkeleton(), true, true)",
     "the skeleton belongs to another renderer"},
};

TEST_F(SpineSkeletonOwnershipTest, AClaimOnWhatAnotherHolderFreesIsRefusedAndChangesNothing) {
    for (const Claim& claim : kRefusedClaims) {
        SCOPED_TRACE(claim.name);
        logged.clear();
        eval(std::string("var before = [other.getSkeleton(), shared.getSkeleton(), own.getSkeleton()];") + claim.call +
             ";");
        EXPECT_NE(logged.find(std::string("Spine: initWithSkeleton refused: ") + claim.refusal), std::string::npos)
            << logged;
        // Every renderer keeps what it had and still plays it.
        EXPECT_TRUE(eval("other.getSkeleton() === before[0] &&"
                         "shared.getSkeleton() === before[1] && own.getSkeleton() === before[2] &&"
                         "shared.setAnimation(0, 'animation', true) !== null && own.findBone('coin-front') !== null")
                        .toBoolean())
            << log.errorText;
        eval("shared.update(0.1); own.update(0.1); other = new spine.SkeletonAnimation();");
    }
    // All of them go: each skeleton and data is freed once, by its owner.
    eval("shared = own = other = null;");
    collect();
    EXPECT_TRUE(spine::SkeletonDataMgr::getInstance()->hasSkeletonData("coin"));
    eval("spine.disposeSkeletonData('coin');");
    EXPECT_FALSE(spine::SkeletonDataMgr::getInstance()->hasSkeletonData("coin"));
}

TEST_F(SpineSkeletonOwnershipTest, AnOwnerThatGaveItsSkeletonUpHandsItOver) {
    // `own` keeps drawing its skeleton but no longer frees it or its data (it
    // keeps its atlas, which goes after both); `other` takes both.
    logged.clear();
    eval("var sk = own.getSkeleton(); own.initWithSkeleton(sk, false, false, true);"
         "other.initWithSkeleton(sk, true, true);");
    EXPECT_EQ(logged.find("refused"), std::string::npos) << logged;
    EXPECT_TRUE(eval("other.getSkeleton() === sk && own.getSkeleton() === sk").toBoolean());
    eval("other.setAnimation(0, 'animation', true); other.update(0.2); own.update(0.2);");
    // Taken by `other`, the skeleton can no longer be claimed by `own`.
    eval("own.initWithSkeleton(sk, true);");
    EXPECT_NE(logged.find("Spine: initWithSkeleton refused: the skeleton belongs to another renderer"),
              std::string::npos)
        << logged;
    // The new owner goes first: `own`, which only drew the skeleton, lets go of it.
    logged.clear();
    eval("other = sk = null;");
    collect();
    EXPECT_TRUE(eval("own.getSkeleton() === null && own.findBone('coin-front') === null").toBoolean());
    EXPECT_NE(logged.find("Spine: the skeleton this renderer drew was freed by its owner"), std::string::npos)
        << logged;
    eval("own.update(0.1); own.setAnimation(0, 'animation', true);");
}

// A renderer that draws another's skeleton without owning it, and the owner goes first.
struct Borrow {
    const char* name;
    const char* lend;  // makes `other` draw the owner's skeleton; the owner is `lender`
};

const Borrow kBorrows[] = {
    {"a skeleton read from files", "var lender = own; own = null; other.initWithSkeleton(lender.getSkeleton());"},
    {"a skeleton over stored data", "var lender = shared; shared = null; other.initWithSkeleton(lender.getSkeleton());"},
    {"through the constructor", "var lender = own; own = null; other = new Renderer(lender.getSkeleton());"},
    // The tracks that end as `other` lets go, inside the collection, call no listener.
    {"playing, with listeners",
     "var lender = own; own = null; other.initWithSkeleton(lender.getSkeleton()); var heard = [];"
     "other.setEndListener(function () { heard.push('end'); });"
     "other.setDisposeListener(function () { heard.push('dispose'); });"
     "other.setAnimation(0, 'animation', true); other.update(0.1);"},
};

TEST_F(SpineSkeletonOwnershipTest, ARendererDrawingAnothersSkeletonLetsGoWhenTheOwnerFreesIt) {
    for (const Borrow& borrow : kBorrows) {
        SCOPED_TRACE(borrow.name);
        eval(borrow.lend);
        EXPECT_TRUE(eval("other.getSkeleton() === lender.getSkeleton() && other.findBone('coin-front') !== null")
                        .toBoolean());
        logged.clear();
        eval("lender = null;");
        collect();
        EXPECT_NE(logged.find("Spine: the skeleton this renderer drew was freed by its owner"), std::string::npos)
            << logged;
        // The next frame and every query find no skeleton; nothing reads the freed one.
        EXPECT_TRUE(eval("other.update(0.1); other.getSkeleton() === null && other.findBone('coin-front') === null &&"
                         "other.getBoundingBox().width === 0 && (typeof heard === 'undefined' || heard.length === 0)")
                        .toBoolean());
        eval("other = new spine.SkeletonAnimation(); if (!own) { own = new spine.SkeletonAnimation();"
             "own.initWithJsonFile(coinJsonPath, coinAtlasPath); } if (!shared) { shared = new spine.SkeletonAnimation();"
             "shared.initWithUUID('coin'); }");
    }
}

// An animation given the state data of another plays over it until the owner
// frees it (collected, or made anew): then it lets go (logged) and plays
// nothing, reading nothing of the freed data; given its own data again, it
// keeps it.
TEST_F(SpineSkeletonOwnershipTest, AnAnimationOverAnothersStateDataLetsGoWhenTheOwnerFreesIt) {
    for (const char* free : {"lender = null;", "lender.initWithUUID('coin');"}) {
        SCOPED_TRACE(free);
        eval("var lender = new spine.SkeletonAnimation(); lender.initWithUUID('coin');"
             "shared.setAnimationStateData(lender.getState().getData());"
             "shared.setAnimation(0, 'animation', true); shared.update(0.1);");
        logged.clear();
        eval(free);
        collect();
        EXPECT_NE(logged.find("Spine: the animation state data this animation played over was freed by its owner"),
                  std::string::npos)
            << logged;
        EXPECT_TRUE(eval("shared.update(0.1); shared.getState() === null && shared.setAnimation(0, 'animation', true) === null")
                        .toBoolean());
        eval("lender = null; shared.initWithUUID('coin');");
        collect();
    }
    EXPECT_TRUE(eval("var data = shared.getState().getData(); shared.setAnimationStateData(data);"
                     "shared.setAnimation(0, 'animation', true) !== null && shared.getState().getData() === data")
                    .toBoolean());
    eval("data = null;");
    collect();
    EXPECT_TRUE(eval("shared.update(0.1); shared.getState().getData() !== null").toBoolean());
}

} // namespace
} // namespace kestrel::test
