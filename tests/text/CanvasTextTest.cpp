// Text on the canvas: coverage painted in the fill colour, metrics against
// FreeType, alignment, and fonts registered by family.
#include <gtest/gtest.h>

#include <ostream>

#include <functional>

#include "CanvasTestSupport.h"
#include "TextTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryTree.h"
#include "text/RegisteredFontFamilies.h"

namespace {

using texttest::Pixel;
using texttest::RecordedCanvas;
using texttest::ReferenceFace;

// A family registered to a known file, so text is drawn with a face the test
// can render itself.
const char* const probeFamily = "CanvasProbeSans";

// The family is registered once per test suite, before its first test. CanvasTextPaint inherits
// this step, and the helpers that set probeFamily as the font depend on it, so tests using them
// belong on this fixture.
class CanvasText : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kestrel::registerFontFamily(probeFamily, texttest::sansFont); }
};

// The expected buffer: glyph coverage of character drawn with its baseline at
// (x, baselineY), painted by paint(c) where c > 0.
std::vector<uint8_t> expectedBuffer(int width, int height, ReferenceFace& face, char32_t character, int x,
                                    int baselineY, const std::function<Pixel(int)>& paint) {
    // Starts as zeros, because the canvas leaves uncovered pixels at four zero bytes even when the
    // fill colour is stored unmultiplied.
    std::vector<uint8_t> buffer(size_t(width) * height * 4, 0);
    const ReferenceFace::Glyph glyph = face.render(character);
    for (int row = 0; row < glyph.rows; ++row) {
        for (int column = 0; column < glyph.width; ++column) {
            const int c = glyph.coverage[size_t(row) * glyph.width + column];
            // The glyph's top counts upwards from the baseline while rows count downwards. With
            // the baseline at 50 and a top of 29, row 0 lands on y = 21 and row 29 on the baseline
            // itself.
            const int px = x + glyph.left + column, py = baselineY - glyph.top + row;
            // Zero coverage has to be skipped before paint is asked: a straight red paint(0) would
            // give 255,0,0,0 where the canvas holds 0,0,0,0. The other conditions cut off what
            // falls outside the buffer, so the index below stays in range.
            if (c == 0 || px < 0 || py < 0 || px >= width || py >= height) continue;
            const Pixel p = paint(c);
            for (int k = 0; k < 4; ++k) buffer[(size_t(py) * width + px) * 4 + k] = uint8_t(p[k]);
        }
    }
    return buffer;
}

// One fill style with the pixel it should leave: paint turns a coverage of 1 to 255 into the
// expected red, green, blue and alpha for that premultiply setting.
struct PaintCase {
    const char* style;
    bool premultiply;
    std::function<Pixel(int)> paint;
};

// GoogleTest finds this by argument-dependent lookup and names the case with it in failures;
// without it the struct would be printed as raw bytes.
void PrintTo(const PaintCase& c, std::ostream* out) { *out << c.style << (c.premultiply ? " premultiplied" : " straight"); }

class CanvasTextPaint : public CanvasText, public ::testing::WithParamInterface<PaintCase> {};

TEST_P(CanvasTextPaint, CoveredPixelsTakeTheFillColourWithCoverageAsAlpha) {
    const PaintCase& c = GetParam();
    RecordedCanvas canvas(64, 64);
    canvas.canvas.setPremultiply(c.premultiply);
    canvas.canvas.set_font(std::string("40px ") + probeFamily);
    canvas.canvas.set_fillStyle(c.style);
    canvas.canvas.fillText("H", 10, 50);
    // Setting the font, the style and the premultiply flag reports nothing, so the one fillText
    // gives the one report. It is an ASSERT because reports[0] is read below.
    ASSERT_EQ(canvas.reports.size(), 1u);
    ReferenceFace face(texttest::sansFont, 40);
    const std::vector<uint8_t> expected = expectedBuffer(64, 64, face, U'H', 10, 50, c.paint);
    EXPECT_EQ(canvas.reports[0], expected);
}

