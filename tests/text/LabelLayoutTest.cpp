// Label layout without a graphics device: lines, wrapping, alignment, the
// overflow modes, clipping and the guards against empty boxes and sizes.
#include <gtest/gtest.h>

#include <cmath>

#include "text/FontAtlas.h"
#include "text/LabelLayout.h"
#include "text/LabelLayoutInfo.h"
#include "TextTestSupport.h"

namespace kestrel {
namespace {

using texttest::monoFont;

// Lays out short texts and checks the resulting lines, quads and scales as plain numbers, with no
// drawing. A test adjusts info, calls layOut, and measures the lines directly or through placed,
// which adds a line's offset to its quads. The layout keeps using the info it was given at init,
// so a later change to info shows up once that layout is laid out again. Layouts already made keep
// their quads until then, which lets tests compare results from different settings.
class LabelLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        setLabelLayoutDefaults(info);
        info.lineHeight = 30;
        info.width = 400;
        info.height = 300;
    }

    // A fresh layout of text in the mono font at size (the atlas is shared between runs).
    std::unique_ptr<LabelLayout> layOut(const std::string& text, float size = 20) {
        auto layout = std::make_unique<LabelLayout>(nullptr);
        // ASSERT cannot be used in a function that returns a value, so a failed init is recorded
        // and the layout is returned all the same.
        EXPECT_TRUE(layout->init(monoFont, text, size, 0, &info));
        return layout;
    }

    // The line's quads where they are drawn (clamping bakes the offset into them).
    static Rect placed(const TextLine& line) {
        // The line must have at least one quad, since front() on an empty vector is undefined.
        // Starting from a real quad also keeps the origin out of the merged box.
        Rect box = line.quads.front().rect;
        for (const GlyphQuad& quad : line.quads) box.mergeWith(quad.rect);
        box.origin.x += line.offsetX;
        box.origin.y += line.offsetY;
        return box;
    }

    LabelLayoutInfo info{};
};

TEST_F(LabelLayoutTest, LineFeedsMakeLinesAndCarriageReturnOverprints) {
    auto layout = layOut("ab\n\ncd");
    const auto& lines = layout->getLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].quads.size(), 2u);
    EXPECT_TRUE(lines[1].quads.empty());
    EXPECT_EQ(lines[2].quads.size(), 2u);
    // The empty line still takes its full height, so the first and third lines lie 2 * 30 = 60
    // apart. The first has the larger y.
    EXPECT_NEAR(placed(lines[0]).midY() - placed(lines[2]).midY(), 2 * info.lineHeight, 0.01);

    // The carriage return puts the pen back at the line's start without opening a new line, and
    // adds no quad itself, so quads 0 and 2 coincide, as do 1 and 3.
    auto overprint = layOut("ab\rab");
    ASSERT_EQ(overprint->getLines().size(), 1u);
    const auto& quads = overprint->getLines()[0].quads;
    ASSERT_EQ(quads.size(), 4u);
    EXPECT_FLOAT_EQ(quads[0].rect.origin.x, quads[2].rect.origin.x);
    EXPECT_FLOAT_EQ(quads[1].rect.origin.x, quads[3].rect.origin.x);
}

TEST_F(LabelLayoutTest, WrappingDependsOnTheOverflowMode) {
    const std::string text = "one two three four five six seven eight nine ten";
    struct Case {
        // The overflow mode, the wrap flag as set, and whether the text should then break into
        // lines.
        int8_t overflow;
        bool wrap;
        bool wraps;
    };
    // Modes 0 and 2 stay on one line even with the flag set, mode 1 follows the flag, and mode 3
    // wraps without it.
    for (const Case c : {Case{0, true, false}, Case{2, true, false}, Case{1, false, false}, Case{1, true, true},
                         Case{3, false, true}}) {
        SCOPED_TRACE(int(c.overflow));
        info.overflow = c.overflow;
        info.wrap = c.wrap;
        info.width = 100;
        info.height = 1000;
        auto layout = layOut(text);
        if (!c.wraps) {
            EXPECT_EQ(layout->getLines().size(), 1u);
            continue;
        }
        EXPECT_GT(layout->getLines().size(), 3u);
        for (const TextLine& line : layout->getLines()) EXPECT_LE(line.width(), 100.0f);
    }
}

