// Drawing calls paint only the covered part of the coverage surface into the
// pixel buffer; after every step of a mixed sequence the buffer must equal a
// conversion of the whole surface, straight and premultiplied. Every converted
// pixel is also checked against the per-coverage formula, at the canvas edges,
// in rows with tails and in areas one pixel wide.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "text/CanvasRenderingContext2D.h"
#include "text/CanvasRenderingContext2DImpl.h"

namespace {

using kestrel::CanvasColor;
using kestrel::CanvasRenderingContext2DImpl;
using kestrel::PixelRect;

std::vector<uint8_t> bytesOf(const CanvasRenderingContext2DImpl& canvas) {
    const kestrel::Data& data = canvas.getDataRef();
    return std::vector<uint8_t>(data.bytes(), data.bytes() + data.length());
}

// One straight line, stroked: the canvas's own sequence of calls for it.
void strokeLine(CanvasRenderingContext2DImpl& canvas, int penWidth, float x0, float y0, float x1, float y1) {
    canvas.setLineWidth(float(penWidth));
    canvas.beginPath();
    canvas.moveTo(x0, y0);
    canvas.lineTo(x1, y1);
    canvas.stroke();
}

struct Step {
    const char* name;
    std::function<void(CanvasRenderingContext2DImpl&)> run;
    bool paintsSurface; // a call that converted the whole surface before
};

class CanvasPartialPaint : public ::testing::TestWithParam<bool> {};

TEST_P(CanvasPartialPaint, EqualsTheWholeSurfaceConversionAfterEveryStep) {
    const Step steps[] = {
        {"font", [](auto& c) { c.updateFont("sans-serif", 18, false); }, false},
        {"red text", [](auto& c) { c.setFillStyle({1, 0, 0, 1}); c.fillText("Kestrel draws", 4, 30, -1); }, true},
        // A new colour: the whole conversion repaints the earlier text in it too.
        {"blue text over it",
         [](auto& c) { c.setFillStyle({0.2f, 0.4f, 1, 0.5f}); c.fillText("AVW", 20, 36, -1); }, true},
        {"green rectangle", [](auto& c) { c.setFillStyle({0, 1, 0, 1}); c.fillRect(10, 10, 30, 30); }, false},
        {"text over the rectangle",
         [](auto& c) { c.setFillStyle({1, 1, 1, 0.75f}); c.fillText("gy", 12, 40, -1); }, true},
        {"line", [](auto& c) { strokeLine(c, 3, 2, 90, 110, 60); }, true},
        {"part cleared", [](auto& c) { c.clearRect(15, 20, 20, 15); }, false},
        {"text after the clear", [](auto& c) { c.fillText("Q", 18, 32, -1); }, true},
        {"text off the edges", [](auto& c) { c.setFillStyle({0.5f, 0, 0.5f, 1}); c.fillText("edge", -10, 70, -1); },
         true},
        {"text past the right", [](auto& c) { c.fillText("right side", 100, 50, -1); }, true},
        {"text past the top", [](auto& c) { c.fillText("Top", 40, 6, -1); }, true},
        {"text past the bottom", [](auto& c) { c.fillText("gjpq", 70, 84, -1); }, true},
        {"one pixel wide line", [](auto& c) { strokeLine(c, 1, 117, 40, 117, 70); }, true},
        {"all cleared", [](auto& c) { c.clearRect(0, 0, 120, 80); }, false},
        {"text after the whole clear",
         [](auto& c) { c.setFillStyle({0, 0.5f, 0.5f, 0.25f}); c.fillText("anew", 60, 20, -1); }, true},
        {"rectangle then line",
         [](auto& c) {
             c.fillRect(0, 0, 8, 8);
             c.beginPath();
             c.moveTo(0, 0);
             c.lineTo(119, 79);
             c.stroke();
         },
         true},
    };

    CanvasRenderingContext2DImpl partial, whole;
    for (CanvasRenderingContext2DImpl* canvas : {&partial, &whole}) {
        canvas->setPremultiply(GetParam());
        canvas->recreateBuffer(120, 80);
    }
    bool anyCoverage = false;
    for (const Step& step : steps) {
        step.run(partial);
        step.run(whole);
        if (step.paintsSurface) whole.repaintWholeSurface();
        const std::vector<uint8_t> got = bytesOf(partial);
        ASSERT_EQ(got, bytesOf(whole)) << "after " << step.name;
        for (size_t i = 3; i < got.size(); i += 4) anyCoverage = anyCoverage || got[i] != 0;
    }
    EXPECT_TRUE(anyCoverage) << "nothing was drawn: the comparison would prove nothing";
}

// The conversion of one coverage value as a table of 256 pixels gave it: alpha
// is coverage x alpha; premultiplied channels coverage x channel x alpha (in
// that order, in float, truncated); straight channels the colour's own bytes.
std::array<uint8_t, 4> pixelOfCoverage(int coverage, const CanvasColor& colour, bool premultiplied) {
    const auto unit = [](float channel) { return std::clamp(channel, 0.0f, 1.0f); };
    const float c = float(coverage), alpha = unit(colour.a);
    const auto channel = [&](float value) {
        return premultiplied ? uint8_t(c * unit(value) * alpha) : uint8_t(unit(value) * 255.0f);
    };
    return {channel(colour.r), channel(colour.g), channel(colour.b), uint8_t(c * alpha)};
}

// Each scene is drawn twice: in opaque white with straight alpha, where each
// pixel's alpha byte is its coverage, and in the colour under test over a
// filled rectangle. Every pixel of the second must be the conversion of the
// first's coverage, or the rectangle where there is no coverage.
TEST(CanvasCoverageConversion, EveryPixelIsItsCoverageInTheFillColour) {
    constexpr int width = 37, height = 29; // rows of two whole blocks of 16 and a tail of 5
    struct Scene {
        const char* name;
        int edge;
        std::function<void(CanvasRenderingContext2DImpl&)> draw;
    };
    // The column or row a scene must cover: x = 0, x = width - 1, y = 0 or y = height - 1.
    enum Edge { None, Left, Right, Top, Bottom };
    const Scene scenes[] = {
        {"a line of text across the blocks", None, [](auto& c) { c.fillText("Kestrel", 1, 20, -1); }},
        {"a glyph at the left edge", Left, [](auto& c) { c.fillText("W", -7, 18, -1); }},
        {"a glyph at the right edge", Right, [](auto& c) { c.fillText("M", width - 6, 18, -1); }},
        {"a glyph at the top edge", Top, [](auto& c) { c.fillText("H", 12, 5, -1); }},
        {"a glyph at the bottom edge", Bottom, [](auto& c) { c.fillText("A", 12, height + 8, -1); }},
        {"a one pixel wide line", None, [](auto& c) { strokeLine(c, 1, 16, 40, 16, 20); }},
        {"a one pixel wide line in the last column", Right, [](auto& c) { strokeLine(c, 1, width - 1, 40, width - 1, 20); }},
        {"a thick line", None, [](auto& c) { strokeLine(c, 4, 0, 36, 36, 12); }},
    };
    const CanvasColor colours[] = {
        {1.0f, 0.8f, 0.0f, 1.0f}, {0.2f, 0.4f, 1.0f, 0.5f}, {1.0f, 1.0f, 1.0f, 0.75f},
        {0.3f, 0.6f, 0.9f, 0.01f}, {0.0f, 0.0f, 0.0f, 0.0f}, {1.5f, -0.2f, 0.7f, 2.0f},
        // Colours as the style parser gives them (bytes / 255) where coverage x (channel x alpha)
        // rounds differently from (coverage x channel) x alpha: the order of the products shows.
        {100 / 255.0f, 200 / 255.0f, 205 / 255.0f, 0.01f}, {205 / 255.0f, 221 / 255.0f, 119 / 255.0f, 0.75f},
    };
    const CanvasColor rectangle{0.1f, 0.2f, 0.3f, 0.4f};
    const PixelRect rectangleArea{3, 2, 30, 25};
    const uint8_t rectanglePixel[4] = {25, 51, 76, 102}; // each channel x 255, truncated

    for (const Scene& scene : scenes) {
        CanvasRenderingContext2DImpl reference;
        reference.setPremultiply(false);
        reference.recreateBuffer(width, height);
        reference.updateFont("sans-serif", 16, false);
        reference.setFillStyle({1, 1, 1, 1});
        scene.draw(reference);
        const std::vector<uint8_t> coverage = bytesOf(reference);
        bool partial = false, full = false;
        for (size_t i = 3; i < coverage.size(); i += 4) {
            partial = partial || (coverage[i] > 0 && coverage[i] < 255);
            full = full || coverage[i] == 255;
        }
        ASSERT_TRUE(full || partial) << scene.name << ": the scene drew nothing";
        bool onEdge = scene.edge == None;
        for (int i = 0; i < std::max(width, height); ++i) {
            const int x = scene.edge == Left ? 0 : scene.edge == Right ? width - 1 : i;
            const int y = scene.edge == Top ? 0 : scene.edge == Bottom ? height - 1 : i;
            if (x < width && y < height) onEdge = onEdge || coverage[(size_t(y) * width + size_t(x)) * 4 + 3] != 0;
        }
        ASSERT_TRUE(onEdge) << scene.name << ": nothing drawn on that edge";
        for (const bool premultiplied : {false, true}) {
            for (const CanvasColor& colour : colours) {
                CanvasRenderingContext2DImpl canvas;
                canvas.setPremultiply(premultiplied);
                canvas.recreateBuffer(width, height);
                canvas.updateFont("sans-serif", 16, false);
                canvas.setFillStyle(rectangle);
                canvas.fillRect(float(rectangleArea.left), float(rectangleArea.top),
                                float(rectangleArea.right - rectangleArea.left),
                                float(rectangleArea.bottom - rectangleArea.top));
                canvas.setFillStyle(colour);
                scene.draw(canvas);
                const std::vector<uint8_t> got = bytesOf(canvas);
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        const size_t at = (size_t(y) * width + size_t(x)) * 4;
                        const bool inRectangle = x >= rectangleArea.left && x < rectangleArea.right &&
                                                 y >= rectangleArea.top && y < rectangleArea.bottom;
                        std::array<uint8_t, 4> expected{};
                        if (coverage[at + 3] != 0) {
                            expected = pixelOfCoverage(coverage[at + 3], colour, premultiplied);
                        } else if (inRectangle) {
                            std::copy(rectanglePixel, rectanglePixel + 4, expected.begin());
                        }
                        const std::array<uint8_t, 4> pixel{got[at], got[at + 1], got[at + 2], got[at + 3]};
                        ASSERT_EQ(pixel, expected)
                            << scene.name << (premultiplied ? ", premultiplied" : ", straight") << ", colour "
                            << colour.r << " " << colour.g << " " << colour.b << " " << colour.a << ", at " << x
                            << "," << y << ", coverage " << int(coverage[at + 3]);
                    }
                }
            }
        }
        if (std::string(scene.name).find("line") == std::string::npos) {
            EXPECT_TRUE(partial) << scene.name << ": text without anti-aliased edges proves little";
        }
    }
}