INSTANTIATE_TEST_SUITE_P(Colours, CanvasTextPaint, ::testing::Values(
    PaintCase{"#ff0000", false, [](int c) { return Pixel{255, 0, 0, c}; }},
    PaintCase{"#ff0000", true, [](int c) { return Pixel{c, 0, 0, c}; }},
    // Semi-transparent fills keep their alpha.
    PaintCase{"rgba(255,0,0,0.5)", true, [](int c) { int h = int(float(c) * 0.5f); return Pixel{h, 0, 0, h}; }},
    PaintCase{"rgba(255,0,0,0.5)", false, [](int c) { return Pixel{255, 0, 0, int(float(c) * 0.5f)}; }},
    PaintCase{"rgb(0,128,255)", true, [](int c) {
        // Each colour channel is scaled by the coverage. For c = 100 green is 100 * 128 / 255 =
        // 50.2, stored as 50, while full blue becomes c itself.
        return Pixel{0, int(float(c) * (128.0f / 255.0f)), c, c};
    }}));

TEST_F(CanvasText, GlyphsHaveSolidAndPartlyCoveredPixels) {
    RecordedCanvas canvas(64, 64);
    canvas.canvas.setPremultiply(false);
    canvas.canvas.set_font(std::string("40px ") + probeFamily);
    canvas.canvas.set_fillStyle("#ff0000");
    canvas.canvas.fillText("H", 10, 50);
    bool solid = false, partial = false;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const Pixel p = canvas.pixel(x, y);
            if (p[3] == 0) continue;
            // With straight alpha an edge pixel carries the full red and only its alpha is lower.
            // The alpha is replaced by 0 on both sides so that the comparison looks at colour
            // alone.
            EXPECT_EQ((Pixel{p[0], p[1], p[2], 0}), (Pixel{255, 0, 0, 0}));
            solid = solid || p[3] == 255;
            partial = partial || p[3] < 255;
        }
    }
    EXPECT_TRUE(solid);
    EXPECT_TRUE(partial);
}

TEST_F(CanvasText, EveryConversionRepaintsAllTextInTheCurrentColour) {
    RecordedCanvas canvas(96, 64);
    canvas.canvas.setPremultiply(false);
    canvas.canvas.set_font(std::string("40px ") + probeFamily);
    canvas.canvas.set_fillStyle("#ff0000");
    canvas.canvas.fillText("H", 2, 50);
    canvas.canvas.set_fillStyle("#0000ff");
    canvas.canvas.fillText("I", 60, 50);
    int painted = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 96; ++x) {
            const Pixel p = canvas.pixel(x, y);
            if (p[3] == 0) continue;
            // Counted so that a canvas with nothing on it cannot pass: the colour checks in this
            // loop would then not run at all.
            ++painted;
            EXPECT_EQ(p[0], 0) << x << "," << y;
            EXPECT_EQ(p[2], 255) << x << "," << y;
        }
    }
    EXPECT_GT(painted, 0);
    EXPECT_GT(canvas.pixel(8, 30)[3], 0) << "the red H is repainted blue";
}

TEST_F(CanvasText, ClearedTextDoesNotComeBack) {
    RecordedCanvas canvas(96, 64);
    canvas.canvas.set_font(std::string("40px ") + probeFamily);
    canvas.canvas.set_fillStyle("#ffffff");
    canvas.canvas.fillText("H", 2, 50);
    // Clears columns 0 to 47, which hold the H. The next fillText must then paint only the I,
    // although drawing new text also repaints the earlier texts that were not cleared.
    canvas.canvas.clearRect(0, 0, 48, 64);
    canvas.canvas.fillText("I", 60, 50);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 48; ++x) ASSERT_EQ(canvas.pixel(x, y)[3], 0) << x << "," << y;
    }
}

