// Loading fonts through FreeType from memory, rendering glyphs and kerning.
#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "tests/support/TemporaryTree.h"
#include "text/FontFreeType.h"
#include "text/GlyphRows.h"

namespace {

using texttest::LogRecorder;
using texttest::ReferenceFace;

TEST(FontFreeType, RenderedGlyphsMatchFreeTypeRowForRow) {
    // Several sizes and shapes, so bitmap widths vary.
    for (const int size : {9, 13, 20, 31}) {
        kestrel::FontFreeType font(texttest::sansFont, float(size));
        ASSERT_TRUE(font.loadFont());
        ReferenceFace reference(texttest::sansFont, size);
        ASSERT_TRUE(reference.isOpen());
        for (const char32_t character : {U'A', U'g', U'i', U'W', U'\u00E9'}) {
            const ReferenceFace::Glyph expected = reference.render(character);
            const auto glyph = font.renderGlyph(character);
            ASSERT_NE(glyph, nullptr);
            EXPECT_EQ(glyph->format, kestrel::GlyphPixelFormat::Gray);
            EXPECT_EQ(glyph->width, expected.width);
            EXPECT_EQ(glyph->height, expected.rows);
            EXPECT_EQ(glyph->pixels, expected.coverage) << "size " << size << " char " << uint32_t(character);
            EXPECT_EQ(glyph->advance, reference.advance(character));
            EXPECT_EQ(glyph->padding, 0);
        }
    }
}

TEST(FontFreeType, GlyphRectangleHoldsBearingsAndMetricsSize) {
    kestrel::FontFreeType font(texttest::sansFont, 24.0f);
    ASSERT_TRUE(font.loadFont());
    ReferenceFace reference(texttest::sansFont, 24);
    FT_Load_Char(reference.get(), U'M', FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT);
    const FT_Glyph_Metrics& metrics = reference.get()->glyph->metrics;
    const auto glyph = font.renderGlyph(U'M');
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->rect.origin.x, float(metrics.horiBearingX >> 6));
    EXPECT_EQ(glyph->rect.origin.y, float(-(metrics.horiBearingY >> 6)));
    EXPECT_EQ(glyph->rect.size.width, float(metrics.width >> 6));
    EXPECT_EQ(glyph->rect.size.height, float(metrics.height >> 6));
}

TEST(FontFreeType, MissingFileIsReadOnceAndLogged) {
    kestrel::test::TemporaryTree folder;
    const std::string path = folder.path("arrives-later.ttf");
    LogRecorder log;
    kestrel::FontFreeType first(path, 12.0f);
    EXPECT_FALSE(first.loadFont());
    // The message says the file is missing, not that it could not be parsed.
    EXPECT_NE(log.logged().find("[error] font file " + path + " does not exist\n"), std::string::npos);
    EXPECT_EQ(log.logged().find("failed to parse font"), std::string::npos);
    // The file appears now, but the library already holds its (empty) bytes.
    folder.write("arrives-later.ttf", texttest::readWholeFile(texttest::sansFont));
    kestrel::FontFreeType second(path, 12.0f);
    EXPECT_FALSE(second.loadFont());
    // A path not seen before is read.
    kestrel::FontFreeType fresh(texttest::sansFont, 12.0f);
    EXPECT_TRUE(fresh.loadFont());
}

TEST(FontFreeType, BadFontBytesFailCleanly) {
    kestrel::test::TemporaryTree folder;
    const std::string half = texttest::readWholeFile(texttest::sansFont).substr(0, 200);
    for (const std::string& bytes : {std::string("not a font at all"), half}) {
        const std::string path = folder.write("bad" + std::to_string(bytes.size()) + ".ttf", bytes);
        LogRecorder log;
        kestrel::FontFreeType font(path, 12.0f);
        EXPECT_FALSE(font.loadFont());
        EXPECT_NE(log.logged().find("failed to parse font"), std::string::npos);
        EXPECT_EQ(font.renderGlyph(U'A'), nullptr);
        EXPECT_EQ(font.getKerningForText(U"AV"), nullptr);
        EXPECT_EQ(font.getKerning(U'A', U'V'), 0);
    }
}

TEST(FontFreeType, KerningFollowsFreeType) {
    kestrel::FontFreeType font(texttest::sansFont, 40.0f);
    ASSERT_TRUE(font.loadFont());
    ReferenceFace reference(texttest::sansFont, 40);
    const auto single = font.getKerningForText(U"A");
    if (!FT_HAS_KERNING(reference.get())) {
        EXPECT_EQ(single, nullptr);
        return;
    }
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(*single, std::vector<int32_t>{0});
    const std::u32string text = U"AVTo";
    const auto kernings = font.getKerningForText(text);
    ASSERT_NE(kernings, nullptr);
    ASSERT_EQ(kernings->size(), text.size());
    EXPECT_EQ((*kernings)[0], 0);
    for (size_t i = 1; i < text.size(); ++i) {
        FT_Vector expected{};
        FT_Get_Kerning(reference.get(), FT_Get_Char_Index(reference.get(), text[i - 1]),
                       FT_Get_Char_Index(reference.get(), text[i]), FT_KERNING_DEFAULT, &expected);
        EXPECT_EQ((*kernings)[i], int32_t(expected.x >> 6)) << i;
    }
    // A character the face lacks has no glyph index and no kerning.
    EXPECT_EQ(font.getKerning(U'A', U'\U0010FFFD'), 0);
}

