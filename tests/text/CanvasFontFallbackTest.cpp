// Canvas text falls back, character by character, to the installed face that
// fontconfig's own matching picks for the family and the character; a
// character no installed face has is the face's missing-glyph box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CanvasTestSupport.h"
#include "TextTestSupport.h"
#include "core/TextEncoding.h"
#include "tests/support/TestNeeds.h"

namespace {

using texttest::RecordedCanvas;
using texttest::ReferenceFace;

const std::string cjkFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const std::string symbolFont = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
const std::string musicFont = "/usr/share/fonts/truetype/freefont/FreeSerif.ttf";
const char* const fontsNeed =
    "the CJK, symbol and music fonts /usr/share/fonts/truetype/wqy/wqy-microhei.ttc, "
    "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf and /usr/share/fonts/truetype/freefont/FreeSerif.ttf, "
    "and fc-match (tools/setup.sh installs fonts-wqy-microhei, fonts-symbola, fonts-freefont-ttf and fontconfig)";

constexpr int canvasWidth = 64, canvasHeight = 64, penX = 8, baseline = 44, pixelSize = 32;

struct MatchedFace {
    std::string file;
    int index = 0;
};

// The first face the fc-match tool gives for the pattern, asked with its
// options ("-s" to sort): an independent ask of fontconfig, not the canvas's.
MatchedFace fcMatchFirst(const std::string& options, const std::string& pattern) {
    MatchedFace face;
    const std::string command = "fc-match " + options + " -f '%{file}\\n%{index}\\n' '" + pattern + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return face;
    char buffer[4096];
    std::string output;
    for (size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) output.append(buffer, read);
    const size_t lineEnd = output.find('\n');
    if (lineEnd == std::string::npos) return face;
    face.file = output.substr(0, lineEnd);
    face.index = std::atoi(output.c_str() + lineEnd + 1);
    return face;
}

// What fontconfig's matching (FcFontMatch) picks for the pattern.
MatchedFace fcMatch(const std::string& pattern) { return fcMatchFirst("", pattern); }

// The first face of fontconfig's sorted match for the pattern (FcFontSort).
MatchedFace fcSortedFirst(const std::string& pattern) { return fcMatchFirst("-s", pattern); }

std::string hex(char32_t character) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", unsigned(character));
    return text;
}

// The alpha channel of a canvas with the character drawn in white at the pen.
std::vector<uint8_t> drawnAlpha(const std::string& font, const std::string& text, int width = canvasWidth) {
    return texttest::textAlpha(width, canvasHeight, font, text, penX, baseline);
}

// The same picture made from FreeType's rendering of the face alone. The
// canvas cuts a line's glyphs to its box: the advance wide, the line height
// of the font's own (primary) face tall from its ascender above the baseline.
std::vector<uint8_t> referenceAlpha(const MatchedFace& matched, char32_t character, const MatchedFace& primary) {
    std::vector<uint8_t> alpha(size_t(canvasWidth) * canvasHeight, 0);
    ReferenceFace face(matched.file, pixelSize, matched.index);
    ReferenceFace primaryFace(primary.file, pixelSize, primary.index);
    if (!face.isOpen() || !primaryFace.isOpen()) return alpha;
    const int boxRight = penX + int((face.outlineAdvance(character) + 32) >> 6);
    const int boxTop = baseline - primaryFace.ascender();
    const int boxBottom = boxTop + primaryFace.lineHeight();
    const ReferenceFace::Glyph glyph = face.render(character);
    for (int row = 0; row < glyph.rows; ++row) {
        for (int column = 0; column < glyph.width; ++column) {
            const int x = penX + glyph.left + column, y = baseline - glyph.top + row;
            if (x < penX || x >= boxRight || y < boxTop || y >= boxBottom) continue;
            if (x >= canvasWidth || y >= canvasHeight) continue;
            alpha[size_t(y) * canvasWidth + x] = glyph.coverage[size_t(row) * glyph.width + column];
        }
    }
    return alpha;
}

std::string utf8Of(char32_t character) {
    std::string text;
    kestrel::convertUtf32ToUtf8(std::u32string(1, character), text);
    return text;
}