TEST_F(CanvasText, MeasureTextAddsTheOutlineAdvancesAndKerning) {
    // The lines are what the text should become once it is decoded and split at newlines. The
    // width is that of the widest line and the height is the line height times the number of
    // lines, so "a\nbbb\ncc" is three line heights tall.
    struct MeasureCase {
        int size;
        std::string text;
        std::vector<std::u32string> lines;
    };
    // The invalid byte FF counts as one replacement character. Its literal is written in two
    // pieces because a hex escape would otherwise take the following b as another digit.
    const MeasureCase cases[] = {
        {12, "Hello", {U"Hello"}},
        {20, "Kestrel canvas", {U"Kestrel canvas"}},
        {33, "W\xC3\xA9", {U"W\u00E9"}},
        {20, "a\nbbb\ncc", {U"a", U"bbb", U"cc"}},
        {20, "a\xFF" "b", {U"a\uFFFDb"}},
    };
    for (const MeasureCase& c : cases) {
        // The canvas is far smaller than the longer samples, so a width cut to the canvas would
        // show up here.
        RecordedCanvas canvas(8, 8);
        canvas.canvas.set_font(std::to_string(c.size) + "px " + probeFamily);
        ReferenceFace face(texttest::sansFont, c.size);
        int widest = 0;
        for (const auto& line : c.lines) widest = std::max(widest, face.textWidth(line));
        const kestrel::Size size = canvas.canvas.measureText(c.text);
        // Exact equality holds because the measured widths are whole pixels, like the reference
        // face's integer sums.
        EXPECT_EQ(size.width, float(widest)) << c.text;
        EXPECT_EQ(size.height, float(face.lineHeight() * int(c.lines.size()))) << c.text;
    }
    // Empty text measures zero in height as well, not one line height, and needs no font to be set
    // first.
    RecordedCanvas canvas(8, 8);
    const kestrel::Size empty = canvas.canvas.measureText("");
    EXPECT_EQ(empty.width, 0.0f);
    EXPECT_EQ(empty.height, 0.0f);
}

// Draws "Hi" with the given settings and returns the buffer.
std::vector<uint8_t> drawHi(const std::function<void(kestrel::CanvasRenderingContext2D&)>& setUp, float x,
                            float y) {
    // The caller's settings run after the font and fill colour and before the text is drawn, so
    // they can override both and still affect the drawing.
    RecordedCanvas canvas(128, 96);
    canvas.canvas.set_font(std::string("30px ") + probeFamily);
    canvas.canvas.set_fillStyle("#ffffff");
    setUp(canvas.canvas);
    canvas.canvas.fillText("Hi", x, y);
    return canvas.bytes();
}

TEST_F(CanvasText, AlignmentAndBaselineMoveTheTextBox) {
    RecordedCanvas probe(8, 8);
    probe.canvas.set_font(std::string("30px ") + probeFamily);
    const float width = probe.canvas.measureText("Hi").width;
    const auto nothing = [](kestrel::CanvasRenderingContext2D&) {};
    // The plain drawing whose left edge lies one text width before x = 70, which is where
    // right-aligned text at 70 has to begin.
    const auto left = drawHi(nothing, 70 - width, 60);
    EXPECT_EQ(drawHi([](auto& c) { c.set_textAlign("right"); }, 70, 60), left);
    // Half the width is taken off twice, once by the caller and once by the centring. For a width
    // of 27 the text is centred on 56.5 and begins at 43.
    EXPECT_EQ(drawHi([](auto& c) { c.set_textAlign("center"); }, 70 - width / 2, 60),
              drawHi(nothing, float(int(70 - width / 2 - width / 2)), 60));
    // The top baseline lies one font size above the alphabetic one, 30 pixels here, and not the
    // face's ascender. The middle one lies half of that above, so y = 45 also matches 60.
    EXPECT_EQ(drawHi([](auto& c) { c.set_textBaseline("top"); }, 20, 30), drawHi(nothing, 20, 60));
    EXPECT_EQ(drawHi([](auto& c) { c.set_textBaseline("middle"); }, 20, 45), drawHi(nothing, 20, 60));
    // Shows that the comparison notices a shift of one pixel, so the equalities above do not hold
    // merely because the pictures are blank or alike.
    EXPECT_NE(drawHi(nothing, 20, 60), drawHi(nothing, 21, 60));
}

// The names "start" and "hanging" are not taken up by this canvas: the setting made before them
// stays in force instead of returning to the default.
TEST_F(CanvasText, UnknownAlignAndBaselineTextsChangeNothing) {
    const auto centred = drawHi([](auto& c) { c.set_textAlign("center"); }, 64, 60);
    EXPECT_EQ(drawHi([](auto& c) { c.set_textAlign("center"); c.set_textAlign("start"); }, 64, 60), centred);
    const auto top = drawHi([](auto& c) { c.set_textBaseline("top"); }, 10, 10);
    EXPECT_EQ(drawHi([](auto& c) { c.set_textBaseline("top"); c.set_textBaseline("hanging"); }, 10, 10), top);
}

