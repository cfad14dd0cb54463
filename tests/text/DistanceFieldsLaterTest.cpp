// Distance fields made on the workers while the engine runs: an outlined
// label is laid out at once, quad for quad as when every field is made on the
// spot; the glyphs whose fields are still being made draw nothing (their
// places are blank); once the fields are back the atlas holds, in memory and
// in its GL textures, the bytes makeDistanceMap gives on the main thread, for
// an intact face at three sizes and for a damaged face whose glyphs are huge.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AtlasTexturePixels.h"
#include "TextTestSupport.h"
#include "core/Scheduler.h"
#include "gfx/DeviceFixture.h"
#include "render/gfx/Texture2D.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/TestNeeds.h"
#include "text/FontAtlas.h"
#include "text/LabelLayout.h"
#include "text/LabelLayoutInfo.h"

namespace kestrel {
namespace {

// A CFF font of 4 KB whose digits and six punctuation marks have outlines
// 7.6 times the size asked for (tests/text/fixtures/make_huge_outlines.py).
const std::string hugeOutlines = std::string(KESTREL_SOURCE_DIR) + "/tests/text/fixtures/huge-outlines.otf";

std::string printableAscii() {
    std::string text;
    for (char c = 0x20; c < 0x7F; ++c) text += c;
    return text;
}

// What a label shows: its quads, and its atlas frames as held in memory and
// as GL holds their textures.
struct LabelPicture {
    std::vector<GlyphQuad> quads;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::vector<uint8_t>> textures;
};

LabelPicture pictureOf(const LabelLayout& layout, bool withTextures) {
    LabelPicture picture;
    for (const TextLine& line : layout.getLines())
        picture.quads.insert(picture.quads.end(), line.quads.begin(), line.quads.end());
    FontAtlas* atlas = layout.getAtlas()->getFontAtlas();
    for (int32_t index = 0; atlas->getFrame(index) != nullptr; ++index) {
        FontAtlasFrame* frame = atlas->getFrame(index);
        picture.frames.push_back(frame->getBuffer());
        if (withTextures && frame->getTexture() != nullptr) {
            picture.textures.push_back(texttest::texturePixels(frame->getTexture()));
        }
    }
    return picture;
}

bool sameRect(const Rect& a, const Rect& b) {
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

void expectSameQuads(const std::vector<GlyphQuad>& made, const std::vector<GlyphQuad>& expected) {
    ASSERT_EQ(made.size(), expected.size());
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_TRUE(sameRect(made[i].rect, expected[i].rect) && sameRect(made[i].textureRect, expected[i].textureRect) &&
                    made[i].textureIndex == expected[i].textureIndex)
            << "quad " << i;
    }
}

class DistanceFieldsLater : public renderer::gfxtest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        TEST_NEEDS(test::fileReadable(texttest::sansFont), "DejaVu Sans (tools/setup.sh installs fonts-dejavu-core)");
        setLabelLayoutDefaults(info);
        info.lineHeight = 100;
        info.width = 100000;
        info.height = 400;
        info.outlineSize = 2;
    }
    void TearDown() override {
        setEngineScheduler(nullptr);
        DeviceTest::TearDown();
    }
    // The engine runs: fields past a call's share are made on the workers.
    std::shared_ptr<Scheduler> startEngine() {
        auto scheduler = std::make_shared<Scheduler>();
        setEngineScheduler(scheduler);
        return scheduler;
    }
    // Runs frames until the atlas has every field back (a guard of 60 s
    // against a hang, not a speed check).
    static bool runFramesUntilFieldsAreBack(Scheduler& scheduler, const FontAtlas& atlas) {
        return test::waitWithoutFrames([&] {
            scheduler.advance(0.0f);
            return atlas.pendingFieldCount() == 0;
        }, 60.0);
    }

    LabelLayoutInfo info{};
};

