// The canvas pixel buffer: its size, rectangles, clearing and lines.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>

#include "CanvasTestSupport.h"
#include "TextTestSupport.h"

namespace {

using texttest::Pixel;
using texttest::RecordedCanvas;

// Four bytes a pixel: 4 × 2 gives 32 bytes, width 8 gives 64, and height 3 then gives 8 × 3 × 4 =
// 96. Creating the canvas adds no report, while each later size change adds one holding the new
// zeroed buffer.
TEST(CanvasBuffer, NewCanvasHasAZeroBufferOfItsSize) {
    RecordedCanvas canvas(4, 2);
    EXPECT_EQ(canvas.bytes(), std::vector<uint8_t>(32, 0));
    canvas.canvas.set__width(8);
    ASSERT_EQ(canvas.reports.size(), 1u);
    EXPECT_EQ(canvas.reports[0], std::vector<uint8_t>(64, 0));
    canvas.canvas.set__height(3);
    ASSERT_EQ(canvas.reports.size(), 2u);
    EXPECT_EQ(canvas.reports[1], std::vector<uint8_t>(96, 0));
}

// The width is set to the value it already has, so this holds that assigning a size clears the
// buffer even when nothing changes.
TEST(CanvasBuffer, ResizingClearsWhatWasDrawn) {
    RecordedCanvas canvas(4, 2);
    canvas.canvas.set_fillStyle("#ff0000");
    canvas.canvas.fillRect(0, 0, 4, 2);
    canvas.canvas.set__width(4);
    EXPECT_EQ(canvas.reports.back(), std::vector<uint8_t>(32, 0));
}

// The one red pixel lets the kept buffer be told from a fresh zero one. The first report comes
// from fillRect and the second from the refused width, which still reports. After that neither a
// rectangle nor text may change the bytes, until a usable size is set.
TEST(CanvasBuffer, SizeBelowOneKeepsTheOldBufferAndDrawsNothing) {
    RecordedCanvas canvas(4, 2);
    canvas.canvas.set_fillStyle("#ff0000");
    canvas.canvas.fillRect(0, 0, 1, 1);
    canvas.canvas.set__width(0.5f);
    ASSERT_EQ(canvas.reports.size(), 2u);
    const std::vector<uint8_t> kept = canvas.reports[0];
    EXPECT_EQ(canvas.reports[1], kept);
    canvas.canvas.fillRect(0, 0, 4, 2);
    canvas.canvas.fillText("Hi", 0, 10);
    EXPECT_EQ(canvas.bytes(), kept);
}

struct OversizeCase {
    float width;
    float height;
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of OversizeCase;
// failures then show the size instead of raw bytes.
void PrintTo(const OversizeCase& c, std::ostream* out) { *out << c.width << " x " << c.height; }

class CanvasOversize : public ::testing::TestWithParam<OversizeCase> {};

// The setters run one after the other, so the new width first meets the old height: 65536 × 2 × 4
// is only 524288 bytes, and the full product is reached at the second call. That is why the kept
// buffer is taken from the last report and not assumed to be the 4 × 2 one. The recorder has to
// exist before the setters run to catch their message.
TEST_P(CanvasOversize, RefusesWithAClearErrorAndDrawsNothing) {
    RecordedCanvas canvas(4, 2);
    texttest::LogRecorder log;
    canvas.canvas.set__width(GetParam().width);
    canvas.canvas.set__height(GetParam().height);
    EXPECT_NE(log.logged().find("bytes; at most"), std::string::npos) << log.logged();
    // The refused size reports the buffer it keeps, and drawing leaves it alone.
    ASSERT_EQ(canvas.reports.size(), 2u);
    const std::vector<uint8_t> kept = canvas.reports.back();
    EXPECT_EQ(canvas.bytes(), kept);
    canvas.canvas.set_fillStyle("#ffffff");
    canvas.canvas.fillRect(0, 0, 100, 100);
    canvas.canvas.fillText("Hi", 0, 10);
    canvas.canvas.clearRect(0, 0, 10, 10);
    EXPECT_EQ(canvas.bytes(), kept);
}

// 65536 × 8192 × 4 is 2^31 (one past what 32 bits hold); 46341² × 4 wraps a
// 32-bit product; 1e12 is far past any int.
INSTANTIATE_TEST_SUITE_P(Sizes, CanvasOversize, ::testing::Values(
    OversizeCase{65536, 8192}, OversizeCase{46341, 46341}, OversizeCase{1e12f, 1e12f}));

struct RectCase {
    float x, y, w, h;
    const char* style;
    bool premultiply;
    // Counted row by row, so index 5 is x 1, y 1.
    std::vector<int> filled; // pixel indices on the 4 × 2 canvas
    Pixel value;
};

void PrintTo(const RectCase& c, std::ostream* out) { *out << "(" << c.x << ", " << c.y << ", " << c.w << ", " << c.h << ") " << c.style << (c.premultiply ? " premultiplied" : ""); }

class CanvasFillRect : public ::testing::TestWithParam<RectCase> {};

// A fill gives exactly one report, even in the cases where no pixel changes, and the report equals
// the canvas's own bytes. All eight pixels are checked, so paint outside the expected rectangle
// fails too.
TEST_P(CanvasFillRect, FillsTheClippedWholePixelRectangleStraight) {
    const RectCase& c = GetParam();
    RecordedCanvas canvas(4, 2);
    canvas.canvas.setPremultiply(c.premultiply);
    canvas.canvas.set_fillStyle(c.style);
    canvas.canvas.fillRect(c.x, c.y, c.w, c.h);
    ASSERT_EQ(canvas.reports.size(), 1u);
    EXPECT_EQ(canvas.reports[0], canvas.bytes());
    for (int index = 0; index < 8; ++index) {
        const bool filled = std::find(c.filled.begin(), c.filled.end(), index) != c.filled.end();
        EXPECT_EQ(canvas.pixel(index % 4, index / 4), (filled ? c.value : Pixel{0, 0, 0, 0})) << index;
    }
}

// Width 100 from x 2 stops at the right edge, leaving pixels 2 and 3. A start of -1 with width 2
// is expected to fill x 0 and 1: the start moves to 0 and the width is not shortened. Fractions
// are dropped from each number, so 1.9, 0.5, 1.2, 1 becomes the single pixel at x 1, y 0. Alpha
// 0.5 is 127.5, cut to 127, and the blue stays 255 with premultiply on or off.
INSTANTIATE_TEST_SUITE_P(Rectangles, CanvasFillRect, ::testing::Values(
    RectCase{2, 0, 100, 1, "#ff0000", false, {2, 3}, {255, 0, 0, 255}},
    RectCase{0, 0, 1, 1, "rgba(0,0,255,0.5)", false, {0}, {0, 0, 255, 127}},
    RectCase{0, 0, 1, 1, "rgba(0,0,255,0.5)", true, {0}, {0, 0, 255, 127}},
    RectCase{-1, 1, 2, 5, "#00ff00", false, {4, 5}, {0, 255, 0, 255}},
    RectCase{1.9f, 0.5f, 1.2f, 1, "#010203", false, {1}, {1, 2, 3, 255}},
    RectCase{5, 0, 3, 3, "#ff0000", false, {}, {0, 0, 0, 0}},
    RectCase{0, 0, 4, 2, "transparent", false, {}, {0, 0, 0, 0}}));

// Unlike fillRect, clearRect changes the bytes without a report, so the count is taken after the
// fill and must not move. The second call reaches past the edges and is clipped; it empties the
// canvas but leaves its width at 4, with no resize involved.
TEST(CanvasClearRect, ClearsTheRectangleInPlaceWithoutReporting) {
    RecordedCanvas canvas(4, 4);
    canvas.canvas.set_fillStyle("#ff0000");
    canvas.canvas.fillRect(0, 0, 4, 4);
    const size_t reports = canvas.reports.size();
    canvas.canvas.clearRect(1, 1, 2, 2);
    EXPECT_EQ(canvas.reports.size(), reports);
    ASSERT_EQ(canvas.bytes().size(), 64u);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool cleared = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            EXPECT_EQ(canvas.pixel(x, y), (cleared ? Pixel{0, 0, 0, 0} : Pixel{255, 0, 0, 255})) << x << "," << y;
        }
    }
    canvas.canvas.clearRect(0, 0, 100, 100);
    EXPECT_EQ(canvas.bytes(), std::vector<uint8_t>(64, 0));
    EXPECT_EQ(canvas.canvas.get__width(), 4.0f);
}