TEST_F(CanvasText, StrokeTextReportsButDrawsNothing) {
    RecordedCanvas canvas(32, 32);
    canvas.canvas.set_fillStyle("#ffffff");
    canvas.canvas.strokeText("Hi", 2, 20);
    // A stroke still sends one report, with the buffer untouched. Empty text returns without a
    // report for stroke and fill alike, so the count is still 1 at the end.
    ASSERT_EQ(canvas.reports.size(), 1u);
    EXPECT_EQ(canvas.reports[0], std::vector<uint8_t>(32 * 32 * 4, 0));
    canvas.canvas.strokeText("", 2, 20);
    canvas.canvas.fillText("", 2, 20);
    EXPECT_EQ(canvas.reports.size(), 1u);
}

TEST_F(CanvasText, RestoreReturnsToTheSavedFontOnce) {
    RecordedCanvas canvas(8, 8);
    canvas.canvas.set_font(std::string("12px ") + probeFamily);
    const kestrel::Size small = canvas.canvas.measureText("Hello");
    canvas.canvas.save();
    canvas.canvas.set_font(std::string("30px ") + probeFamily);
    // Makes sure that the larger font really took effect; otherwise the width after the restore
    // would match even if restore did nothing.
    EXPECT_GT(canvas.canvas.measureText("Hello").width, small.width);
    // Recording starts before the first restore, which has a saved state to return to and must log
    // nothing. The second finds none left and logs its one line.
    texttest::LogRecorder log;
    canvas.canvas.restore();
    EXPECT_TRUE(log.logged().empty());
    EXPECT_EQ(canvas.canvas.measureText("Hello").width, small.width);
    canvas.canvas.restore();
    EXPECT_EQ(log.logged(), "D/jswrapper (134): CanvasRenderingContext2DImpl restore context failed.\n");
}

TEST_F(CanvasText, ARegisteredFamilyDrawsWithItsFile) {
    kestrel::test::TemporaryTree folder;
    // The face is copied to a file with another name, so the canvas can reach it only through the
    // registration.
    const std::string title = folder.write("title.ttf", texttest::readWholeFile(texttest::monoFont));
    kestrel::registerFontFamily("CanvasTitle", title);
    RecordedCanvas canvas(64, 48);
    canvas.canvas.set_font("30px CanvasTitle");
    ReferenceFace mono(texttest::monoFont, 30);
    ReferenceFace sans(texttest::sansFont, 30);
    // A precondition for the width check below: if both faces set "iiii" equally wide, the
    // measurement could not tell which file was used.
    ASSERT_NE(mono.textWidth(U"iiii"), sans.textWidth(U"iiii"));
    EXPECT_EQ(canvas.canvas.measureText("iiii").width, float(mono.textWidth(U"iiii")));
    canvas.canvas.set_fillStyle("#ffffff");
    canvas.canvas.fillText("g", 5, 30);
    // Premultiply is left as the canvas starts with it, where white at coverage c is stored as c
    // in all four channels.
    EXPECT_EQ(canvas.bytes(), expectedBuffer(64, 48, mono, U'g', 5, 30, [](int c) {
        return Pixel{c, c, c, c};
    }));
}

TEST_F(CanvasText, AFontThatCannotBeMadeFallsBackToTheDefaultFont) {
    kestrel::test::TemporaryTree folder;
    kestrel::registerFontFamily("CanvasBroken", folder.write("broken.ttf", "not a font"));
    RecordedCanvas canvas(8, 8);
    // Measured before any font is set, so this is the width in the canvas's starting font. The
    // probe font comes in between to show that a failed set_font goes back to the default and does
    // not keep the previous font.
    const float defaultWidth = canvas.canvas.measureText("Hello").width;
    canvas.canvas.set_font(std::string("30px ") + probeFamily);
    texttest::LogRecorder log;
    canvas.canvas.set_font("20px CanvasBroken");
    // The log names the font after its file, broken.ttf, and not after the registered family.
    EXPECT_NE(log.logged().find("E/jswrapper (276): Failed to create custom font(font name: broken, font size: "
                                "20.000000), use default font.\n"),
              std::string::npos)
        << log.logged();
    EXPECT_GT(defaultWidth, 0.0f);
    EXPECT_EQ(canvas.canvas.measureText("Hello").width, defaultWidth);
}

