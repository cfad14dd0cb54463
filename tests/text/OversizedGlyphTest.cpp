// A face whose glyphs are far larger than the size asked for (DejaVu Sans
// with 16 units per em: every glyph 128 times its size): a glyph that its
// consumer cannot hold is refused as it is measured, one message for the face,
// while the glyphs that fit and the intact face still render.
#include <gtest/gtest.h>

#include <string>

#include "TextTestSupport.h"
#include "tests/support/TemporaryTree.h"
#include "text/FontAtlas.h"
#include "text/FontFreeType.h"
#include "text/LabelLayout.h"
#include "text/LabelLayoutInfo.h"

namespace kestrel {
namespace {

const std::u32string letters = U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr const char* oversizedMessage = "has glyphs too large to draw";

size_t countOf(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

class OversizedGlyphTest : public ::testing::Test {
protected:
    void SetUp() override {
        giantFont = folder.write("giant.ttf", texttest::withUnitsPerEm(texttest::readWholeFile(texttest::sansFont), 16));
    }

    test::TemporaryTree folder;
    std::string giantFont;
};

TEST_F(OversizedGlyphTest, GlyphsNoAtlasFrameHoldsAreRefusedWithOneMessageForTheFace) {
    FontAtlas frames(GlyphPixelFormat::Gray, 1024, 1024, true);
    for (const bool distanceField : {false, true}) {
        SCOPED_TRACE(distanceField ? "distance field" : "coverage");
        texttest::LogRecorder log;
        FontFreeType giant(giantFont, 32.0f);
        ASSERT_TRUE(giant.loadFont());
        giant.setGlyphSizeLimit(frames.largestGlyph());
        for (const char32_t letter : letters) EXPECT_EQ(giant.renderGlyph(letter, distanceField), nullptr);
        EXPECT_EQ(countOf(log.logged(), oversizedMessage), 1u) << log.logged();
        EXPECT_NE(log.logged().find("giant.ttf at 32 px"), std::string::npos) << log.logged();
        // At 1 px its full stop (about 13 pixels) is drawn, its letters (60 to 90) are not.
        FontFreeType tiny(giantFont, 1.0f);
        ASSERT_TRUE(tiny.loadFont());
        tiny.setGlyphSizeLimit(frames.largestGlyph());
        const auto stop = tiny.renderGlyph(U'.', distanceField);
        ASSERT_NE(stop, nullptr);
        EXPECT_GT(stop->width, 8);
        EXPECT_EQ(tiny.renderGlyph(U'W', distanceField), nullptr);
        EXPECT_EQ(countOf(log.logged(), oversizedMessage), 2u) << log.logged();

        FontFreeType intact(texttest::sansFont, 32.0f);
        ASSERT_TRUE(intact.loadFont());
        intact.setGlyphSizeLimit(frames.largestGlyph());
        for (const char32_t letter : letters) EXPECT_NE(intact.renderGlyph(letter, distanceField), nullptr);
        EXPECT_EQ(countOf(log.logged(), oversizedMessage), 2u) << "the intact face logs nothing";
    }
}

// Without a limit of its consumer's a face is held to what the largest canvas
// can show, and to glyphs at most 8 times the size asked for: the face's 'A'
// at 32 px (about 2800 pixels) is refused, the intact face's 'A' at 270 px
// (about 190) drawn, and its 'W' at 30 000 px (about 29 700 x 21 900 pixels,
// more than a canvas of INT32_MAX bytes holds) refused.
TEST_F(OversizedGlyphTest, GlyphsNoCanvasHoldsOrFarLargerThanTheSizeAreRefusedByDefault) {
    texttest::LogRecorder log;
    FontFreeType giant(giantFont, 32.0f);
    ASSERT_TRUE(giant.loadFont());
    EXPECT_EQ(giant.renderGlyph(U'A'), nullptr);
    EXPECT_EQ(giant.renderGlyph(U'B'), nullptr);
    EXPECT_EQ(countOf(log.logged(), oversizedMessage), 1u) << log.logged();

    FontFreeType large(texttest::sansFont, 270.0f);
    ASSERT_TRUE(large.loadFont());
    const auto glyph = large.renderGlyph(U'A');
    ASSERT_NE(glyph, nullptr);
    EXPECT_GT(glyph->width, 150);
    EXPECT_EQ(glyph->pixels.size(), size_t(glyph->width) * size_t(glyph->height));

    FontFreeType huge(texttest::sansFont, 30000.0f);
    ASSERT_TRUE(huge.loadFont());
    EXPECT_EQ(huge.renderGlyph(U'W'), nullptr);
    EXPECT_EQ(countOf(log.logged(), oversizedMessage), 2u) << log.logged();
}

// An outlined label draws its glyphs from distance fields: the face's glyphs
// are left out at once, with one message however often the label is laid
// out, and the intact face draws all three.
TEST_F(OversizedGlyphTest, AnOutlinedLabelOfTheFaceLeavesItsGlyphsOutAtOnce) {
    LabelLayoutInfo info{};
    setLabelLayoutDefaults(info);
    info.lineHeight = 40;
    info.width = 4000;
    info.height = 400;
    info.outlineSize = 2;
    texttest::LogRecorder log;
    LabelLayout giant(nullptr);
    ASSERT_TRUE(giant.init(giantFont, "Az.", 32, 0, &info));
    ASSERT_EQ(giant.getLines().size(), 1u);
    EXPECT_TRUE(giant.getLines()[0].quads.empty());
    EXPECT_EQ(countOf(log.logged(), oversizedMessage), 1u) << log.logged();
    giant.setString(std::string(letters.begin(), letters.end()), true);
    EXPECT_TRUE(giant.getLines()[0].quads.empty());
    EXPECT_EQ(countOf(log.logged(), oversizedMessage), 1u) << "one message for the face";

    LabelLayout intact(nullptr);
    ASSERT_TRUE(intact.init(texttest::sansFont, "Az.", 32, 0, &info));
    EXPECT_EQ(intact.getLines()[0].quads.size(), 3u);
}

} // namespace
} // namespace kestrel
