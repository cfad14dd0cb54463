#include "app/FrameLoop.h"

#include "app/FramePacing.h"

namespace kestrel {
namespace {

// Short sleeps until the spin window before `due`, then spins to it.
void waitUntil(FrameLoopHost& host, platform::PerformanceCounter& counter, int64_t due, int64_t frequency) {
    const int64_t spinTicks = frequency * frameStartSpinMicroseconds / 1000000;
    for (int64_t remaining = due - counter.ticks(); remaining > 0; remaining = due - counter.ticks()) {
        host.waitMicroseconds(remaining > spinTicks ? (remaining - spinTicks) * 1000000 / frequency : 0);
    }
}

} // namespace

void runFrameLoop(FrameLoopHost& host, platform::PerformanceCounter& counter, FrameStartWait wait) {
    const int64_t frequency = counter.frequency();
    int64_t lastFrame = counter.ticks();
    // A launch's first frame follows no frame of its scripts: it runs at once.
    bool launched = false;
    while (!host.shouldClose()) {
        const int64_t interval = frameIntervalTicks(host.framesPerSecond(), frequency);
        if (!host.isStarted()) {
            if (!host.launch()) return;
            launched = true;
        }
        host.processEvents();
        if (!host.isStarted()) {
            host.sleepMilliseconds(restartPauseMilliseconds);
            continue;
        }
        const int64_t now = counter.ticks();
        const int64_t elapsed = now - lastFrame;
        if (elapsed >= interval || launched) {
            launched = false;
            lastFrame = now;
            host.runFrame(static_cast<float>(elapsed) / static_cast<float>(frequency));
            continue;
        }
        const int64_t sleep = sleepMillisecondsBeforeFrame(interval, elapsed, frequency);
        if (sleep > 0) host.sleepMilliseconds(sleep);
        if (wait == FrameStartWait::SleepOnly) continue;
        // Events that came during the sleep are polled before the precise wait,
        // so the frame starts straight after it rather than after another poll.
        if (sleep > 0) {
            host.processEvents();
            if (host.shouldClose()) return;
            if (!host.isStarted()) {
                host.sleepMilliseconds(restartPauseMilliseconds);
                continue;
            }
        }
        waitUntil(host, counter, lastFrame + interval, frequency);
        const int64_t start = counter.ticks();
        host.runFrame(static_cast<float>(start - lastFrame) / static_cast<float>(frequency));
        lastFrame = start;
    }
}

} // namespace kestrel