// What a canvas does with the fonts fontconfig finds for this process: run
// by the test below as a child process of its own (this binary, with only
// this test selected), with the fontconfig set-up the test gives it.
TEST(CanvasFontsOfTheProcess, DISABLED_DrawText) {
    // The test is disabled in ordinary runs, but --gtest_also_run_disabled_tests would start it
    // there too. The variable, which the parent test sets, keeps it to the child process.
    if (std::getenv("KESTREL_CANVAS_FONTS_CHILD") == nullptr) GTEST_SKIP() << "run by the no-font test only";
    // Recording begins before the canvas exists, so messages about its default font are caught as
    // well.
    texttest::LogRecorder log;
    RecordedCanvas canvas(64, 32);
    canvas.canvas.setPremultiply(false);
    canvas.canvas.set_fillStyle("#ffffff");
    // Measured in the default font, before set_font, so the run tries the default font and a font
    // asked for by name.
    const float width = canvas.canvas.measureText("Hello").width;
    canvas.canvas.set_font("20px sans-serif");
    canvas.canvas.fillText("Hello", 2, 24);
    size_t lit = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) lit += canvas.pixel(x, y)[3] != 0;
    // The parent test searches for this exact layout, so its strings have to change together with
    // this one. A zero width prints as plain 0 with %g.
    std::printf("MEASURED %g LIT %zu\nLOG[%s]\n", double(width), lit, log.logged().c_str());
}

// With no font installed (a fontconfig set-up without font folders) canvas
// text draws nothing, and one line says so and why; with the machine's
// fonts the same process draws and says nothing.
TEST(CanvasFontsOfTheProcess, WithoutAnyFontALineSaysTextCannotBeDrawn) {
    kestrel::test::TemporaryTree folder;
    // The cache folder is placed in the temporary tree, so the run leaves the user's own
    // fontconfig cache alone.
    const std::string config =
        folder.write("fonts.conf", "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                                   "<fontconfig><cachedir>" + folder.path("cache") + "</cachedir></fontconfig>\n");
    std::string self(4096, '\0');
    // readlink adds no terminator and returns -1 on failure. The length is cut to what it wrote,
    // and a failure gives an empty path instead of a huge size.
    self.resize(size_t(std::max<ssize_t>(0, readlink("/proc/self/exe", self.data(), self.size()))));
    kestrel::test::ScopedEnvironment child("KESTREL_CANVAS_FONTS_CHILD", "1");
    // Each run needs a fresh process because fontconfig loads its default configuration once per
    // process. FONTCONFIG_FILE is changed only while the child starts and runs.
    auto run = [&](const char* fontconfigFile, const std::string& outputName) {
        kestrel::test::ScopedEnvironment file("FONTCONFIG_FILE", fontconfigFile);
        kestrel::test::ChildProcess program;
        const std::string output = folder.path(outputName);
        // EXPECT is used because an ASSERT cannot return from a lambda that yields a value.
        EXPECT_TRUE(program.start({self, "--gtest_filter=CanvasFontsOfTheProcess.DISABLED_DrawText",
                                   "--gtest_also_run_disabled_tests"},
                                  output));
        // A skipped test also exits with 0, so this alone does not prove that the child drew; the
        // searches in its output do.
        EXPECT_EQ(program.waitForExit(), 0);
        return texttest::readWholeFile(output);
    };
    const std::string without = run(config.c_str(), "without.txt");
    EXPECT_NE(without.find("MEASURED 0 LIT 0\n"), std::string::npos) << without;
    EXPECT_NE(without.find("E/jswrapper: canvas text cannot be drawn: fontconfig finds no installed font\n"),
              std::string::npos)
        << without;
    EXPECT_NE(without.find("Failed to create custom font(font name: sans-serif, font size: 20.000000), and there "
                           "is no default font: canvas text cannot be drawn: fontconfig finds no installed font.\n"),
              std::string::npos)
        << without;
    // With no default font to fall back on, the log must not claim that one is used.
    EXPECT_EQ(without.find("use default font"), std::string::npos) << without;

    const std::string with = run(nullptr, "with.txt");
    // An empty log also proves that the child reached its printf, without which the two absence
    // checks below would pass on empty output.
    EXPECT_NE(with.find("LOG[]"), std::string::npos) << with;
    EXPECT_EQ(with.find("MEASURED 0 "), std::string::npos) << with;
    EXPECT_EQ(with.find(" LIT 0\n"), std::string::npos) << with;
}

} // namespace
