// Drawing calls paint only the covered part of the coverage surface into the
// pixel buffer; after every step of a mixed sequence the buffer must equal a
// conversion of the whole surface, straight and premultiplied.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "text/CanvasRenderingContext2D.h"
#include "text/CanvasRenderingContext2DImpl.h"

namespace {

using kestrel::CanvasColor;
using kestrel::CanvasRenderingContext2DImpl;

std::vector<uint8_t> bytesOf(const CanvasRenderingContext2DImpl& canvas) {
    const kestrel::Data& data = canvas.getDataRef();
    return std::vector<uint8_t>(data.bytes(), data.bytes() + data.length());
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
        {"line",
         [](auto& c) {
             c.setLineWidth(3);
             c.beginPath();
             c.moveTo(2, 90);
             c.lineTo(110, 60);
             c.stroke();
         },
         true},
        {"part cleared", [](auto& c) { c.clearRect(15, 20, 20, 15); }, false},
        {"text after the clear", [](auto& c) { c.fillText("Q", 18, 32, -1); }, true},
        {"text off the edges", [](auto& c) { c.setFillStyle({0.5f, 0, 0.5f, 1}); c.fillText("edge", -10, 70, -1); },
         true},
        {"text past the right", [](auto& c) { c.fillText("right side", 100, 50, -1); }, true},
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