TEST_F(LabelLayoutTest, AGlyphWiderThanTheBoxFollowsAnEmptyLine) {
    info.overflow = 3;
    info.width = 3;
    // The glyph does not fit in 3 units, so a break comes before it even though the line is empty.
    // It is then placed on the new line although it is too wide there as well; breaking again
    // would never end.
    auto layout = layOut("W");
    ASSERT_EQ(layout->getLines().size(), 2u);
    EXPECT_TRUE(layout->getLines()[0].quads.empty());
    EXPECT_EQ(layout->getLines()[1].quads.size(), 1u);
}

TEST_F(LabelLayoutTest, HorizontalAlignmentInTheBox) {
    info.overflow = 1;
    // With the anchor at 0, 0 the box runs from x = 0 to 400, so the three alignments give a left
    // edge at 0, a middle at 200 and a right edge at 400.
    info.anchorX = 0;
    info.anchorY = 0;
    const std::string text = "abc";
    info.halign = 0;
    // The temporary layout lives until the end of this statement. placed returns its box by value,
    // so nothing refers to the layout afterwards.
    const float left = placed(layOut(text)->getLines()[0]).minX();
    info.halign = 1;
    const Rect centred = placed(layOut(text)->getLines()[0]);
    info.halign = 2;
    const float right = placed(layOut(text)->getLines()[0]).maxX();
    EXPECT_NEAR(left, 0, 0.01);
    EXPECT_NEAR(centred.midX(), 200, 0.01);
    EXPECT_NEAR(right, 400, 0.01);
}

TEST_F(LabelLayoutTest, ShrinkHalvesATextTwiceAsWideAndNeverEnlarges) {
    info.overflow = 2;
    info.width = 10000;
    auto wide = layOut("abcdefghij");
    const float naturalWidth = wide->getMaxLineWidth();
    EXPECT_FLOAT_EQ(wide->getShrinkScale(), 1.0f);

    // Rounding down puts the ratio slightly under a half: a natural width of 121 gives 60 / 121 =
    // 0.496, which is why the last check allows 0.02.
    info.width = std::floor(naturalWidth / 2);
    auto shrunk = layOut("abcdefghij");
    EXPECT_NEAR(shrunk->getShrinkScale(), info.width / naturalWidth, 0.01);
    EXPECT_NEAR(shrunk->getShrinkScale(), 0.5, 0.02);
}

TEST_F(LabelLayoutTest, ClampCutsGlyphsAtTheBoxAndDropsLinesOutside) {
    info.overflow = 1;
    info.width = 400;
    // The line middles lie near +40, 0 and -40 while the box covers only -6 to 6. The outer lines
    // fall wholly outside and are flagged as clipped, but they stay in the list.
    info.height = 12;
    info.lineHeight = 40;
    auto layout = layOut("Hg\nHg\nHg");
    const auto& lines = layout->getLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].clipped);
    EXPECT_FALSE(lines[1].clipped);
    EXPECT_TRUE(lines[2].clipped);

    // The middle line is centred: it is taller than the 12-high box.
    const Rect clip(-200, -6, 400, 12);
    // Lays out the same text uncut for comparison. It reads the shared info, so the mode is
    // switched to 0 for this one layout and put back to 1 at once.
    auto unclipped = [&] {
        info.overflow = 0;
        auto free = layOut("Hg\nHg\nHg");
        info.overflow = 1;
        return free;
    }();
    bool cut = false;
    for (size_t q = 0; q < lines[1].quads.size(); ++q) {
        const GlyphQuad& quad = lines[1].quads[q];
        EXPECT_GE(quad.rect.minY(), clip.minY() - 0.01);
        EXPECT_LE(quad.rect.maxY(), clip.maxY() + 0.01);
        // Quads are paired by index, so clamping has to keep the order of the quads within a line.
        const GlyphQuad& whole = unclipped->getLines()[1].quads[q];
        if (quad.rect.size.height < whole.rect.size.height - 0.01f) {
            cut = true;
            const float kept = quad.rect.size.height / whole.rect.size.height;
            // The texture height must shrink by the same share as the quad: one cut from 15 to 12
            // keeps 0.8 of it. Otherwise the glyph would be squashed instead of cropped.
            EXPECT_NEAR(quad.textureRect.size.height, whole.textureRect.size.height * kept, 1e-5);
            EXPECT_FLOAT_EQ(quad.textureRect.size.width, whole.textureRect.size.width);
        }
    }
    // Fails if the loop never met a shortened quad, in which case the proportions above went
    // unchecked.
    EXPECT_TRUE(cut);
}