// A panel of text as a game fills it: many lines at places all over the canvas
// between reads, in one colour and then in others, over a rectangle, beside
// strokes and clears. One canvas is read only at the marked steps, one after
// every step, and one converts its whole surface after every drawing step:
// at each read all three must hold the same pixels.
TEST_P(CanvasPartialPaint, ManyPlacesReadSeldomEqualTheWholeConversion) {
    struct Line {
        float x, y;
        CanvasColor colour;
        bool readAfter;
    };
    const CanvasColor gold{1.0f, 0.8f, 0.0f, 1.0f}, blue{0.2f, 0.4f, 1.0f, 0.5f}, white{1, 1, 1, 0.75f};
    std::vector<Line> lines;
    // Forty lines in one colour over the whole canvas and off its edges, read every seventh.
    for (int i = 0; i < 40; ++i) {
        lines.push_back({float((i * 37) % 170) - 20, float((i * 23) % 130) + 4, gold, i % 7 == 6});
    }
    // Lines that change colour between reads, and two in a row of the same new colour.
    lines.push_back({10, 20, blue, false});
    lines.push_back({90, 100, gold, false});
    lines.push_back({40, 60, white, false});
    lines.push_back({60, 30, white, true});
    lines.push_back({5, 125, blue, true});

    CanvasRenderingContext2DImpl seldom, always, whole;
    for (CanvasRenderingContext2DImpl* canvas : {&seldom, &always, &whole}) {
        canvas->setPremultiply(GetParam());
        canvas->recreateBuffer(160, 120);
        canvas->updateFont("sans-serif", 14, false);
    }
    const auto draw = [&](const Line& line) {
        for (CanvasRenderingContext2DImpl* canvas : {&seldom, &always, &whole}) {
            canvas->setFillStyle(line.colour);
            canvas->fillText("Kestrel 42", line.x, line.y, -1);
        }
        whole.repaintWholeSurface();
        bytesOf(always);
    };
    const auto expectSame = [&](const std::string& when) {
        const std::vector<uint8_t> expected = bytesOf(whole);
        ASSERT_EQ(bytesOf(always), expected) << when << ": read after every call";
        ASSERT_EQ(bytesOf(seldom), expected) << when << ": read seldom";
    };
    int reads = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        draw(lines[i]);
        if (lines[i].readAfter) {
            expectSame("line " + std::to_string(i));
            ++reads;
        }
    }
    // A rectangle over part of the text, then text elsewhere in the colour of
    // the text before: the text under the rectangle comes back in the new
    // text's paint, as before.
    for (CanvasRenderingContext2DImpl* canvas : {&seldom, &always, &whole}) {
        canvas->setFillStyle({0, 1, 0, 1});
        canvas->fillRect(30, 30, 50, 40);
    }
    expectSame("after the rectangle");
    draw({120, 110, blue, true});
    expectSame("text after the rectangle");
    // A stroke and a clear between reads.
    for (CanvasRenderingContext2DImpl* canvas : {&seldom, &always, &whole}) {
        canvas->setFillStyle(blue);
        strokeLine(*canvas, 2, 0, 10, 159, 110);
        canvas->clearRect(100, 0, 30, 120);
    }
    whole.repaintWholeSurface();
    draw({20, 80, blue, true});
    expectSame("after a stroke and a clear");
    EXPECT_GE(reads, 6);
    const std::vector<uint8_t> last = bytesOf(seldom);
    EXPECT_NE(std::count(last.begin(), last.end(), 0), std::ptrdiff_t(last.size())) << "nothing was drawn";
}

