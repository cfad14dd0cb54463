// Canvas text in every writing system, laid out as the platform's text drawing
// does: each sample is drawn where HarfBuzz's own shaping tool (hb-shape) puts
// its glyphs in the same font, and like Debian's Chromium draws it on a canvas.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CanvasTestSupport.h"
#include "TextTestSupport.h"
#include "core/TextEncoding.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryTree.h"
#include "tests/support/TestNeeds.h"

namespace {

using texttest::RecordedCanvas;
using texttest::ReferenceFace;

constexpr int canvasWidth = 720, canvasHeight = 64, penX = 8, baseline = 44, pixelSize = 32;

const std::string noto = "/usr/share/fonts/truetype/noto/";
const std::string notoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

struct Sample {
    const char* name;
    std::string file;     // the font file, face 0
    const char* family;   // its family, as the canvas and Chromium name it
    const char* text;
    bool oneDirection;    // hb-shape lays it out alone (no text of the other direction in it)
};

const std::vector<Sample>& samples() {
    static const std::vector<Sample> all = {
        {"Latin", noto + "NotoSans-Regular.ttf", "Noto Sans", "Kestrel draws every glyph", true},
        {"Arabic", noto + "NotoSansArabic-Regular.ttf", "Noto Sans Arabic", "مرحبا بالعالم كيف حالك", true},
        {"Persian", noto + "NotoSansArabic-Regular.ttf", "Noto Sans Arabic", "سلام دنیا امروز چطوری", true},
        {"Hebrew", noto + "NotoSansHebrew-Regular.ttf", "Noto Sans Hebrew", "שָׁלוֹם עוֹלָם", true},
        {"Hindi", noto + "NotoSansDevanagari-Regular.ttf", "Noto Sans Devanagari", "क्षत्रिय मित्र हिंदी", true},
        {"Bengali", noto + "NotoSansBengali-Regular.ttf", "Noto Sans Bengali", "ক্ষমা কিন্তু বাংলা", true},
        {"Tamil", noto + "NotoSansTamil-Regular.ttf", "Noto Sans Tamil", "கொடு தமிழ் கோவில்", true},
        {"Thai", noto + "NotoSansThai-Regular.ttf", "Noto Sans Thai", "น้ำใจ ภาษาไทย", true},
        {"Khmer", noto + "NotoSansKhmer-Regular.ttf", "Noto Sans Khmer", "ភាសាខ្មែរ ស្រី", true},
        {"Myanmar", noto + "NotoSansMyanmar-Regular.ttf", "Noto Sans Myanmar", "မြန်မာ စကား", true},
        // Vietnamese with its marks as combining characters, and as precomposed letters.
        {"VietnameseDecomposed", noto + "NotoSans-Regular.ttf", "Noto Sans",
         "Tie\xCC\x82\xCC\x81ng Vie\xCC\xA3\xCC\x82t", true},
        {"VietnamesePrecomposed", noto + "NotoSans-Regular.ttf", "Noto Sans", "Tiếng Việt", true},
        // Korean as conjoining jamo, which join into syllable blocks, and as syllables.
        {"KoreanJamo", notoCjk, "Noto Sans CJK JP", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB\xE1\x84\x80\xE1\x85\xB3\xE1\x86\xAF", true},
        {"KoreanSyllables", notoCjk, "Noto Sans CJK JP", "한글 만세", true},
        {"Chinese", notoCjk, "Noto Sans CJK JP", "你好世界", true},
        // Both directions in one line, ordered by the bidirectional algorithm in a
        // left-to-right paragraph: numbers and punctuation between them.
        {"HebrewInLatin", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans",
         "Kestrel: שלום עולם 2024!", false},
        {"ArabicInLatin", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans",
         "Version 2: مرحبا بالعالم.", false},
        // Digits the Hebrew face lacks, drawn by the face that stands in for them.
        {"HebrewWithDigits", noto + "NotoSansHebrew-Regular.ttf", "Noto Sans Hebrew", "שלום 42 עולם", false},
    };
    return all;
}

// The canvas's own name of the family: fontconfig compares names without blanks.
std::string canvasFont(const Sample& sample) {
    std::string family = sample.family;
    family.erase(std::remove(family.begin(), family.end(), ' '), family.end());
    return std::to_string(pixelSize) + "px " + family;
}

// The alpha channel of the sample drawn in white at the pen, and its measured width.
std::vector<uint8_t> canvasAlpha(const Sample& sample, float& measured) {
    RecordedCanvas canvas(canvasWidth, canvasHeight);
    canvas.canvas.set_font(canvasFont(sample));
    measured = canvas.canvas.measureText(sample.text).width;
    return texttest::textAlpha(canvasWidth, canvasHeight, canvasFont(sample), sample.text, penX, baseline);
}

// Runs a program to its end with its output in a file; the output, or why not.
bool runToEnd(const std::vector<std::string>& arguments, const std::string& outputFile, std::string& output) {
    std::remove(outputFile.c_str());
    kestrel::test::ChildProcess program;
    if (!program.start(arguments, outputFile)) return false;
    if (!kestrel::test::waitWithoutFrames([&] { return program.hasExited(); },
                                          double(kestrel::test::peerStartGuard.count())))
        return false;
    output = texttest::readWholeFile(outputFile);
    return true;
}

struct ShapedGlyph {
    unsigned glyph = 0;
    long xOffset = 0, yOffset = 0, advance = 0;  // 1/64 pixels
};

// hb-shape's glyphs of the text in the face at the pixel size, in visual
// order: "[glyph=cluster@x,y+advance|...]" with positions in 1/64 pixels.
std::vector<ShapedGlyph> hbShape(const Sample& sample, const kestrel::test::TemporaryTree& folder) {
    std::string output;
    const bool ran = runToEnd({"hb-shape", "--font-funcs=ft", "--font-size=" + std::to_string(pixelSize * 64),
                               "--no-glyph-names", "--face-index=0", sample.file, sample.text},
                              folder.path("shaped.txt"), output);
    std::vector<ShapedGlyph> glyphs;
    if (!ran || output.size() < 2 || output[0] != '[') return glyphs;
    std::istringstream entries(output.substr(1, output.find(']') - 1));
    for (std::string entry; std::getline(entries, entry, '|');) {
        ShapedGlyph glyph;
        unsigned cluster = 0;
        if (std::sscanf(entry.c_str(), "%u=%u", &glyph.glyph, &cluster) != 2) return {};
        const size_t at = entry.find('@'), plus = entry.find('+');
        if (at != std::string::npos) std::sscanf(entry.c_str() + at + 1, "%ld,%ld", &glyph.xOffset, &glyph.yOffset);
        if (plus != std::string::npos) std::sscanf(entry.c_str() + plus + 1, "%ld", &glyph.advance);
        glyphs.push_back(glyph);
    }
    return glyphs;
}

long roundedPixels(long value26dot6) {
    return (value26dot6 + 32) >> 6;
}

// The picture of the shaped glyphs, each rendered by FreeType alone at its
// place rounded to whole pixels, cut to the text's box as the canvas cuts it.
std::vector<uint8_t> shapedAlpha(const Sample& sample, const std::vector<ShapedGlyph>& glyphs, long& width) {
    std::vector<uint8_t> alpha(size_t(canvasWidth) * canvasHeight, 0);
    ReferenceFace face(sample.file, pixelSize);
    long pen = 0;
    for (const ShapedGlyph& glyph : glyphs) pen += glyph.advance;
    width = roundedPixels(pen);
    const int boxTop = baseline - face.ascender(), boxBottom = boxTop + face.lineHeight();
    pen = 0;
    for (const ShapedGlyph& shaped : glyphs) {
        const ReferenceFace::Glyph glyph = face.renderIndex(shaped.glyph);
        const long originX = penX + roundedPixels(pen + shaped.xOffset);
        const long originY = baseline - roundedPixels(shaped.yOffset);
        pen += shaped.advance;
        for (int row = 0; row < glyph.rows; ++row) {
            for (int column = 0; column < glyph.width; ++column) {
                const long x = originX + glyph.left + column, y = originY - glyph.top + row;
                if (x < penX || x >= penX + width || y < boxTop || y >= boxBottom || x >= canvasWidth) continue;
                uint8_t& pixel = alpha[size_t(y) * canvasWidth + size_t(x)];
                pixel = std::max(pixel, glyph.coverage[size_t(row) * glyph.width + column]);
            }
        }
    }
    return alpha;
}

bool fontsInstalled() {
    for (const Sample& sample : samples())
        if (!kestrel::test::fileReadable(sample.file)) return false;
    return true;
}

const char* const fontsNeed = "the Noto fonts of every writing system (tools/setup.sh installs fonts-noto-core and "
                              "fonts-noto-cjk)";

TEST(CanvasShaping, GlyphsLandWhereHarfBuzzPlacesThem) {
    TEST_NEEDS(fontsInstalled(), fontsNeed);
    TEST_NEEDS(access("/usr/bin/hb-shape", X_OK) == 0, "HarfBuzz's hb-shape (tools/setup.sh installs libharfbuzz-bin)");
    kestrel::test::TemporaryTree folder;
    for (const Sample& sample : samples()) {
        if (!sample.oneDirection) continue;
        const std::vector<ShapedGlyph> glyphs = hbShape(sample, folder);
        ASSERT_FALSE(glyphs.empty()) << sample.name << ": hb-shape gave no glyphs";
        long width = 0;
        const std::vector<uint8_t> expected = shapedAlpha(sample, glyphs, width);
        float measured = 0;
        const std::vector<uint8_t> drawn = canvasAlpha(sample, measured);
        EXPECT_EQ(measured, float(width)) << sample.name << ": measureText is not the shaped advance";
        size_t differing = 0;
        for (size_t i = 0; i < drawn.size(); ++i) differing += drawn[i] != expected[i];
        EXPECT_EQ(differing, 0u) << sample.name << ": pixels differ from the shaped glyphs";
    }
}

// Chromium's drawing of every sample on a canvas of the same size, with the
// same font, size and place: the alpha channel and measureText's width.
struct BrowserDrawing {
    double width = 0;
    std::vector<uint8_t> alpha;
};

std::string javaScriptString(const std::string& utf8) {
    std::u32string codePoints;
    kestrel::convertUtf8ToUtf32(utf8, codePoints);
    std::string escaped = "\"";
    for (const char32_t c : codePoints) {
        char unit[16];
        std::snprintf(unit, sizeof unit, "\\u{%x}", unsigned(c));
        escaped += unit;
    }
    return escaped + "\"";
}

std::map<std::string, BrowserDrawing> drawInChromium(const kestrel::test::TemporaryTree& folder, std::string& log) {
    std::string list;
    for (const Sample& sample : samples()) {
        list += "[" + javaScriptString(sample.name) + "," + javaScriptString(sample.family) + "," +
                javaScriptString(sample.text) + "],";
    }
    const std::string page = folder.write("page.html", R"(<!DOCTYPE html><html><body><pre id="out"></pre><script>
const samples = [)" + list + R"(];
let out = "";
for (const [name, family, text] of samples) {
  const canvas = document.createElement("canvas");
  canvas.width = )" + std::to_string(canvasWidth) + "; canvas.height = " + std::to_string(canvasHeight) + R"(;
  const context = canvas.getContext("2d");
  context.font = ")" + std::to_string(pixelSize) + R"(px '" + family + "'";
  context.fillStyle = "#000";
  context.fillText(text, )" + std::to_string(penX) + ", " + std::to_string(baseline) + R"();
  const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
  let alpha = "";
  for (let i = 3; i < data.length; i += 4) alpha += data[i].toString(16).padStart(2, "0");
  out += "SAMPLE " + name + " " + context.measureText(text).width + " " + alpha + "\n";
}
document.getElementById("out").textContent = out;
</script></body></html>)");
    std::vector<std::string> arguments{"chromium", "--headless", "--disable-gpu", "--disable-background-networking",
                                       "--disable-component-update", "--disable-sync", "--no-first-run",
                                       "--user-data-dir=" + folder.path("profile"), "--dump-dom", "file://" + page};
    // Chromium will not start as root with its sandbox on.
    if (geteuid() == 0) arguments.insert(arguments.begin() + 1, "--no-sandbox");
    std::string output;
    std::map<std::string, BrowserDrawing> drawings;
    if (!runToEnd(arguments, folder.path("chromium.txt"), output)) return drawings;
    log = output.substr(0, 2000);
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const size_t start = line.find("SAMPLE ");
        if (start == std::string::npos) continue;
        std::istringstream fields(line.substr(start));
        std::string word, name, hex;
        BrowserDrawing drawing;
        if (!(fields >> word >> name >> drawing.width >> hex)) continue;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) drawing.alpha.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
        drawings[name] = drawing;
    }
    return drawings;
}

