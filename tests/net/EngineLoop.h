#pragma once
// The main thread's part of a network test: an engine scheduler installed for
// the test, and a loop that runs its frames (timers, then posted functions)
// until a condition holds or a time limit passes.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "core/Scheduler.h"

namespace kestrel::test {

class EngineLoop {
public:
    EngineLoop() : scheduler(std::make_shared<Scheduler>()) { setEngineScheduler(scheduler); }
    ~EngineLoop() {
        scheduler->clearPostedFunctions();
        setEngineScheduler(nullptr);
    }
    EngineLoop(const EngineLoop&) = delete;
    EngineLoop& operator=(const EngineLoop&) = delete;

    // Runs frames until the condition holds (true) or the limit passes (false).
    bool runUntil(const std::function<bool()>& condition,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        auto last = std::chrono::steady_clock::now();
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            frame(last);
        }
        return true;
    }

    // Runs frames for the whole duration.
    void runFor(std::chrono::milliseconds duration) {
        const auto end = std::chrono::steady_clock::now() + duration;
        auto last = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < end) frame(last);
    }

    Scheduler& getScheduler() { return *scheduler; }

private:
    void frame(std::chrono::steady_clock::time_point& last) {
        const auto now = std::chrono::steady_clock::now();
        scheduler->advance(std::chrono::duration<float>(now - last).count());
        last = now;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }

    std::shared_ptr<Scheduler> scheduler;
};

} // namespace kestrel::test
