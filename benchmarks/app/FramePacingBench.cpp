// Frame pacing of the main loop with a real window (run under Xvfb): 600
// frames at 60 per second, the distribution of frame intervals and the time
// from program start to the first presented frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "app/DesktopView.h"
#include "app/FrameLoop.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point programStart = Clock::now();

class IgnoringReceiver : public kestrel::ViewEventReceiver {
    void setViewSize(int32_t, int32_t) override {}
    void keyboardInput(const kestrel::KeyboardEvent&) override {}
    void mouseInput(const kestrel::MouseEvent&) override {}
    void viewResized(int32_t, int32_t) override {}
    void enterBackground() override {}
    void enterForeground() override {}
};

// The loop's host: presents a cleared frame each frame and stops after `limit`.
class PacedWindow : public kestrel::FrameLoopHost {
public:
    PacedWindow(kestrel::DesktopView& window, size_t limit) : view(window), frameLimit(limit) {}
    bool shouldClose() override { return view.shouldClose() || frameTimes.size() >= frameLimit; }
    bool isStarted() override { return started; }
    bool launch() override { return started = true; }
    void processEvents() override { view.processEvents(); }
    void runFrame(float) override {
        view.presentFrame();
        frameTimes.push_back(Clock::now());
    }
    int32_t framesPerSecond() override { return 60; }
    void sleepMilliseconds(int64_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }

    std::vector<Clock::time_point> frameTimes;

private:
    kestrel::DesktopView& view;
    size_t frameLimit;
    bool started = false;
};

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

void BM_FramePacing600Frames(benchmark::State& state) {
    IgnoringReceiver receiver;
    kestrel::DesktopView view(receiver, "Kestrel Game", 1920, 1080, kestrel::SurfaceFormat{});
    if (view.shouldClose()) {
        state.SkipWithError("no window (run under xvfb-run)");
        return;
    }
    double firstFrame = 0;
    std::vector<double> intervals;
    for (auto _ : state) {
        PacedWindow host(view, 600);
        kestrel::runFrameLoop(host, kestrel::platform::performanceCounter());
        if (firstFrame == 0 && !host.frameTimes.empty()) firstFrame = milliseconds(host.frameTimes.front() - programStart);
        for (size_t i = 1; i < host.frameTimes.size(); ++i)
            intervals.push_back(milliseconds(host.frameTimes[i] - host.frameTimes[i - 1]));
    }
    if (intervals.empty()) return;
    std::sort(intervals.begin(), intervals.end());
    const double nominal = 1000.0 / 60.0;
    double maxDeviation = 0;
    for (double interval : intervals) maxDeviation = std::max(maxDeviation, std::fabs(interval - nominal));
    state.counters["median_ms"] = intervals[intervals.size() / 2];
    state.counters["p99_ms"] = intervals[std::min(intervals.size() - 1, intervals.size() * 99 / 100)];
    state.counters["max_dev_ms"] = maxDeviation;
    state.counters["first_frame_ms"] = firstFrame;
}

BENCHMARK(BM_FramePacing600Frames)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