TEST(CanvasLines, AppearOnStrokeInTheFillColourWithTheAxisTurned) {
    RecordedCanvas canvas(16, 16);
    canvas.canvas.set_fillStyle("#ff0000");
    canvas.canvas.set_lineWidth(1);
    canvas.canvas.beginPath();
    // Line points are (x, height + font size - y); the initial font is 10 px.
    canvas.canvas.moveTo(2, 16 + 10 - 5);
    canvas.canvas.lineTo(10, 16 + 10 - 5);
    // Until stroke, the path is only recorded: no report and no changed byte.
    EXPECT_TRUE(canvas.reports.empty());
    EXPECT_EQ(canvas.bytes(), std::vector<uint8_t>(16 * 16 * 4, 0));
    canvas.canvas.stroke();
    ASSERT_EQ(canvas.reports.size(), 1u);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Both end points are painted, so the line covers nine pixels, x 2 to 10, and y 21
            // lands on row 16 + 10 - 21 = 5.
            const bool onLine = y == 5 && x >= 2 && x <= 10;
            EXPECT_EQ(canvas.pixel(x, y), (onLine ? Pixel{255, 0, 0, 255} : Pixel{0, 0, 0, 0})) << x << "," << y;
        }
    }
}

// The width is set before beginPath, and that order matters here. The line runs down from row 0 to
// row 15 at x 8, and width 3 spreads one pixel to each side, x 7 to 9. Row 8 is sampled because it
// lies well away from both ends.
TEST(CanvasLines, PenTakesTheLineWidthAtBeginPath) {
    RecordedCanvas canvas(16, 16);
    canvas.canvas.set_fillStyle("#ffffff");
    canvas.canvas.set_lineWidth(3);
    canvas.canvas.beginPath();
    canvas.canvas.moveTo(8, 26 - 0);
    canvas.canvas.lineTo(8, 26 - 15);
    canvas.canvas.stroke();
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(canvas.pixel(x, 8)[3], x >= 7 && x <= 9 ? 255 : 0) << x;
    }
}

