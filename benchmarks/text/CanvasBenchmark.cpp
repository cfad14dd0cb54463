// Time per fillText of a 40-character line on a 512 × 512 canvas, the buffer
// handed to a callback as script would receive it.
#include <benchmark/benchmark.h>

#include <string>

#include "text/CanvasRenderingContext2D.h"

namespace {

void fillTextOfALine(benchmark::State& state) {
    kestrel::CanvasRenderingContext2D canvas(512, 512);
    size_t reportedBytes = 0;
    canvas.setCanvasBufferUpdatedCallback([&](const kestrel::Data& data) { reportedBytes += size_t(data.length()); });
    canvas.set_font("20px sans-serif");
    canvas.set_fillStyle("#ffcc00");
    const std::string line = "The quick brown fox jumps over a lazy do";
    for (auto _ : state) {
        canvas.fillText(line, 8, 256);
        benchmark::DoNotOptimize(reportedBytes);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(fillTextOfALine)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