// What a call painted keeps the call's colour and alpha mode, however the
// style changes before the pixels are read; a buffer held by its reader shows
// each drawing call in place, without a new request.
TEST(CanvasDeferredPaint, PixelsAreThoseOfTheCallNotOfTheStyleAtTheRead) {
    struct Change {
        const char* name;
        std::function<void(CanvasRenderingContext2DImpl&)> afterDrawing;
    };
    const Change changes[] = {
        {"a new fill colour", [](auto& c) { c.setFillStyle({0, 0, 1, 1}); }},
        {"straight alpha", [](auto& c) { c.setPremultiply(false); }},
        {"a new font", [](auto& c) { c.updateFont("sans-serif", 30, true); }},
    };
    for (const Change& change : changes) {
        CanvasRenderingContext2DImpl reference, changed;
        for (CanvasRenderingContext2DImpl* canvas : {&reference, &changed}) {
            canvas->setPremultiply(true);
            canvas->recreateBuffer(64, 32);
            canvas->updateFont("sans-serif", 16, false);
            canvas->setFillStyle({1, 0.5f, 0, 0.5f});
            canvas->fillText("AVW", 2, 20, -1);
        }
        const std::vector<uint8_t> expected = bytesOf(reference);
        change.afterDrawing(changed);
        EXPECT_EQ(bytesOf(changed), expected) << change.name;
        EXPECT_NE(std::count(expected.begin(), expected.end(), 0), std::ptrdiff_t(expected.size()));
    }

    kestrel::CanvasRenderingContext2D canvas(64, 32);
    std::shared_ptr<const kestrel::Data> held = canvas.sharePixelBuffer();
    canvas.set_font("16px sans-serif");
    canvas.set_fillStyle("#ffffff");
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> before(held->bytes(), held->bytes() + held->length());
        canvas.fillText(std::string(1, char('A' + i)), float(4 + 20 * i), 20);
        const std::vector<uint8_t> now(held->bytes(), held->bytes() + held->length());
        EXPECT_NE(now, before) << "call " << i << " is not in the held buffer";
    }
}

