// Label layout of a 200-character paragraph, with a fresh atlas (every glyph
// rasterised) and with the atlas warm, beside FreeType rasterising the same
// characters alone; glyph insertions into an atlas per second beside the
// rasterising they include; and an outlined label of the 52 Latin letters at
// 32 px in a face whose glyphs are 128 times that size (DejaVu Sans with 16
// units per em), beside the same label in the intact face. Last, one outlined
// label of the 95 printable characters at 80 px in a damaged CFF face whose
// digits and six punctuation marks have outlines 7.6 times the size
// (tests/text/fixtures/huge-outlines.otf), beside the same label in DejaVu
// Sans: the time its layout holds the main thread while the engine runs, and
// (drawnMs) how long until the label's every field is back and uploaded,
// frames running meanwhile; and the same layout with every field made on the
// main thread, as when no engine runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/Scheduler.h"
#include "core/TextEncoding.h"
#include "text/FontAtlas.h"
#include "text/FontFreeType.h"
#include "text/LabelLayout.h"
#include "text/LabelLayoutInfo.h"
#include "tests/support/TemporaryTree.h"
#include "tests/text/TextTestSupport.h"

namespace {

const std::string fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// 200 characters of Latin text with line feeds, wrapped in a 300-wide box.
std::string paragraph() {
    const std::string words = "Kestrel lays out labels in lines that wrap at the edge of their box.\n";
    std::string text;
    while (text.size() < 200) text += words;
    return text.substr(0, 200);
}

kestrel::LabelLayoutInfo wrappingBox() {
    kestrel::LabelLayoutInfo info{};
    kestrel::setLabelLayoutDefaults(info);
    info.lineHeight = 24;
    info.width = 300;
    info.height = 400;
    info.overflow = 3;
    return info;
}

void layoutCold(benchmark::State& state) {
    kestrel::LabelLayoutInfo info = wrappingBox();
    const std::string text = paragraph();
    for (auto _ : state) {
        // The last holder of the atlas goes with the layout: the next one rasterises again.
        kestrel::LabelLayout layout(nullptr);
        benchmark::DoNotOptimize(layout.init(fontPath, text, 20, 0, &info));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(layoutCold)->Unit(benchmark::kMicrosecond);

void layoutWarm(benchmark::State& state) {
    kestrel::LabelLayoutInfo info = wrappingBox();
    const std::string text = paragraph();
    kestrel::LabelLayout keeper(nullptr);
    keeper.init(fontPath, text, 20, 0, &info);
    for (auto _ : state) {
        kestrel::LabelLayout layout(nullptr);
        benchmark::DoNotOptimize(layout.init(fontPath, text, 20, 0, &info));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(layoutWarm)->Unit(benchmark::kMicrosecond);

// Baseline: FreeType rasterising the paragraph's characters, no atlas and no layout.
void rasteriseParagraphBaseline(benchmark::State& state) {
    std::u32string text;
    kestrel::convertUtf8ToUtf32(paragraph(), text);
    kestrel::FontFreeType font(fontPath, 20);
    font.loadFont();
    for (auto _ : state) {
        for (char32_t character : text) benchmark::DoNotOptimize(font.renderGlyph(character));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(rasteriseParagraphBaseline)->Unit(benchmark::kMicrosecond);

// 400 distinct Latin Extended and Greek characters per iteration into a fresh atlas (frames fill and new ones open).
void atlasInsertions(benchmark::State& state) {
    kestrel::FontFreeType font(fontPath, 20);
    font.loadFont();
    for (auto _ : state) {
        kestrel::FontAtlas atlas(kestrel::GlyphPixelFormat::Gray, 1024, 1024, false);
        atlas.init();
        for (char32_t c = 0x100; c < 0x100 + 400; ++c) benchmark::DoNotOptimize(atlas.getGlyph(c, &font));
    }
    state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(atlasInsertions)->Unit(benchmark::kMicrosecond);

// Baseline: rasterising the same 400 characters without inserting them.
void rasteriseInsertionsBaseline(benchmark::State& state) {
    kestrel::FontFreeType font(fontPath, 20);
    font.loadFont();
    for (auto _ : state) {
        for (char32_t c = 0x100; c < 0x100 + 400; ++c) benchmark::DoNotOptimize(font.renderGlyph(c));
    }
    state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(rasteriseInsertionsBaseline)->Unit(benchmark::kMicrosecond);

// A fresh layout each iteration: the atlas of the last one went with it.
void outlinedAlphabet(benchmark::State& state, const std::string& font) {
    kestrel::LabelLayoutInfo info = wrappingBox();
    info.outlineSize = 2;
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    for (auto _ : state) {
        kestrel::LabelLayout layout(nullptr);
        benchmark::DoNotOptimize(layout.init(font, letters, 32, 0, &info));
    }
}

void outlinedAlphabetOfOversizedFace(benchmark::State& state) {
    kestrel::test::TemporaryTree folder;
    const std::string giant =
        folder.write("giant.ttf", texttest::withUnitsPerEm(texttest::readWholeFile(fontPath), 16));
    // Each fresh face says once that its glyphs are left out.
    kestrel::setLogSink([](std::string_view) {});
    outlinedAlphabet(state, giant);
    kestrel::setLogSink(nullptr);
}
BENCHMARK(outlinedAlphabetOfOversizedFace)->Unit(benchmark::kMillisecond);

// Baseline: the same label in the intact face.
void outlinedAlphabetBaseline(benchmark::State& state) { outlinedAlphabet(state, fontPath); }
BENCHMARK(outlinedAlphabetBaseline)->Unit(benchmark::kMillisecond);

const std::string damagedFont = std::string(KESTREL_SOURCE_DIR) + "/tests/text/fixtures/huge-outlines.otf";

std::string printableAscii() {
    std::string text;
    for (char c = 0x20; c < 0x7F; ++c) text += c;
    return text;
}

// One line, far wider than the label.
kestrel::LabelLayoutInfo outlinedLine() {
    kestrel::LabelLayoutInfo info = wrappingBox();
    info.lineHeight = 100;
    info.width = 100000;
    info.outlineSize = 2;
    return info;
}

// Each iteration a fresh label and atlas; with `engineRuns` the engine's
// scheduler is there to bring fields back, and frames run until they are.
void outlinedPrintableLabel(benchmark::State& state, const std::string& font, bool engineRuns) {
    kestrel::LabelLayoutInfo info = outlinedLine();
    const std::string text = printableAscii();
    std::shared_ptr<kestrel::Scheduler> scheduler;
    if (engineRuns) {
        scheduler = std::make_shared<kestrel::Scheduler>();
        kestrel::setEngineScheduler(scheduler);
    }
    double drawnMs = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        kestrel::LabelLayout layout(nullptr);
        benchmark::DoNotOptimize(layout.init(font, text, 80, 0, &info));
        state.PauseTiming();
        const kestrel::FontAtlas& atlas = *layout.getAtlas()->getFontAtlas();
        while (atlas.pendingFieldCount() > 0) {
            scheduler->advance(0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        drawnMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.ResumeTiming();
    }
    state.counters["drawnMs"] = benchmark::Counter(drawnMs / double(state.iterations()));
    if (engineRuns) kestrel::setEngineScheduler(nullptr);
}

void outlinedPrintableLabelOfDamagedFace(benchmark::State& state) {
    // The face's glyphs that are too large for the frames are left out, once a face.
    kestrel::setLogSink([](std::string_view) {});
    outlinedPrintableLabel(state, damagedFont, true);
    kestrel::setLogSink(nullptr);
}
BENCHMARK(outlinedPrintableLabelOfDamagedFace)->Unit(benchmark::kMillisecond)->Iterations(5);

// Baseline: the same label in the intact face.
void outlinedPrintableLabelBaseline(benchmark::State& state) { outlinedPrintableLabel(state, fontPath, true); }
BENCHMARK(outlinedPrintableLabelBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);

// Every field on the main thread, as with no engine to bring one back.
void outlinedPrintableLabelOfDamagedFaceOnTheSpot(benchmark::State& state) {
    outlinedPrintableLabel(state, damagedFont, false);
}
BENCHMARK(outlinedPrintableLabelOfDamagedFaceOnTheSpot)->Unit(benchmark::kMillisecond)->Iterations(2);

void outlinedPrintableLabelOnTheSpotBaseline(benchmark::State& state) {
    outlinedPrintableLabel(state, fontPath, false);
}
BENCHMARK(outlinedPrintableLabelOnTheSpotBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
