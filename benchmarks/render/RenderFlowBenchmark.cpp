// The native render path per frame for 1 000, 10 000 and 50 000 sprite nodes
// of one material with 0 %, 10 % and 100 % of them moving, the worker on and
// off: CPU milliseconds of the render flow's frame (transforms, batching,
// upload, draw submission; llvmpipe's rasterising excluded) and draw calls.
// Then the target: 10 000 moving sprites in a 1920×1080 window, the whole
// frame including rasterising, against the 16.7 ms of 60 frames per second.
#include <benchmark/benchmark.h>

#include "GameWindow.h"
#include "RenderBenchSupport.h"
#include "flow/SpriteScene.h"

#include "render/gfx/DeviceGraphics.h"

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using kestrel::renderer::DeviceGraphics;
using kestrel::renderer::flowtest::SpriteScene;

void BM_RenderFlowFrame(benchmark::State& state) {
    const size_t nodes = size_t(state.range(0));
    const double share = double(state.range(1)) / 100.0;
    SpriteScene scene(nodes, 6);
    scene.flow->setWorkerEnabled(state.range(2) != 0);
    scene.frame(0, 0);
    glFinish();
    DeviceGraphics* device = scene.device;
    device->resetDrawCalls();
    float step = 1;
    for (auto _ : state) {
        scene.frame(step, 0, share);
        step = -step;
        state.PauseTiming();
        glFinish();
        state.ResumeTiming();
    }
    state.counters["draws"] = double(device->getDrawCalls()) / double(state.iterations());
}
BENCHMARK(BM_RenderFlowFrame)
    ->ArgsProduct({{1000, 10000, 50000}, {0, 10, 100}, {1, 0}})
    ->ArgNames({"nodes", "moving%", "worker"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

} // namespace

int main(int argc, char** argv) {
    GameWindowScope window;
    if (!kestrel::bench::prepareBenchmarksInWindow(argc, argv, window)) {
        return 1;
    }
    kestrel::bench::SideBySideReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nRender flow frame, CPU ms (draw calls), worker on | off:\n");
    std::printf("  %8s %8s %22s %22s\n", "nodes", "moving", "worker on", "worker off");
    for (int nodes : {1000, 10000, 50000}) {
        for (int moving : {0, 10, 100}) {
            const std::string base = "BM_RenderFlowFrame/nodes:" + std::to_string(nodes) + "/moving%:" +
                                     std::to_string(moving) + "/worker:";
            const auto* on = reporter.find(base + "1");
            const auto* off = reporter.find(base + "0");
            if (!on || !off) continue;
            std::printf("  %8d %7d%% %14.3f (%4.0f) %14.3f (%4.0f)\n", nodes, moving, on->millisecondsPerIteration,
                        on->counters.at("draws"), off->millisecondsPerIteration, off->counters.at("draws"));
        }
    }

    // The target: whole frames, rasterising included, wall clock.
    {
        SpriteScene scene(10000, 6);
        scene.frame(0, 0);
        glFinish();
        const int frames = 120;
        auto measure = [&](bool worker) {
            scene.flow->setWorkerEnabled(worker);
            const auto start = std::chrono::steady_clock::now();
            float step = 1;
            for (int i = 0; i < frames; ++i) {
                scene.frame(step, step);
                step = -step;
                glFinish();
            }
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / frames;
        };
        const double withWorker = measure(true);
        const double withoutWorker = measure(false);
        std::printf("\n10 000 moving sprites, 1920x1080, whole frame (flow, batching, upload, draw, rasterising):\n");
        std::printf("  worker on  %8.2f ms per frame (target 16.7 ms: %s)\n", withWorker,
                    withWorker < 16.7 ? "met" : "missed");
        std::printf("  worker off %8.2f ms per frame (baseline in this run)\n", withoutWorker);
    }
    DeviceGraphics::destroy();
    return 0;
}
