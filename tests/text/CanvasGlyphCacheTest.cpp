// The canvas keeps the glyphs it renders within a budget of bitmap bytes
// shared by all its fonts, and draws a glyph far larger than anything it could
// keep from the part of it that shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CanvasTestSupport.h"
#include "TextTestSupport.h"
#include "tests/support/TemporaryTree.h"
#include "tests/support/TestNeeds.h"
#include "text/CanvasFont.h"
#include "text/CanvasGlyphCache.h"
#include "text/RegisteredFontFamilies.h"

namespace {

using kestrel::CanvasGlyphCache;
using texttest::RecordedCanvas;
using texttest::ReferenceFace;

const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

class CanvasGlyphCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        TEST_NEEDS(kestrel::test::fileReadable(texttest::sansFont), "DejaVu Sans (tools/setup.sh installs fonts-dejavu-core)");
        ASSERT_FALSE(folder.folder().empty());
    }
    void TearDown() override { CanvasGlyphCache::setBudget(CanvasGlyphCache::defaultBudget); }

    // A family of the given font bytes, registered under a name of its own.
    std::string registerFont(const std::string& name, const std::string& bytes) {
        kestrel::registerFontFamily(name, folder.write(name + ".ttf", bytes));
        return name;
    }

    kestrel::test::TemporaryTree folder;
};

TEST_F(CanvasGlyphCacheTest, GlyphsOfAllFontsStayWithinTheBudget) {
    constexpr size_t budget = 512 * 1024;
    CanvasGlyphCache::setBudget(budget);
    const std::string sans = registerFont("CacheSans", texttest::readWholeFile(texttest::sansFont));
    const std::string serif = registerFont("CacheSerif", texttest::readWholeFile(texttest::serifFont));
    const size_t before = CanvasGlyphCache::heldBytes();
    // Letters of 120 pixels, about 10 KiB each: two fonts' worth passes the budget.
    RecordedCanvas first(400, 200), second(400, 200);
    first.canvas.set_font("120px " + sans);
    second.canvas.set_font("120px " + serif);
    std::vector<std::vector<uint8_t>> firstPictures;
    size_t most = 0;
    for (const char letter : letters) {
        first.canvas.clearRect(0, 0, 400, 200);
        first.canvas.fillText(std::string(1, letter), 10, 150);
        firstPictures.push_back(first.bytes());
        most = std::max(most, CanvasGlyphCache::heldBytes());
        second.canvas.fillText(std::string(1, letter), 10, 150);
        most = std::max(most, CanvasGlyphCache::heldBytes());
    }
    EXPECT_GT(most, before + budget / 2) << "the glyphs were not kept";
    EXPECT_LE(most, budget);
    // The glyphs dropped are rendered again, the same.
    for (size_t i = 0; i < letters.size(); ++i) {
        first.canvas.clearRect(0, 0, 400, 200);
        first.canvas.fillText(std::string(1, letters[i]), 10, 150);
        EXPECT_EQ(first.bytes(), firstPictures[i]) << letters[i];
    }
}

TEST_F(CanvasGlyphCacheTest, AGlyphTooLargeToKeepIsDrawnFromThePartThatShows) {
    // DejaVu Sans with 16 units per em in place of 2048: at 32 pixels an "M"
    // is about 3 000 pixels tall and as wide, 10 MB of coverage.
    const std::string huge = texttest::withUnitsPerEm(texttest::readWholeFile(texttest::sansFont), 16);
    const std::string path = folder.write("huge.ttf", huge);
    kestrel::registerFontFamily("HugeGlyphs", path);
    const size_t before = CanvasGlyphCache::heldBytes();
    RecordedCanvas canvas(256, 256);
    canvas.canvas.setPremultiply(false);
    canvas.canvas.set_font("32px HugeGlyphs");
    canvas.canvas.set_fillStyle("#ffffff");
    canvas.canvas.set_textBaseline("top");
    canvas.canvas.fillText(letters, -1000, -2000);
    EXPECT_LE(CanvasGlyphCache::heldBytes(), before + CanvasGlyphCache::largestKeptGlyph());

    // What shows of one glyph is FreeType's whole rendering of it, cut to the canvas.
    ReferenceFace face(path, 32);
    ASSERT_TRUE(face.isOpen());
    RecordedCanvas one(256, 256);
    one.canvas.setPremultiply(false);
    one.canvas.set_font("32px HugeGlyphs");
    one.canvas.set_fillStyle("#ffffff");
    const int penX = -1500, baseline = 1200;
    one.canvas.fillText("M", float(penX), float(baseline));
    const ReferenceFace::Glyph glyph = face.render(U'M');
    ASSERT_GT(size_t(glyph.width) * size_t(glyph.rows), CanvasGlyphCache::largestKeptGlyph());
    size_t shown = 0, differing = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const int column = x - penX - glyph.left, row = y - baseline + glyph.top;
            const int expected = column >= 0 && row >= 0 && column < glyph.width && row < glyph.rows
                                     ? glyph.coverage[size_t(row) * glyph.width + column]
                                     : 0;
            shown += expected > 0;
            differing += one.pixel(x, y)[3] != expected;
        }
    }
    EXPECT_GT(shown, 1000u) << "the test's glyph does not cross the canvas";
    EXPECT_EQ(differing, 0u);
}