// Stepping through every pixel between these ends would take about two billion steps. The visible
// part must still fill row 4 from edge to edge, and the empty pixel in row 5 shows that the huge
// coordinates do not shift or thicken the line.
TEST(CanvasLines, FarAwayEndPointsAreClippedNotWalked) {
    RecordedCanvas canvas(16, 16);
    canvas.canvas.set_fillStyle("#ffffff");
    canvas.canvas.beginPath();
    canvas.canvas.moveTo(-1e9f, 26 - 4);
    canvas.canvas.lineTo(1e9f, 26 - 4);
    canvas.canvas.stroke();
    for (int x = 0; x < 16; ++x) EXPECT_EQ(canvas.pixel(x, 4)[3], 255) << x;
    EXPECT_EQ(canvas.pixel(0, 5)[3], 0);
}

// The getters for fill style, text alignment and line join give fixed texts whatever was set,
// though the fill colour does take effect in drawing, as the rectangle tests show. Font and line
// width do read back. Gradients are null, and rect, fill and translate neither draw nor report.
TEST(CanvasContext, StyleTextsAndNoOps) {
    RecordedCanvas canvas(8, 8);
    canvas.canvas.set_fillStyle("#ff0000");
    canvas.canvas.set_textAlign("left");
    canvas.canvas.set_lineJoin("round");
    EXPECT_EQ(canvas.canvas.get_fillStyle(), "#000");
    EXPECT_EQ(canvas.canvas.get_textAlign(), "start");
    EXPECT_EQ(canvas.canvas.get_lineJoin(), "miter");
    EXPECT_EQ(canvas.canvas.get_font(), "10px sans-serif");
    canvas.canvas.set_font("12px Verdana");
    EXPECT_EQ(canvas.canvas.get_font(), "12px Verdana");
    canvas.canvas.set_lineWidth(2.5f);
    EXPECT_EQ(canvas.canvas.get_lineWidth(), 2.5f);
    EXPECT_EQ(canvas.canvas.createLinearGradient(0, 0, 1, 1), nullptr);
    canvas.canvas.rect(0, 0, 8, 8);
    canvas.canvas.fill();
    canvas.canvas.translate(3, 3);
    EXPECT_TRUE(canvas.reports.empty());
    EXPECT_EQ(canvas.bytes(), std::vector<uint8_t>(8 * 8 * 4, 0));
}

} // namespace