INSTANTIATE_TEST_SUITE_P(Alpha, CanvasPartialPaint, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Premultiplied" : "Straight"; });

TEST(CanvasSharedBuffer, AHeldBufferOutlivesAResizeAndDrawingChangesItInPlace) {
    kestrel::CanvasRenderingContext2D canvas(4, 2);
    std::shared_ptr<const kestrel::Data> first = canvas.sharePixelBuffer();
    ASSERT_EQ(first.get(), &canvas.getPixelBuffer());
    canvas.set_fillStyle("#ff0000");
    canvas.fillRect(0, 0, 1, 1);
    EXPECT_EQ(first->bytes()[0], 255); // seen in place, no copy

    canvas.set__width(3);
    std::shared_ptr<const kestrel::Data> second = canvas.sharePixelBuffer();
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(second->length(), 3 * 2 * 4);
    canvas.set_fillStyle("#00ff00");
    canvas.fillRect(0, 0, 1, 1);
    // The old buffer is still whole and keeps the pixels it had.
    ASSERT_EQ(first->length(), 4 * 2 * 4);
    EXPECT_EQ(first->bytes()[0], 255);
    EXPECT_EQ(first->bytes()[1], 0);
    EXPECT_EQ(second->bytes()[1], 255);
}

} // namespace