TEST(FontFreeType, MetricsComeFromTheSizedFace) {
    kestrel::FontFreeType font(texttest::serifFont, 18.0f);
    EXPECT_EQ(font.getAscender(), 0);
    ASSERT_TRUE(font.loadFont());
    ReferenceFace reference(texttest::serifFont, 18);
    EXPECT_EQ(font.getAscender(), reference.ascender());
    EXPECT_EQ(font.getLineHeight(), reference.lineHeight());
    EXPECT_EQ(font.getAdvance(U'w'), reference.advance(U'w'));
}

} // namespace

namespace {

TEST(GlyphRows, RowsAreCopiedByTheirPitch) {
    // Two rows of three bytes, each padded to five; 9s are padding.
    const uint8_t padded[] = {1, 2, 3, 9, 9, 4, 5, 6, 9, 9};
    EXPECT_EQ(kestrel::copyGlyphRows(padded, 3, 2, 5), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    // Upward flow: the last stored row is the top one.
    EXPECT_EQ(kestrel::copyGlyphRows(padded, 3, 2, -5), (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
    const uint8_t packed[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(kestrel::copyGlyphRows(packed, 3, 2, 3), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(kestrel::copyGlyphRows(packed, 3, 2, 2), (std::vector<uint8_t>(6, 0)));
    EXPECT_TRUE(kestrel::copyGlyphRows(nullptr, 0, 0, 0).empty());
}

} // namespace

namespace {

// The font bytes with every character-map record relabelled to the given
// platform and encoding, so the face has no Unicode map.
std::string withCharmapsRelabelled(std::string font, uint16_t platform, uint16_t encoding) {
    const auto u16 = [&](size_t at) { return size_t(uint8_t(font[at]) << 8 | uint8_t(font[at + 1])); };
    const auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
    const auto put16 = [&](size_t at, uint16_t value) {
        font[at] = char(value >> 8);
        font[at + 1] = char(value & 0xFF);
    };
    const size_t tables = u16(4);
    for (size_t record = 12; record < 12 + tables * 16; record += 16) {
        if (font.compare(record, 4, "cmap") != 0) continue;
        const size_t cmap = u32(record + 8);
        for (size_t i = 0; i < u16(cmap + 2); ++i) {
            put16(cmap + 4 + i * 8, platform);
            put16(cmap + 4 + i * 8 + 2, encoding);
        }
    }
    return font;
}

TEST(FontFreeType, CharmapFallback) {
    kestrel::test::TemporaryTree folder;
    const std::string sans = texttest::readWholeFile(texttest::sansFont);
    // Windows symbol maps: no Unicode map, but one with an encoding.
    kestrel::FontFreeType symbol(folder.write("symbol.ttf", withCharmapsRelabelled(sans, 3, 0)), 16.0f);
    EXPECT_TRUE(symbol.loadFont());
    EXPECT_EQ(symbol.getEncoding(), uint32_t(FT_ENCODING_MS_SYMBOL));
    // An untouched face keeps Unicode.
    kestrel::FontFreeType plain(texttest::sansFont, 16.0f);
    EXPECT_TRUE(plain.loadFont());
    EXPECT_EQ(plain.getEncoding(), uint32_t(FT_ENCODING_UNICODE));
}

} // namespace

namespace {

// A bitmap font of one 8-pixel glyph, in the text form FreeType reads (BDF).
const char* const eightPixelFont = R"(STARTFONT 2.1
FONT -kestrel-block-medium-r-normal--8-80-72-72-c-80-iso10646-1
SIZE 8 72 72
FONTBOUNDINGBOX 8 8 0 0
STARTPROPERTIES 4
PIXEL_SIZE 8
FONT_ASCENT 8
FONT_DESCENT 0
DEFAULT_CHAR 65
ENDPROPERTIES
CHARS 1
STARTCHAR A
ENCODING 65
SWIDTH 1000 0
DWIDTH 8 0
BBX 8 8 0 0
BITMAP
FF
81
81
81
81
81
81
FF
ENDCHAR
ENDFONT
)";

// A face that has glyphs at its own size alone fails to load at any other,
// with one message however often it is loaded there.
TEST(FontFreeType, ABitmapFaceAtAnotherSizeFailsWithOneMessage) {
    kestrel::test::TemporaryTree folder;
    const std::string path = folder.write("block.bdf", eightPixelFont);
    LogRecorder log;
    for (int i = 0; i < 3; ++i) {
        kestrel::FontFreeType other(path, 20.0f);
        EXPECT_FALSE(other.loadFont());
    }
    const std::string message = "block.bdf has no glyphs at 20 px";
    const size_t first = log.logged().find(message);
    EXPECT_NE(first, std::string::npos) << log.logged();
    EXPECT_EQ(log.logged().find(message, first + 1), std::string::npos) << log.logged();
    kestrel::FontFreeType own(path, 8.0f);
    ASSERT_TRUE(own.loadFont()) << log.logged();
    const auto glyph = own.renderGlyph(U'A');
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->width, 8);
    EXPECT_EQ(glyph->height, 8);
}

} // namespace
