#include "app/FrameLoop.h"

#include "app/FramePacing.h"

namespace kestrel {

void runFrameLoop(FrameLoopHost& host, platform::PerformanceCounter& counter) {
    const int64_t frequency = counter.frequency();
    int64_t lastFrame = counter.ticks();
    while (!host.shouldClose()) {
        const int64_t interval = frameIntervalTicks(host.framesPerSecond(), frequency);
        if (!host.isStarted() && !host.launch()) return;
        host.processEvents();
        if (!host.isStarted()) {
            host.sleepMilliseconds(restartPauseMilliseconds);
            continue;
        }
        const int64_t now = counter.ticks();
        const int64_t elapsed = now - lastFrame;
        if (elapsed >= interval) {
            lastFrame = now;
            host.runFrame(static_cast<float>(elapsed) / static_cast<float>(frequency));
            continue;
        }
        const int64_t sleep = sleepMillisecondsBeforeFrame(interval, elapsed, frequency);
        if (sleep > 0) host.sleepMilliseconds(sleep);
    }
}

} // namespace kestrel
