/*
 * Checks glyph packing at three levels: one frame's rows and limits, an atlas that spreads glyphs
 * over several frames, and the registry that shares atlases between holders. The frame tests use
 * plain filled rectangles, so positions can be worked out by hand. The atlas and registry tests
 * need the sans font to load, and the atlas is initialised before it is asked for glyphs.
 */
#include <gtest/gtest.h>

#include "tests/text/TextTestSupport.h"
#include "text/FontAtlas.h"
#include "text/LabelLayoutInfo.h"

namespace kestrel {
namespace {

std::vector<uint8_t> filled(int w, int h, uint8_t value) { return std::vector<uint8_t>(size_t(w) * size_t(h), value); }

TEST(FontAtlasFrameTest, PacksRowsTwoPixelsApart) {
    FontAtlasFrame frame;
    frame.init(GlyphPixelFormat::Gray, 64, 64);
    Rect placed;
    auto a = filled(10, 12, 7);
    ASSERT_EQ(frame.addGlyph(10, 12, a.data(), placed), FontAtlasFrame::AddResult::Placed);
    EXPECT_TRUE(placed.origin.x == (2) && placed.origin.y == (2));
    // The next glyph starts at 2 + 10 + 2 = 14. It reads the first 50 bytes of the larger buffer,
    // which are enough for 10 by 5.
    ASSERT_EQ(frame.addGlyph(10, 5, a.data(), placed), FontAtlasFrame::AddResult::Placed);
    EXPECT_TRUE(placed.origin.x == (14) && placed.origin.y == (2));
    // 48 wide does not fit after x 26: a new row 2 below the tallest glyph.
    auto wide = filled(48, 4, 9);
    // 26 + 48 = 74 passes the width of 64. The first row's tallest glyph is 12 high, so the new
    // row starts at 2 + 12 + 2 = 16.
    ASSERT_EQ(frame.addGlyph(48, 4, wide.data(), placed), FontAtlasFrame::AddResult::Placed);
    EXPECT_TRUE(placed.origin.x == (2) && placed.origin.y == (16));
    // The first glyph covers columns 2 to 11 and rows 2 to 13, so these are its opposite corners.
    // Row 14 lies in the gap and must stay 0.
    EXPECT_EQ(frame.getBuffer()[size_t(2 * 64 + 2)], 7);
    EXPECT_EQ(frame.getBuffer()[size_t(13 * 64 + 11)], 7);
    EXPECT_EQ(frame.getBuffer()[size_t(14 * 64 + 2)], 0);
    EXPECT_EQ(frame.getBuffer()[size_t(16 * 64 + 2)], 9);
    EXPECT_TRUE(frame.isDirty());
}

TEST(FontAtlasFrameTest, LimitsOfAnEmptyFrame) {
    struct Case { int w, h; bool placed; float x, y; };
    // A width of 1020 fills the first row with its margins: 2 + 1020 + 2 = 1024. Widths 1021 and
    // 1022 go to a second row, which starts at 4 because the first is empty, and 2 + 1022 still
    // ends at 1024. A height of 1021 is refused, since 2 + 1021 + 2 = 1025.
    const Case cases[] = {{1020, 1020, true, 2, 2}, {1021, 10, true, 2, 4}, {1022, 1020, true, 2, 4},
                          {1023, 10, false, 0, 0}, {10, 1021, false, 0, 0}};
    for (const Case& c : cases) {
        FontAtlasFrame frame;
        frame.init(GlyphPixelFormat::Gray, 1024, 1024);
        auto pixels = filled(c.w, c.h, 1);
        Rect placed;
        const bool ok = frame.addGlyph(c.w, c.h, pixels.data(), placed) == FontAtlasFrame::AddResult::Placed;
        EXPECT_EQ(ok, c.placed) << c.w << "x" << c.h;
        // The zeros in the refused cases are fillers, so the origin is compared only after a
        // placement.
        if (ok) EXPECT_TRUE(placed.origin.x == (c.x) && placed.origin.y == (c.y)) << c.w << "x" << c.h;
    }
}

TEST(FontAtlasTest, GlyphItemsTexturesAndNewFrames) {
    FontFreeType font(texttest::sansFont, 40.0f);
    ASSERT_TRUE(font.loadFont());
    FontAtlas atlas(GlyphPixelFormat::Gray, 128, 128, false);
    atlas.init();
    auto letter = atlas.getGlyph(U'A', &font);
    ASSERT_TRUE(letter.has_value());
    std::shared_ptr<GlyphBitmap> bitmap = font.renderGlyph(U'A');
    // The texture rectangle reaches half a pixel past the glyph on each side: it starts at 2 - 0.5
    // = 1.5 and is one pixel wider and higher than the bitmap, all divided by the frame's 128.
    EXPECT_FLOAT_EQ(letter->textureRect.origin.x, 1.5f / 128);
    EXPECT_FLOAT_EQ(letter->textureRect.size.width, float(bitmap->width + 1) / 128);
    EXPECT_FLOAT_EQ(letter->textureRect.size.height, float(bitmap->height + 1) / 128);
    EXPECT_EQ(letter->advance, float(bitmap->advance));
    EXPECT_EQ(letter->textureIndex, 0);
    // The frame holds FreeType's pixels at (2, 2).
    const auto& buffer = atlas.getFrame(0)->getBuffer();
    for (int y = 0; y < bitmap->height; ++y)
        for (int x = 0; x < bitmap->width; ++x)
            ASSERT_EQ(buffer[size_t((y + 2) * 128 + x + 2)], bitmap->pixels[size_t(y * bitmap->width + x)]);
    // A 128-pixel frame fills up quickly: later glyphs move to new frames.
    EXPECT_TRUE(atlas.prepareLetters(U"BCDEFGHIJKLMNOPQRSTUVWXYZ", &font));
    EXPECT_GT(atlas.getCurrentFrameIndex(), 0);
    // No font is passed, so Z must already be in the atlas. As the last letter prepared it lies in
    // the current frame.
    EXPECT_EQ(atlas.getGlyph(U'Z', nullptr)->textureIndex, atlas.getCurrentFrameIndex());
    EXPECT_NE(atlas.getFrame(0), nullptr);
    // The null after the last frame lets callers walk the frames without a count.
    EXPECT_EQ(atlas.getFrame(atlas.getCurrentFrameIndex() + 1), nullptr);
    // Without a font a missing glyph is not made.
    EXPECT_FALSE(atlas.getGlyph(U'a', nullptr).has_value());
}

TEST(FontAtlasTest, GlyphTooLargeForAFrameIsRefusedAndTheAtlasStaysUsable) {
    FontFreeType font(texttest::sansFont, 120.0f);
    ASSERT_TRUE(font.loadFont());
    FontAtlas atlas(GlyphPixelFormat::Gray, 64, 64, false);
    atlas.init();
    EXPECT_FALSE(atlas.getGlyph(U'W', &font).has_value());
    // The refused glyph must not move the atlas on to another frame. The font is given with each
    // call, so a smaller one can then use the same atlas.
    EXPECT_EQ(atlas.getCurrentFrameIndex(), 0);
    FontFreeType small(texttest::sansFont, 12.0f);
    ASSERT_TRUE(small.loadFont());
    EXPECT_TRUE(atlas.getGlyph(U'x', &small).has_value());
}

TEST(FontAtlasRegistryTest, SharingByIntegerSizeAndDistanceFieldChoice) {
    LabelLayoutInfo plain{}, bold{};
    setLabelLayoutDefaults(plain);
    setLabelLayoutDefaults(bold);
    bold.bold = true;
    FontAtlasRegistry* registry = FontAtlasRegistry::getInstance();
    auto first = registry->load(texttest::sansFont, 20.2f, &plain);
    ASSERT_TRUE(first);
    auto second = registry->load(texttest::sansFont, 20.7f, &plain);
    EXPECT_EQ(first, second);
    // 20.2 and 20.7 both cut to 20, so the second load gets the first atlas, which keeps the size
    // it was made with. This needs no other holder of a plain atlas of that size in the process.
    EXPECT_FLOAT_EQ(second->getFontSize(), 20.2f);
    auto boldAtlas = registry->load(texttest::sansFont, 20.0f, &bold);
    ASSERT_TRUE(boldAtlas);
    EXPECT_NE(boldAtlas, first);
    EXPECT_TRUE(boldAtlas->getFontAtlas()->isDistanceField());
    EXPECT_FALSE(first->getFontAtlas()->isDistanceField());
    // Once every holder is gone the next load makes a new atlas.
    std::weak_ptr<TTFLabelAtlas> old = first;
    // Both pointers must go: expiry then shows that the registry itself keeps no atlas alive. The
    // new atlas reports 20.0 and not the old 20.2.
    first.reset();
    second.reset();
    EXPECT_TRUE(old.expired());
    auto again = registry->load(texttest::sansFont, 20.0f, &plain);
    ASSERT_TRUE(again);
    EXPECT_FLOAT_EQ(again->getFontSize(), 20.0f);
    EXPECT_FALSE(registry->load("/no/such/font.ttf", 20.0f, &plain));
}

} // namespace
} // namespace kestrel
