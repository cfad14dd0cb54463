// Time per fillText of a 40-character line on canvases of 64² to 1024², with
// and without a buffer-updated callback, at one place and at a place that
// changes every call (lines over the whole canvas, as a game fills a panel of
// text), beside two figures of the same run: the glyphs alone drawn onto a
// coverage surface (the part of fillText that does not grow with the canvas),
// and fillText followed by a conversion of the whole canvas (what every call
// paid when the whole buffer was rebuilt).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "text/CanvasFont.h"
#include "text/CanvasRenderingContext2D.h"
#include "text/CanvasRenderingContext2DImpl.h"
#include "text/CoverageSurface.h"
#include "text/FontMatcher.h"

namespace {

const std::string line = "The quick brown fox jumps over a lazy do";
constexpr float fontPixels = 20;

// The text sits in the canvas where it fits; on 64² most of it runs off the edge.
float baselineOf(int side) { return float(side) / 2 + fontPixels / 2; }

// Gives the canvas the line's font and colour and, when asked, a callback that
// counts the bytes it is shown.
void prepare(kestrel::CanvasRenderingContext2D& canvas, bool withCallback, size_t& reportedBytes) {
    if (withCallback) {
        canvas.setCanvasBufferUpdatedCallback([&](const kestrel::Data& data) { reportedBytes += size_t(data.length()); });
    }
    canvas.set_font("20px sans-serif");
    canvas.set_fillStyle("#ffcc00");
}

void fillText(benchmark::State& state) {
    const int side = int(state.range(0));
    const bool withCallback = state.range(1) != 0;
    kestrel::CanvasRenderingContext2D canvas{float(side), float(side)};
    size_t reportedBytes = 0;
    prepare(canvas, withCallback, reportedBytes);
    for (auto _ : state) {
        canvas.fillText(line, 8, baselineOf(side));
        benchmark::DoNotOptimize(reportedBytes);
    }
    state.SetLabel(withCallback ? "with callback" : "no callback");
}
BENCHMARK(fillText)->ArgsProduct({{64, 128, 256, 512, 1024}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The same line, each call at the next of 48 places: 24 rows down the canvas,
// two columns; the pixels are read once every 48 calls when there is no
// callback (the texture upload of a frame), after every call with one.
void fillTextAtChangingPlaces(benchmark::State& state) {
    const int side = int(state.range(0));
    const bool withCallback = state.range(1) != 0;
    kestrel::CanvasRenderingContext2D canvas{float(side), float(side)};
    size_t reportedBytes = 0;
    prepare(canvas, withCallback, reportedBytes);
    const float rowStep = float(side) / 24;
    int place = 0;
    for (auto _ : state) {
        const float x = (place % 2) * float(side) / 3 + float(place % 7);
        const float y = rowStep * float(place / 2 + 1);
        canvas.fillText(line, x, y);
        if (++place == 48) {
            place = 0;
            if (!withCallback) reportedBytes += size_t(canvas.getPixelBuffer().length());
        }
        benchmark::DoNotOptimize(reportedBytes);
    }
    state.SetLabel(withCallback ? "with callback" : "no callback, read every 48 calls");
}
BENCHMARK(fillTextAtChangingPlaces)->ArgsProduct({{256, 512, 1024}, {0, 1}})->Unit(benchmark::kMicrosecond);

// Baseline: the same glyphs drawn by the canvas font onto a coverage surface.
void glyphsAlone(benchmark::State& state) {
    const int side = int(state.range(0));
    std::shared_ptr<kestrel::CanvasFont> font =
        kestrel::CanvasFont::open(kestrel::findInstalledFontFile("sans-serif", false), int32_t(fontPixels));
    if (!font) {
        state.SkipWithError("no sans-serif font installed");
        return;
    }
    kestrel::CoverageSurface surface;
    surface.reset(side, side);
    const std::u32string characters(line.begin(), line.end());
    for (auto _ : state) {
        const kestrel::TextExtent extent = font->measure(characters);
        font->draw(characters, 8, int32_t(baselineOf(side)) - font->getAscender(), extent, surface);
        benchmark::DoNotOptimize(surface.data());
    }
}
BENCHMARK(glyphsAlone)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMicrosecond);

// Baseline: fillText, then the whole canvas converted as each call did before.
void fillTextConvertingTheWholeCanvas(benchmark::State& state) {
    const int side = int(state.range(0));
    kestrel::CanvasRenderingContext2DImpl canvas;
    canvas.recreateBuffer(float(side), float(side));
    canvas.updateFont("sans-serif", fontPixels, false);
    canvas.setFillStyle({1.0f, 0.8f, 0.0f, 1.0f});
    for (auto _ : state) {
        canvas.fillText(line, 8, baselineOf(side), -1);
        canvas.repaintWholeSurface();
        benchmark::DoNotOptimize(canvas.getDataRef().bytes());
    }
}
BENCHMARK(fillTextConvertingTheWholeCanvas)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
