// Batched skeletons of one atlas and one effect, side by side in the tree,
// draw in one call: the middleware writes them one after the other into the
// shared mesh buffer and the batcher joins the touching ranges. Another atlas
// page, another blend mode or another effect starts a draw of its own, and so
// does each skeleton drawn in its own model space. Live and cached skeletons.
#include "SkeletonRenderFixture.h"

#include "spine-integration/SkeletonCacheAnimation.h"

#include <vector>

namespace spinetest {
namespace {

using namespace kestrel::renderer;

const char* const kUuid = "batch-merge";

// Two pages of one atlas; skin "plain" draws one region of page one, "glow"
// adds an additive slot over it, "other" draws the region of page two.
const char* const kAtlas = R"(
one.png
size: 16,16
format: RGBA8888
filter: Nearest,Nearest
repeat: none
r1
  rotate: false
  xy: 0, 0
  size: 8, 8
  orig: 8, 8
  offset: 0, 0
  index: -1

two.png
size: 16,16
format: RGBA8888
filter: Nearest,Nearest
repeat: none
r2
  rotate: false
  xy: 0, 0
  size: 8, 8
  orig: 8, 8
  offset: 0, 0
  index: -1
)";

const char* const kJson = R"({
"skeleton": { "spine": "3.8.99" },
"bones": [ { "name": "root" } ],
"slots": [
  { "name": "a", "bone": "root", "attachment": "img" },
  { "name": "b", "bone": "root", "attachment": "img", "blend": "additive" }
],
"skins": [
  { "name": "default", "attachments": {} },
  { "name": "plain", "attachments": { "a": { "img": { "path": "r1", "width": 20, "height": 20 } } } },
  { "name": "glow", "attachments": {
    "a": { "img": { "path": "r1", "width": 20, "height": 20 } },
    "b": { "img": { "path": "r1", "width": 10, "height": 10 } } } },
  { "name": "other", "attachments": { "a": { "img": { "path": "r2", "width": 20, "height": 20 } } } }
],
"animations": { "still": { "bones": { "root": { "rotate": [ { "time": 0 }, { "time": 1 } ] } } } }
})";

struct Skeleton {
    const char* skin;
    bool secondEffect;
};

struct Case {
    const char* name;
    std::vector<Skeleton> skeletons;  // in the tree's order
    bool batch;
    int drawCalls;
};

const Case kCases[] = {
    {"three of one page and effect", {{"plain", false}, {"plain", false}, {"plain", false}}, true, 1},
    {"each in its own model space", {{"plain", false}, {"plain", false}, {"plain", false}}, false, 3},
    // The middle skeleton's first slot joins the first skeleton; its additive slot and the third do not.
    {"an additive slot in the middle", {{"plain", false}, {"glow", false}, {"plain", false}}, true, 3},
    {"the other page in the middle", {{"plain", false}, {"other", false}, {"plain", false}}, true, 3},
    {"the other page last", {{"plain", false}, {"plain", false}, {"other", false}}, true, 2},
    {"another effect in the middle", {{"plain", false}, {"plain", true}, {"plain", false}}, true, 3},
    {"another effect for the last two", {{"plain", false}, {"plain", true}, {"plain", true}}, true, 2},
};

class SkeletonBatchMergeTest : public SkeletonRenderTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        SkeletonRenderTest::SetUp();
        if (HasFatalFailure()) return;
        scene.reset();
        scene = std::make_unique<SkeletonScene>(3);
        scene->installTextureLoader();
        store(kUuid, files.write("merge.atlas", kAtlas), files.write("merge.json", kJson));
        secondEffect = SkeletonScene::makeEffect();  // another material of the same program
        for (size_t i = 0; i < 3; ++i) scene->placeNode(5 + i, -300 + float(i) * 100, 0);
    }
    void TearDown() override {
        dropSkeletons();
        if (secondEffect) secondEffect->dropReference();
        secondEffect = nullptr;
        spine::SkeletonCacheMgr::destroyInstance();
        spine::SkeletonDataMgr::getInstance()->releaseSkeletonData(kUuid);
        SkeletonRenderTest::TearDown();
    }
    void dropSkeletons() {
        for (kestrel::Ref* skeleton : skeletons) skeleton->dropReference();
        skeletons.clear();
    }

    // The case's skeletons on the extra nodes, live or cached (the parameter).
    void place(const Case& c) {
        for (size_t i = 0; i < c.skeletons.size(); ++i) {
            const Skeleton& s = c.skeletons[i];
            Effect* effect = s.secondEffect ? secondEffect : scene->effect;
            if (GetParam()) {
                auto* cached = new spine::SkeletonCacheAnimation(kUuid, false);
                cached->setSkin(s.skin);
                cached->bindNodeProxy(scene->extraSkeletonNode(i));
                cached->setEffect(effect);
                cached->setBatchEnabled(c.batch);
                cached->setAnimation("still", true);
                skeletons.push_back(cached);
            } else {
                auto* live = new spine::SkeletonAnimation();
                live->initWithUUID(kUuid);
                live->setSkin(s.skin);
                live->setSlotsToSetupPose();
                live->bindNodeProxy(scene->extraSkeletonNode(i));
                live->setEffect(effect);
                live->setBatchEnabled(c.batch);
                skeletons.push_back(live);
            }
        }
    }

    Effect* secondEffect = nullptr;
    std::vector<kestrel::Ref*> skeletons;
};

TEST_P(SkeletonBatchMergeTest, SameMaterialJoinsAndAnyDifferenceSplits) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        place(c);
        // The first frame puts the renderers in the tree's order; the second is drawn in it.
        scene->frame();
        scene->device->resetDrawCalls();
        scene->frame();
        EXPECT_EQ(scene->device->getDrawCalls(), c.drawCalls) << logs->text();
        // Every skeleton drew: the joined draws hold all of them.
        for (size_t i = 0; i < c.skeletons.size(); ++i) {
            auto* assembler = dynamic_cast<CustomAssembler*>(scene->extraSkeletonNode(i)->getAssembler());
            ASSERT_NE(assembler, nullptr);
            EXPECT_GE(assembler->countIAs(), 1u) << "skeleton " << i << " drew nothing";
        }
        dropSkeletons();
    }
}

INSTANTIATE_TEST_SUITE_P(Skeletons, SkeletonBatchMergeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Cached" : "Live"; });

} // namespace
} // namespace spinetest