class CanvasFontFallback : public ::testing::Test {
protected:
    void SetUp() override {
        TEST_NEEDS(kestrel::test::fileReadable(cjkFont) && kestrel::test::fileReadable(symbolFont) &&
                       kestrel::test::fileReadable(musicFont) && !fcMatch("sans-serif").file.empty(),
                   fontsNeed);
    }
};

TEST_F(CanvasFontFallback, EachCharacterIsDrawnByTheFaceFontconfigMatchesForIt) {
    const char32_t noFontHasIt = 0x10FFFD;  // a private-use code point
    const std::u32string characters = {U'a', U'ж', U'€', U'あ', U'你', U'✓', U'\U0001D11E', U'\U0001F600',
                                       U'\U0001F3AE', noFontHasIt};
    for (const std::string family : {"sans-serif", "serif", "NoSuchFamilyOnThisMachine"}) {
        const MatchedFace primary = fcMatch(family);
        const std::vector<uint8_t> missingBox = referenceAlpha(primary, noFontHasIt, primary);
        ASSERT_NE(missingBox, std::vector<uint8_t>(missingBox.size(), 0)) << family << ": the box has pixels";
        for (const char32_t character : characters) {
            const MatchedFace expected = fcMatch(family + ":charset=" + hex(character));
            const std::string what = family + " U+" + hex(character) + " from " + expected.file;
            const std::vector<uint8_t> drawn = drawnAlpha("32px " + family, utf8Of(character));
            EXPECT_EQ(drawn, referenceAlpha(expected, character, primary)) << what;
            if (character == noFontHasIt) {
                EXPECT_EQ(drawn, missingBox) << what;
            } else {
                EXPECT_NE(drawn, missingBox) << what << " is drawn as the missing-glyph box";
                EXPECT_GT(std::count_if(drawn.begin(), drawn.end(), [](uint8_t a) { return a > 128; }), 20)
                    << what << " is not drawn";
            }
        }
    }
    // The CJK, symbol and music fonts are what stands in here.
    EXPECT_EQ(fcMatch("sans-serif:charset=4f60").file, cjkFont);
    EXPECT_EQ(fcMatch("sans-serif:charset=1f3ae").file, symbolFont);
    EXPECT_EQ(fcMatch("sans-serif:charset=1d11e").file, musicFont);
}

// A character the named face lacks is drawn, and measured, in the face that
// fontconfig's sorted match for the family with that character gives first:
// the digits of Hebrew text in Noto Sans Hebrew come from Noto Sans (not
// DejaVu Sans, whose digits are wider), as fc-match -s and Chromium take them.
TEST_F(CanvasFontFallback, ACharacterTheFaceLacksComesFromFontconfigsSortedMatch) {
    const std::string noto = "/usr/share/fonts/truetype/noto/";
    TEST_NEEDS(kestrel::test::fileReadable(noto + "NotoSansHebrew-Regular.ttf") &&
                   kestrel::test::fileReadable(noto + "NotoSans-Regular.ttf"),
               "the Noto fonts (tools/setup.sh installs fonts-noto-core)");
    struct Case {
        const char* family;  // as the canvas names it: fontconfig compares names without blanks
        char32_t character;
    };
    const Case cases[] = {
        {"NotoSansHebrew", U'4'},      {"NotoSansHebrew", U'a'},     {"NotoSansArabic", U'€'},
        {"NotoSansDevanagari", U'ж'},  {"NotoSerif", U'ש'},          {"NotoSansArmenian", U'ა'},
        {"DejaVuSans", U'あ'},         {"NotoSansThai", U'你'},      {"serif", U'✓'},
        {"monospace", U'ก'},           {"NotoSansHebrew", U'\U0001F3AE'},
    };
    for (const Case& test : cases) {
        const MatchedFace primary = fcMatch(test.family);
        const MatchedFace expected = fcSortedFirst(std::string(test.family) + ":charset=" + hex(test.character));
        const std::string what = std::string(test.family) + " U+" + hex(test.character) + " from " + expected.file;
        ReferenceFace primaryFace(primary.file, pixelSize, primary.index);
        ReferenceFace expectedFace(expected.file, pixelSize, expected.index);
        ASSERT_TRUE(primaryFace.isOpen() && expectedFace.isOpen()) << what;
        ASSERT_FALSE(primaryFace.hasGlyph(test.character)) << what << ": the family's own face has it";
        ASSERT_TRUE(expectedFace.hasGlyph(test.character)) << what << ": fontconfig's first face lacks it";
        EXPECT_EQ(drawnAlpha("32px " + std::string(test.family), utf8Of(test.character)),
                  referenceAlpha(expected, test.character, primary))
            << what;
        RecordedCanvas canvas(8, 8);
        canvas.canvas.set_font("32px " + std::string(test.family));
        EXPECT_EQ(canvas.canvas.measureText(utf8Of(test.character)).width,
                  float((expectedFace.outlineAdvance(test.character) + 32) >> 6))
            << what;
    }
    // The digits of "42" in Hebrew text: Noto Sans's, 37 pixels at 32 px.
    const MatchedFace digits = fcSortedFirst("NotoSansHebrew:charset=34");
    EXPECT_EQ(digits.file, noto + "NotoSans-Regular.ttf");
    ReferenceFace notoSans(digits.file, pixelSize);
    RecordedCanvas canvas(8, 8);
    canvas.canvas.set_font("32px NotoSansHebrew");
    const float digitsWidth = float((notoSans.outlineAdvance(U'4') + notoSans.outlineAdvance(U'2') + 32) >> 6);
    EXPECT_EQ(canvas.canvas.measureText("42").width, digitsWidth);
}