TEST_F(LabelLayoutTest, UnderlineAddsThreePiecesPerLineWithGlyphs) {
    info.underline = true;
    auto layout = layOut("ab\n\ncd");
    const auto& lines = layout->getLines();
    ASSERT_EQ(lines.size(), 3u);
    // Two glyph quads come first, then the underline's pieces at indices 2, 3 and 4. An empty line
    // gets none.
    EXPECT_EQ(lines[0].quads.size(), 5u);
    EXPECT_TRUE(lines[1].quads.empty());
    EXPECT_EQ(lines[2].quads.size(), 5u);
    const GlyphQuad& leftCap = lines[0].quads[2];
    const GlyphQuad& middle = lines[0].quads[3];
    // The middle piece's texture starts where the left cap's ends, so the two are neighbouring
    // slices of one image.
    EXPECT_NEAR(middle.textureRect.origin.x - leftCap.textureRect.origin.x, leftCap.textureRect.size.width, 1e-6);
}

// A division by a zero box or font size would surface here as infinity or NaN. A layout without
// lines is judged by its two scales alone.
bool finiteLayout(const LabelLayout& layout) {
    for (const TextLine& line : layout.getLines()) {
        if (!std::isfinite(line.offsetX) || !std::isfinite(line.offsetY)) return false;
        for (const GlyphQuad& quad : line.quads) {
            if (!std::isfinite(quad.rect.origin.x) || !std::isfinite(quad.rect.size.width)) return false;
        }
    }
    return std::isfinite(layout.getShrinkScale()) && std::isfinite(layout.getScale());
}

TEST_F(LabelLayoutTest, EmptyBoxesAndZeroSizesStayFinite) {
    for (int8_t overflow : {0, 1, 2, 3}) {
        SCOPED_TRACE(int(overflow));
        info.overflow = overflow;
        info.wrap = true;
        info.width = 0;
        info.height = 0;
        auto layout = layOut("abc\ndef");
        EXPECT_TRUE(finiteLayout(*layout));
        auto empty = layOut("");
        // Empty text still gives one line, not none.
        EXPECT_EQ(empty->getLines().size(), 1u);
        EXPECT_TRUE(finiteLayout(*empty));
    }
    info.overflow = 2;
    info.width = 0;
    // A box of zero width shrinks the text to scale 0, a finite value.
    EXPECT_FLOAT_EQ(layOut("abc")->getShrinkScale(), 0.0f);

    texttest::LogRecorder log;
    LabelLayout zero(nullptr);
    EXPECT_FALSE(zero.init(monoFont, "abc", 0, 0, &info));
    EXPECT_NE(log.logged().find("cannot be rasterised"), std::string::npos);
    EXPECT_FALSE(zero.updateContent());

    LabelLayout retinaOnly(nullptr);
    // A font size of 0 is accepted when the fourth argument gives a size to rasterise at. The
    // scale is then 0 / 20 = 0.
    ASSERT_TRUE(retinaOnly.init(monoFont, "abc", 0, 20, &info));
    EXPECT_FLOAT_EQ(retinaOnly.getScale(), 0.0f);
    EXPECT_TRUE(finiteLayout(retinaOnly));
}