TEST_F(DistanceFieldsLater, ALabelIsLaidOutAtOnceAndItsFieldsAreTheFieldsMadeOnTheSpot) {
    struct Case {
        std::string font;
        float size;
        std::string text;
        bool someLater;  // some fields pass the call's share
    };
    const Case cases[] = {
        {texttest::sansFont, 20, printableAscii(), false},
        {texttest::sansFont, 48, printableAscii(), true},
        {texttest::sansFont, 80, printableAscii(), true},
        {texttest::sansFont, 80, "Ok", false},
        {hugeOutlines, 62, "Level 2024: #1 & 40% done!", true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.font + " at " + std::to_string(int(test.size)) + " px: " + test.text);
        // Every field made on the spot, with no engine to bring one back.
        LabelPicture onTheSpot;
        {
            LabelLayout layout(nullptr);
            ASSERT_TRUE(layout.init(test.font, test.text, test.size, 0, &info));
            EXPECT_EQ(layout.getAtlas()->getFontAtlas()->pendingFieldCount(), 0u);
            onTheSpot = pictureOf(layout, true);
        }
        ASSERT_FALSE(onTheSpot.quads.empty());
        // The same label while the engine runs (its atlas a new one: the
        // last holder of the first went with it).
        std::shared_ptr<Scheduler> scheduler = startEngine();
        LabelLayout layout(nullptr);
        ASSERT_TRUE(layout.init(test.font, test.text, test.size, 0, &info));
        const FontAtlas& atlas = *layout.getAtlas()->getFontAtlas();
        const LabelPicture atOnce = pictureOf(layout, false);
        expectSameQuads(atOnce.quads, onTheSpot.quads);
        EXPECT_EQ(atlas.pendingFieldCount() > 0, test.someLater);
        EXPECT_EQ(atOnce.frames != onTheSpot.frames, test.someLater) << "the places of later fields are blank";
        ASSERT_TRUE(runFramesUntilFieldsAreBack(*scheduler, atlas));
        // The fields back were uploaded as they came: nothing is left for the
        // next layout's fill to upload.
        if (test.someLater) {
            FontAtlas* frames = layout.getAtlas()->getFontAtlas();
            for (int32_t index = 0; frames->getFrame(index) != nullptr; ++index)
                EXPECT_FALSE(frames->getFrame(index)->isDirty()) << "frame " << index;
        }
        const LabelPicture back = pictureOf(layout, true);
        expectSameQuads(back.quads, onTheSpot.quads);
        EXPECT_TRUE(back.frames == onTheSpot.frames) << "the atlas frames differ from the fields made on the spot";
        ASSERT_EQ(back.textures.size(), back.frames.size());
        EXPECT_TRUE(back.textures == back.frames) << "the frames' GL textures differ from their bytes";
        setEngineScheduler(nullptr);
    }
}

// The label and its atlas go while their fields are being made: the fields
// that come back find nothing to fill, and a new label of the font draws.
TEST_F(DistanceFieldsLater, FieldsBackForAnAtlasThatIsGoneAreDropped) {
    std::shared_ptr<Scheduler> scheduler = startEngine();
    auto layout = std::make_unique<LabelLayout>(nullptr);
    ASSERT_TRUE(layout->init(texttest::sansFont, printableAscii(), 80, 0, &info));
    std::weak_ptr<TTFLabelAtlas> atlas = layout->getAtlas();
    ASSERT_GT(layout->getAtlas()->getFontAtlas()->pendingFieldCount(), 0u);
    layout.reset();
    EXPECT_TRUE(atlas.expired());
    // The batch comes back to the scheduler and is run.
    ASSERT_TRUE(test::waitWithoutFrames([&] { return scheduler->postedFunctionCount() > 0; }, 60.0));
    scheduler->advance(0.0f);
    LabelLayout again(nullptr);
    ASSERT_TRUE(again.init(texttest::sansFont, "Ok", 80, 0, &info));
    EXPECT_EQ(again.getLines()[0].quads.size(), 2u);
    EXPECT_EQ(again.getAtlas()->getFontAtlas()->pendingFieldCount(), 0u);
}

} // namespace
} // namespace kestrel