TEST_F(CanvasFontFallback, MeasureAddsTheAdvancesOfTheFacesThatDrawEachCharacter) {
    const std::u32string line = U"aж€あ你✓\U0001D11E\U0001F600b";
    long advances = 0;
    for (const char32_t character : line) {
        const MatchedFace face = fcMatch("sans-serif:charset=" + hex(character));
        ReferenceFace reference(face.file, pixelSize, face.index);
        ASSERT_TRUE(reference.isOpen()) << face.file;
        advances += reference.outlineAdvance(character);
    }
    const int expected = int((advances + 32) >> 6);
    std::string text;
    ASSERT_TRUE(kestrel::convertUtf32ToUtf8(line, text));
    RecordedCanvas canvas(400, 64);
    canvas.canvas.set_font("32px sans-serif");
    EXPECT_EQ(int(canvas.canvas.measureText(text).width), expected);
    // What is drawn ends inside the measured width, in its last character, "b".
    canvas.canvas.setPremultiply(false);
    canvas.canvas.set_fillStyle("#ffffff");
    canvas.canvas.fillText(text, 0, baseline);
    int rightmost = -1;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 400; ++x)
            if (canvas.pixel(x, y)[3] != 0) rightmost = std::max(rightmost, x);
    ReferenceFace latin(fcMatch("sans-serif").file, pixelSize);
    EXPECT_LT(rightmost, expected);
    EXPECT_GT(rightmost, expected - latin.advance(U'b'));
}

TEST_F(CanvasFontFallback, BrokenUtf8DrawsTheValidCharactersAndOneReplacementEach) {
    // "Hi " with a lone surrogate as the script engine writes it, and a cut-short sequence.
    const std::string broken = std::string("Hi \xED\xA0\xBD") + "x\xE4\xBD";
    const std::string replaced = "Hi \xEF\xBF\xBDx\xEF\xBF\xBD";
    RecordedCanvas canvas(200, 64);
    canvas.canvas.set_font("32px sans-serif");
    EXPECT_EQ(canvas.canvas.measureText(broken).width, canvas.canvas.measureText(replaced).width);
    EXPECT_GT(canvas.canvas.measureText(broken).width, canvas.canvas.measureText("Hi x").width);
    const std::vector<uint8_t> drawn = drawnAlpha("32px sans-serif", broken, 200);
    EXPECT_EQ(drawn, drawnAlpha("32px sans-serif", replaced, 200));
    EXPECT_NE(drawn, drawnAlpha("32px sans-serif", "Hi x", 200));
}

} // namespace
