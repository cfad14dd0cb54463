// Time per fillText of a 40-character line on canvases of 64² to 1024², with
// and without a buffer-updated callback, at one place and at a place that
// changes every call (lines over the whole canvas, as a game fills a panel of
// text), beside two figures of the same run: the glyphs alone drawn onto a
// coverage surface (the part of fillText that does not grow with the canvas),
// and fillText followed by a conversion of the whole canvas (what every call
// paid when the whole buffer was rebuilt). Then lines of shaped scripts
// beside the Latin one, and the memory the glyph cache and the process keep
// after drawing every letter of a font whose glyphs are 60 times the size
// asked for, beside the same letters of the intact font.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "text/CanvasFont.h"
#include "text/CanvasRenderingContext2D.h"
#include "text/CanvasRenderingContext2DImpl.h"
#include "text/CoverageSurface.h"
#include "text/CanvasGlyphCache.h"
#include "text/FontMatcher.h"
#include "text/RegisteredFontFamilies.h"
#include "tests/support/TemporaryTree.h"
#include "tests/text/TextTestSupport.h"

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
        const kestrel::CanvasTextLayout& layout = font->layOut(characters);
        font->draw(layout, 8, int32_t(baselineOf(side)) - font->getAscender(), layout.extent, surface);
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

// Lines of about 40 characters in scripts that are shaped (joined, reordered,
// marks placed), each in its Noto font, on 512², pixels read back; the Latin
// line in Noto Sans beside them. With a second argument of 1 every other call
// draws the line with one more letter, so no call finds its layout kept.
void fillTextInScript(benchmark::State& state) {
    struct Script {
        const char* name;
        const char* font;
        const char* text;
    };
    static const Script scripts[] = {
        {"Latin", "20px NotoSans", "The quick brown fox jumps over a lazy do"},
        {"Arabic", "20px NotoSansArabic", "مرحبا بالعالم، كيف حالك اليوم يا صديقي"},
        {"Hindi", "20px NotoSansDevanagari", "क्षत्रिय मित्र हिंदी में लिखते हैं आज"},
        {"Thai", "20px NotoSansThai", "น้ำใจ ภาษาไทย สวัสดีครับ ยินดีต้อนรับ"},
    };
    const Script& script = scripts[state.range(0)];
    kestrel::CanvasRenderingContext2D canvas{512, 512};
    size_t reportedBytes = 0;
    canvas.setCanvasBufferUpdatedCallback([&](const kestrel::Data& data) { reportedBytes += size_t(data.length()); });
    canvas.set_font(script.font);
    canvas.set_fillStyle("#ffcc00");
    const bool changing = state.range(1) != 0;
    const std::string texts[2] = {script.text, std::string(script.text) + "x"};
    size_t call = 0;
    for (auto _ : state) {
        canvas.fillText(texts[changing ? call++ % 2 : 0], 8, 266);
        benchmark::DoNotOptimize(reportedBytes);
    }
    state.SetLabel(std::string(script.name) + (changing ? ", a new layout every call" : ""));
}
BENCHMARK(fillTextInScript)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMicrosecond);

size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

// Every letter at 32 pixels on 512², one call a letter, in DejaVu Sans and in
// a copy of it with 16 units per em in place of 2048 (every glyph about 60
// times the size asked for): per call, and what the glyph cache holds and the
// process grew by afterwards.
void lettersOfAFont(benchmark::State& state) {
    const bool huge = state.range(0) != 0;
    static const kestrel::test::TemporaryTree folder;
    static const bool registered = [] {
        const std::string sans = texttest::readWholeFile(texttest::sansFont);
        kestrel::registerFontFamily("BenchIntactSans", folder.write("intact.ttf", sans));
        kestrel::registerFontFamily("BenchHugeSans", folder.write("huge.ttf", texttest::withUnitsPerEm(sans, 16)));
        return true;
    }();
    (void)registered;
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const size_t residentBefore = residentBytes();
    size_t mostHeld = 0;
    {
        kestrel::CanvasRenderingContext2D canvas{512, 512};
        canvas.set_font(huge ? "32px BenchHugeSans" : "32px BenchIntactSans");
        canvas.set_fillStyle("#ffcc00");
        size_t next = 0;
        for (auto _ : state) {
            canvas.fillText(std::string(1, letters[next]), 8, 266);
            next = (next + 1) % letters.size();
            benchmark::DoNotOptimize(canvas.getPixelBuffer().bytes());
            mostHeld = std::max(mostHeld, kestrel::CanvasGlyphCache::heldBytes());
        }
        state.counters["grown_MiB"] = double(residentBytes() - std::min(residentBytes(), residentBefore)) / 1048576.0;
    }
    state.counters["cache_most_MiB"] = double(mostHeld) / 1048576.0;
    state.counters["budget_MiB"] = double(kestrel::CanvasGlyphCache::budget()) / 1048576.0;
    state.SetLabel(huge ? "glyphs 60 times the size" : "intact font (baseline)");
}
BENCHMARK(lettersOfAFont)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
