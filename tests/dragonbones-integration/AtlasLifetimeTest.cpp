// Texture atlases that go while armatures show their regions: the slots that
// showed them draw nothing (and say so), the skeleton data forgets the regions
// it had found, and an armature built after a new atlas came under the same
// name draws with the new one. Run under the sanitizer, a read of a freed
// region or texture fails the run.
#include "ArmatureFixture.h"

#include "core/Log.h"
#include "dragonbones-runtime/animation/Animation.h"
#include "dragonbones-runtime/core/BaseObject.h"
#include "dragonbones-runtime/model/DisplayData.h"
#include "dragonbones-runtime/model/DragonBonesData.h"

#include <string>

namespace dbintegration {
namespace {

// One bone, two image slots over one region of a 256 × 128 atlas.
const char* const kSkeleton = R"({"frameRate":24,"name":"pair","version":"5.5","armature":[{"type":"Armature",
 "name":"pair","frameRate":24,"bone":[{"name":"root"}],
 "slot":[{"name":"a","parent":"root"},{"name":"b","parent":"root"}],
 "skin":[{"slot":[{"name":"a","display":[{"name":"img"}]},{"name":"b","display":[{"name":"img"}]}]}],
 "animation":[{"name":"idle","duration":4,"playTimes":0}]}]})";
const char* const kAtlas = R"({"name":"pair","imagePath":"pair.png","width":256,"height":128,
 "SubTexture":[{"name":"img","x":10,"y":20,"width":30,"height":40}]})";
// The same region name elsewhere on a new page.
const char* const kNewAtlas = R"({"name":"pair","imagePath":"pair2.png","width":256,"height":128,
 "SubTexture":[{"name":"img","x":50,"y":60,"width":30,"height":40}]})";

class AtlasLifetimeTest : public ArmatureTest {
protected:
    void SetUp() override {
        ArmatureTest::SetUp();
        kestrel::setLogSink([this](std::string_view piece) { logged.append(piece); });
    }
    void TearDown() override {
        kestrel::setLogSink(nullptr);
        ArmatureTest::TearDown();
    }
    std::string logged;
};

struct AtlasRemoval {
    const char* name;
    void (*remove)(CCFactory& factory);
};

const AtlasRemoval kAtlasRemovals[] = {
    {"removed by name", [](CCFactory& factory) { factory.removeTextureAtlasData("pair"); }},
    {"cleared with the data", [](CCFactory& factory) { factory.clear(); }},
};

TEST_F(AtlasLifetimeTest, SlotsOfAnAtlasThatWentDrawNothingAndANewAtlasServesTheNextBuild) {
    for (const AtlasRemoval& removal : kAtlasRemovals) {
        SCOPED_TRACE(removal.name);
        load(kSkeleton, kAtlas, "pair", 256, 128);
        CCArmatureDisplay* first = build("pair", "pair");
        ASSERT_NE(first, nullptr);
        first->getAnimation()->play("idle");
        frame(0.1f);
        auto* a = static_cast<CCSlot*>(first->getArmature()->getSlot("a"));
        ASSERT_EQ(a->getTexture(), textures.back());
        EXPECT_EQ(assembler->countIAs(), 1u);

        logged.clear();
        removal.remove(*factory);
        frame(0.1f);  // the removal by name returns the atlas at this step
        BaseObject::clearPool();
        frame(0.1f);
        frame(0.1f);
        // The armature plays on; its slots show nothing of the old page.
        EXPECT_TRUE(first->getAnimation()->isPlaying());
        EXPECT_EQ(a->getTextureData(), nullptr);
        EXPECT_EQ(a->getTexture(), nullptr);
        EXPECT_EQ(assembler->countIAs(), 0u);
        EXPECT_NE(logged.find("DragonBones: texture atlas pair went while armatures showed it"), std::string::npos)
            << logged;

        // A new page under the same name: the next build finds its region.
        if (!factory->getDragonBonesData("pair")) ASSERT_NE(factory->parseDragonBonesData(kSkeleton, "pair"), nullptr);
        auto* atlas = static_cast<CCTextureAtlasData*>(factory->parseTextureAtlasData(kNewAtlas, nullptr, "pair"));
        ASSERT_NE(atlas, nullptr);
        mw::Texture2D* page = atlasTexture(256, 128, 1);
        atlas->setRenderTexture(page);
        first->dispose();
        CCArmatureDisplay* second = build("pair", "pair");
        ASSERT_NE(second, nullptr);
        frame(0.1f);
        auto* secondA = static_cast<CCSlot*>(second->getArmature()->getSlot("a"));
        EXPECT_EQ(secondA->getTexture(), page);
        EXPECT_FLOAT_EQ(secondA->getLocalVertices()[0].u, 50.0f / 256);
        ASSERT_EQ(assembler->countIAs(), 1u);
        EXPECT_EQ(uint32_t(assembler->getEffectAt(0)->getHash()) & 0xFFFFu, page->getNativeTexture()->getHandle())
            << "the segment's material draws the new page";

        second->dispose();
        frame(0.1f);
        factory->clear();
        frame(0.1f);
        BaseObject::clearPool();
    }
}

// A display found its region in an atlas that later went: the data forgets
// the region, so no build reads it afterwards.
TEST_F(AtlasLifetimeTest, SkeletonDataForgetsTheRegionsOfAnAtlasThatWent) {
    load(kSkeleton, kAtlas, "pair", 256, 128);
    CCArmatureDisplay* display = build("pair", "pair");
    ASSERT_NE(display, nullptr);
    const auto* image = static_cast<const ImageDisplayData*>(display->getArmature()->getSlot("a")->getDisplayData());
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->texture, nullptr);
    display->dispose();
    factory->removeTextureAtlasData("pair");
    frame(0.1f);
    EXPECT_EQ(image->texture, nullptr);
    BaseObject::clearPool();
    // Without an atlas the build finds no region and draws nothing.
    CCArmatureDisplay* again = build("pair", "pair");
    ASSERT_NE(again, nullptr);
    frame(0.1f);
    EXPECT_EQ(static_cast<CCSlot*>(again->getArmature()->getSlot("a"))->getTexture(), nullptr);
    EXPECT_EQ(assembler->countIAs(), 0u);
}

} // namespace
} // namespace dbintegration