// A glyph larger than any canvas holds (DejaVu Sans's "W" at 30 000 pixels is
// about 29 700 x 21 900) is refused before it is rendered, even the part of it
// that would show, with one message for the face; a glyph of the same face at
// a size a canvas holds is drawn.
TEST_F(CanvasGlyphCacheTest, AGlyphNoCanvasHoldsIsRefusedWithOneMessage) {
    const std::string sans = registerFont("GiantSans", texttest::readWholeFile(texttest::sansFont));
    texttest::LogRecorder log;
    RecordedCanvas canvas(256, 256);
    canvas.canvas.setPremultiply(false);
    canvas.canvas.set_fillStyle("#ffffff");
    canvas.canvas.set_font("30000px " + sans);
    canvas.canvas.fillText("W", -10000, 10000);
    canvas.canvas.fillText("WW", -10000, 10000);
    size_t drawn = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) drawn += canvas.pixel(x, y)[3] != 0;
    }
    EXPECT_EQ(drawn, 0u);
    const std::string logged = log.logged();
    const std::string message = "has glyphs too large to draw";
    const size_t first = logged.find(message);
    EXPECT_NE(first, std::string::npos) << logged;
    EXPECT_EQ(logged.find(message, first + 1), std::string::npos) << logged;

    canvas.canvas.set_font("200px " + sans);
    canvas.canvas.fillText("W", 0, 200);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) drawn += canvas.pixel(x, y)[3] != 0;
    }
    EXPECT_GT(drawn, 1000u);
}

// FreeType's loads of glyphs as the canvas draws text: a glyph not in the
// cache is loaded once (measured and rendered from the same load), a kept
// glyph is not loaded again, one too large to keep is loaded once a draw, and
// one refused (larger than any canvas) is never loaded after its refusal.
TEST_F(CanvasGlyphCacheTest, EachGlyphIsLoadedOnceAndARefusedOneNeverAgain) {
    kestrel::CoverageSurface surface;
    surface.reset(256, 256);
    // Loads of glyphs that one draw of the text makes, drawn at (left, top).
    auto loadsOfDraw = [&](kestrel::CanvasFont& font, const std::u32string& text, int left, int top) {
        const kestrel::CanvasTextLayout& layout = font.layOut(text);
        const uint64_t before = font.glyphLoadCount();
        font.draw(layout, left, top, layout.extent, surface);
        return font.glyphLoadCount() - before;
    };
    const auto sans = kestrel::CanvasFont::open(texttest::sansFont, 32);
    ASSERT_NE(sans, nullptr);
    EXPECT_EQ(loadsOfDraw(*sans, U"Kestrel", 0, 0), 6u) << "six distinct glyphs";
    EXPECT_EQ(loadsOfDraw(*sans, U"Kestrel", 0, 0), 0u);
    EXPECT_EQ(loadsOfDraw(*sans, U"Kestrel!", 0, 0), 1u);

    const std::string huge = folder.write("huge.ttf", texttest::withUnitsPerEm(texttest::readWholeFile(texttest::sansFont), 16));
    const auto unkept = kestrel::CanvasFont::open(huge, 32);
    ASSERT_NE(unkept, nullptr);
    for (int draw = 0; draw < 3; ++draw) EXPECT_EQ(loadsOfDraw(*unkept, U"M", -1500, -1000), 1u) << "draw " << draw;
    EXPECT_NE(std::count(surface.data(), surface.data() + 256 * 256, uint8_t(0)), 256 * 256) << "M is drawn";

    texttest::LogRecorder log;
    const auto giant = kestrel::CanvasFont::open(texttest::sansFont, 30000);
    ASSERT_NE(giant, nullptr);
    EXPECT_EQ(loadsOfDraw(*giant, U"WW", -10000, -10000), 1u);
    EXPECT_EQ(loadsOfDraw(*giant, U"WW", -10000, -10000), 0u);
    EXPECT_EQ(loadsOfDraw(*giant, U"W", -10000, -10000), 0u);
    EXPECT_NE(log.logged().find("has glyphs too large to draw"), std::string::npos) << log.logged();
}

} // namespace