// How much of one picture's ink the other has within a pixel of it: two
// renderers' hinting and edges differ by a pixel, misplaced glyphs by more.
double inkFoundNearby(const std::vector<uint8_t>& from, const std::vector<uint8_t>& in) {
    size_t ink = 0, found = 0;
    for (int y = 0; y < canvasHeight; ++y) {
        for (int x = 0; x < canvasWidth; ++x) {
            if (from[size_t(y) * canvasWidth + x] < 128) continue;
            ++ink;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    near = nx >= 0 && ny >= 0 && nx < canvasWidth && ny < canvasHeight &&
                           in[size_t(ny) * canvasWidth + nx] >= 64;
                }
            found += near;
        }
    }
    return ink == 0 ? 0.0 : double(found) / double(ink);
}

TEST(CanvasShaping, DrawsEveryWritingSystemAsChromiumDoes) {
    TEST_NEEDS(fontsInstalled(), fontsNeed);
    TEST_NEEDS(access("/usr/bin/chromium", X_OK) == 0, "Debian's Chromium (tools/setup.sh installs chromium)");
    kestrel::test::TemporaryTree folder;
    std::string log;
    const std::map<std::string, BrowserDrawing> browser = drawInChromium(folder, log);
    ASSERT_EQ(browser.size(), samples().size()) << "Chromium drew not every sample: " << log;
    for (const Sample& sample : samples()) {
        const BrowserDrawing& expected = browser.at(sample.name);
        ASSERT_EQ(expected.alpha.size(), size_t(canvasWidth) * canvasHeight) << sample.name;
        float measured = 0;
        const std::vector<uint8_t> drawn = canvasAlpha(sample, measured);
        EXPECT_NEAR(measured, expected.width, 1.5) << sample.name << ": measureText";
        const double ours = inkFoundNearby(drawn, expected.alpha), theirs = inkFoundNearby(expected.alpha, drawn);
        std::printf("%-22s width %6.1f / %6.1f  ink found %.3f / %.3f\n", sample.name, measured, expected.width,
                    ours, theirs);
        EXPECT_GE(ours, 0.99) << sample.name << ": the canvas draws ink where Chromium draws none";
        EXPECT_GE(theirs, 0.99) << sample.name << ": the canvas lacks ink Chromium draws";
    }
}

} // namespace

