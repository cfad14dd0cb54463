/*
 * Turns frame rates and counter readings into intervals and sleeps, and performs the short waits.
 */
#include "app/FramePacing.h"

#include <chrono>
#include <thread>

namespace kestrel {

int64_t frameIntervalTicks(int32_t framesPerSecond, int64_t frequency) {
    if (framesPerSecond <= 0) return 0;
    return static_cast<int64_t>((1.0 / framesPerSecond) * static_cast<double>(frequency));
}

int64_t sleepMillisecondsBeforeFrame(int64_t interval, int64_t elapsed, int64_t frequency) {
    if (frequency <= 0 || elapsed >= interval) return 0;
    // At 1,000,000 ticks a second, interval 16666 and elapsed 4000 leave 12666 ticks: 12 whole
    // milliseconds, so the sleep is 11.
    const int64_t wait = (interval - elapsed) * 1000 / frequency - 1;
    return wait > 1 ? wait : 0;
}

void waitBeforeFrame(int64_t microseconds) {
    if (microseconds > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
        return;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace kestrel
