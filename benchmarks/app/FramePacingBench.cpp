// Frame pacing of the main loop with a real window (run under Xvfb): 600
// frames at 60 per second, how far frame starts stray from 1/60 s (p99 and
// max), with the precise wait before a frame beside the plain sleep it
// replaces, each on the machine as it is and with a busy thread per core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "app/DesktopView.h"
#include "app/FrameLoop.h"
#include "app/FramePacing.h"
#include "benchmarks/support/IgnoringViewReceiver.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point programStart = Clock::now();

// The loop's host: presents a cleared frame each frame and stops after `limit`.
class PacedWindow : public kestrel::FrameLoopHost {
public:
    PacedWindow(kestrel::DesktopView& window, size_t limit) : view(window), frameLimit(limit) {}
    bool shouldClose() override { return view.shouldClose() || frameTimes.size() >= frameLimit; }
    bool isStarted() override { return started; }
    bool launch() override { return started = true; }
    void processEvents() override { view.processEvents(); }
    void runFrame(float) override {
        frameTimes.push_back(Clock::now());
        view.presentFrame();
        presentTimes.push_back(Clock::now() - frameTimes.back());
    }
    int32_t framesPerSecond() override { return 60; }
    void sleepMilliseconds(int64_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    void waitMicroseconds(int64_t microseconds) override { kestrel::waitBeforeFrame(microseconds); }

    std::vector<Clock::time_point> frameTimes;
    // How long each frame's present (the swap) took.
    std::vector<Clock::duration> presentTimes;

private:
    kestrel::DesktopView& view;
    size_t frameLimit;
    bool started = false;
};

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// A busy thread per core while it lives: the loaded machine.
class BusyThreads {
public:
    explicit BusyThreads(bool enabled) {
        if (!enabled) return;
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
            threads.emplace_back([this] {
                while (!stop.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    ~BusyThreads() {
        stop = true;
        for (std::thread& thread : threads) thread.join();
    }

private:
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

// Arguments: 1 for the precise wait, 0 for the plain sleep; 1 for the busy threads.
void BM_FramePacing600Frames(benchmark::State& state) {
    const bool precise = state.range(0) != 0;
    kestrel::bench::IgnoringViewReceiver receiver;
    kestrel::DesktopView view(receiver, "Kestrel Game", 1920, 1080, kestrel::SurfaceFormat{});
    if (view.shouldClose()) {
        state.SkipWithError("no window (run under xvfb-run)");
        return;
    }
    double firstFrame = 0;
    std::vector<double> deviations;
    // The late frame: the interval that strayed most, where it falls in the
    // run, and how much of it was the previous frame's present.
    double worstDeviation = -1, worstFrame = 0, worstPresent = 0, laterMax = 0;
    for (auto _ : state) {
        BusyThreads load(state.range(1) != 0);
        PacedWindow host(view, 600);
        kestrel::runFrameLoop(host, kestrel::platform::performanceCounter(),
                              precise ? kestrel::FrameStartWait::Precise : kestrel::FrameStartWait::SleepOnly);
        if (firstFrame == 0 && !host.frameTimes.empty()) firstFrame = milliseconds(host.frameTimes.front() - programStart);
        for (size_t i = 1; i < host.frameTimes.size(); ++i) {
            const double deviation =
                std::fabs(milliseconds(host.frameTimes[i] - host.frameTimes[i - 1]) - 1000.0 / 60.0);
            deviations.push_back(deviation);
            if (i > 1) laterMax = std::max(laterMax, deviation);
            if (deviation > worstDeviation) {
                worstDeviation = deviation;
                worstFrame = double(i);
                worstPresent = milliseconds(host.presentTimes[i - 1]);
            }
        }
    }
    if (deviations.empty()) return;
    std::sort(deviations.begin(), deviations.end());
    state.counters["p99_dev_ms"] = deviations[std::min(deviations.size() - 1, deviations.size() * 99 / 100)];
    state.counters["max_dev_ms"] = deviations.back();
    state.counters["median_dev_ms"] = deviations[deviations.size() / 2];
    state.counters["first_frame_ms"] = firstFrame;
    state.counters["worst_frame"] = worstFrame;
    state.counters["worst_present_ms"] = worstPresent;
    state.counters["max_after_frame1_ms"] = laterMax;
    state.SetLabel(std::string(precise ? "precise wait" : "plain sleep (baseline)") +
                   (state.range(1) != 0 ? ", busy thread per core" : ", machine as it is"));
}

// Baseline and precise wait alternate, so both see the same machine.
BENCHMARK(BM_FramePacing600Frames)
    ->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