namespace {

std::string repeated(const std::string& piece, size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) text += piece;
    return text;
}

std::vector<uint8_t> drawnAlpha(const std::string& font, const std::string& text) {
    return texttest::textAlpha(canvasWidth, canvasHeight, font, text, penX, baseline);
}

size_t inkOf(const std::vector<uint8_t>& alpha) {
    return size_t(std::count_if(alpha.begin(), alpha.end(), [](uint8_t a) { return a >= 128; }));
}

TEST(CanvasShaping, BadTextDrawsWhatItCan) {
    TEST_NEEDS(fontsInstalled(), fontsNeed);
    const std::string acute = "\xCC\x81", fatha = "\xD9\x8E";
    // A million marks on one letter are drawn as the first 64 of them: the
    // shaper would search back over all the marks before each one.
    const std::string latin = canvasFont(samples()[0]), arabic = canvasFont(samples()[1]);
    EXPECT_EQ(drawnAlpha(latin, "a" + repeated(acute, 1000000) + "b"),
              drawnAlpha(latin, "a" + repeated(acute, 64) + "b"));
    EXPECT_NE(drawnAlpha(latin, "a" + repeated(acute, 64) + "b"), drawnAlpha(latin, "ab"));
    EXPECT_EQ(drawnAlpha(arabic, "\xD8\xA8" + repeated(fatha, 1000000)),
              drawnAlpha(arabic, "\xD8\xA8" + repeated(fatha, 64)));
    // Marks before any letter, embeddings nested past the algorithm's depth,
    // broken UTF-8 and lone surrogates among right-to-left letters: what can
    // be drawn is, and a broken sequence is one replacement character.
    // Marks with no letter take no room, so nothing of them shows in the box.
    RecordedCanvas marksAlone(canvasWidth, canvasHeight);
    marksAlone.canvas.set_font(latin);
    EXPECT_EQ(marksAlone.canvas.measureText(repeated(acute, 200000)).width, 0.0f);
    // Each is as wide as what of it is drawn: its letters without the
    // controls, with a replacement character for each broken sequence.
    const std::string replacement = "\xEF\xBF\xBD";
    const struct {
        std::string text, drawn;
    } hostile[] = {
        {repeated("\xE2\x80\xAB", 300) + "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 abc" + repeated("\xE2\x80\xAC", 300),
         "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 abc"},
        {repeated("\xE2\x81\xA7", 10000) + "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
        {"\xD8\xB3\xD9\x84\xED\xA0\xBD\xD8\xA7\xD9\x85\xFF\xFE",
         "\xD8\xB3\xD9\x84" + replacement + "\xD8\xA7\xD9\x85" + replacement + replacement},
        {repeated("a\xD7\xA9", 100000), repeated("a", 100000) + repeated("\xD7\xA9", 100000)},
    };
    for (const auto& [text, drawn] : hostile) {
        SCOPED_TRACE(text.substr(0, 40));
        RecordedCanvas canvas(canvasWidth, canvasHeight);
        canvas.canvas.set_font(arabic);
        const float width = canvas.canvas.measureText(text).width;
        EXPECT_GT(width, 0.0f);
        EXPECT_FLOAT_EQ(width, canvas.canvas.measureText(drawn).width);
        EXPECT_GT(inkOf(drawnAlpha(arabic, text)), 0u);
    }
    EXPECT_EQ(drawnAlpha(arabic, "\xD8\xB3\xD9\x84\xED\xA0\xBD\xD8\xA7\xD9\x85"),
              drawnAlpha(arabic, "\xD8\xB3\xD9\x84\xEF\xBF\xBD\xD8\xA7\xD9\x85"));
}

} // namespace
