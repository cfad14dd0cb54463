#pragma once
// The engine's scheduler for networking tests: made once per test binary, and
// advanced from the test's own thread (the main thread) until what the test
// waits for has happened.
#include "core/Scheduler.h"
#include "tests/support/BoundedWait.h"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace kestrel::test {

inline std::shared_ptr<Scheduler> testScheduler() {
    if (!engineScheduler()) setEngineScheduler(std::make_shared<Scheduler>());
    return engineScheduler();
}

// Made when the test program starts, not at the first frame: a transfer that
// a test starts and that ends before the test's first frame posts its answer
// to the engine, and without a scheduler that answer would be lost.
inline const bool testSchedulerMadeAtStart = (testScheduler(), true);

// Runs frames (timers, then posted functions) until the condition holds or
// the time is up; answers whether it held.
inline bool runFramesUntil(const std::function<bool()>& condition, double seconds = 10.0) {
    std::shared_ptr<Scheduler> scheduler = testScheduler();
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    while (!condition()) {
        const auto now = std::chrono::steady_clock::now();
        if (std::chrono::duration<double>(now - start).count() > seconds) return false;
        scheduler->advance(std::chrono::duration<float>(now - last).count());
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Runs frames for the given time, whatever happens.
inline void runFramesFor(double seconds) {
    runFramesUntil([] { return false; }, seconds);
}

} // namespace kestrel::test