// A size no glyph of the atlas can have (up to ones no integer holds) is
// refused before the font is loaded at it; the largest that fits still lays out.
TEST_F(LabelLayoutTest, FontSizesPastAnyGlyphAreRefused) {
    // 1025 is just past the 1024 accepted below, 3e9 is past a signed 32-bit integer, 1e30 is past
    // 64 bits, and 3.4e38 is close to the largest float. Converting a float to an integer type
    // that cannot hold it is undefined, so the size has to be checked before any such conversion.
    for (const float size : {1025.0f, 3e9f, 1e30f, 3.4e38f}) {
        SCOPED_TRACE(size);
        texttest::LogRecorder log;
        LabelLayout huge(nullptr);
        EXPECT_FALSE(huge.init(monoFont, "abc", size, 0, &info));
        EXPECT_NE(log.logged().find("is larger than any glyph the atlas holds"), std::string::npos) << log.logged();
        EXPECT_FALSE(huge.updateContent());
        LabelLayout retina(nullptr);
        // The limit holds for the fourth argument too, even when the font size itself is ordinary.
        EXPECT_FALSE(retina.init(monoFont, "abc", 20, size, &info));
    }
    LabelLayout largest(nullptr);
    EXPECT_TRUE(largest.init(monoFont, "abc", 1024, 0, &info));
}

TEST_F(LabelLayoutTest, SetStringRelaysOutOnChangeOrForce) {
    auto layout = layOut("ab");
    layout->setString("abcd", false);
    EXPECT_EQ(layout->getLines()[0].quads.size(), 4u);
    info.spaceX = 10;
    const float before = layout->getLines()[0].width();
    // The text is unchanged and nothing is forced, so the new spacing is not picked up yet.
    layout->setString("abcd", false);
    EXPECT_FLOAT_EQ(layout->getLines()[0].width(), before);
    layout->setString("abcd", true);
    // Four glyphs have three gaps of 10 between them, hence 30; the line's width takes in no
    // spacing after the last glyph.
    EXPECT_NEAR(layout->getLines()[0].width(), before + 30, 0.01);
}

TEST_F(LabelLayoutTest, AMissingFontGivesNoAtlasAndNoLines) {
    LabelLayout layout(nullptr);
    EXPECT_FALSE(layout.init("/no/such/font.ttf", "abc", 20, 0, &info));
    // A failed init leaves an object that can still be called: updating reports false and the list
    // of lines is empty.
    EXPECT_FALSE(layout.updateContent());
    EXPECT_TRUE(layout.getLines().empty());
}

TEST_F(LabelLayoutTest, BrokenUtf8LaysOutEveryWholeCharacterAndOneReplacementEach) {
    // "Hi there " and half an emoji, as the script engine writes a lone
    // surrogate; a stray byte; a cut-short sequence at the end.
    const struct {
        const char* name;
        // A hex escape takes in every hex digit that follows. These strings work because the next
        // letter is t; a letter from a to f would become part of the escape.
        std::string text;
        // The same text with U+FFFD, the bytes EF BF BD, written in place of the broken part. A
        // three-byte surrogate or a cut-short sequence counts as one replacement, not one per
        // byte.
        std::string replaced;
    } cases[] = {
        {"lone surrogate", "Hi there \xED\xA0\xBD", "Hi there \xEF\xBF\xBD"},
        {"stray byte", "Hi\x80there", "Hi\xEF\xBF\xBDthere"},
        {"cut short", "Hi there \xF0\x9F\x98", "Hi there \xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        auto broken = layOut(c.text);
        auto replaced = layOut(c.replaced);
        ASSERT_EQ(broken->getLines().size(), 1u) << c.name;
        ASSERT_EQ(replaced->getLines().size(), 1u) << c.name;
        const auto& quads = broken->getLines()[0].quads;
        const auto& expected = replaced->getLines()[0].quads;
        ASSERT_EQ(quads.size(), expected.size()) << c.name;
        for (size_t i = 0; i < quads.size(); ++i) {
            EXPECT_FLOAT_EQ(quads[i].rect.origin.x, expected[i].rect.origin.x) << c.name << " " << i;
            EXPECT_FLOAT_EQ(quads[i].rect.size.width, expected[i].rect.size.width) << c.name << " " << i;
        }
    }
}

} // namespace
} // namespace kestrel
