/*
 * Hands out the installed counter, or the system's monotonic clock when none is installed.
 */
#include "platform/PerformanceCounter.h"

#include <atomic>
#include <ctime>

namespace kestrel::platform {
namespace {

class MonotonicCounter final : public PerformanceCounter {
public:
    int64_t ticks() override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // 2 s and 5 ns give 2000000005.
        return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    }
    int64_t frequency() override { return 1000000000LL; }
};

MonotonicCounter systemCounter;
std::atomic<PerformanceCounter*> installed{nullptr};

} // namespace

PerformanceCounter& performanceCounter() {
    PerformanceCounter* counter = installed.load(std::memory_order_acquire);
    return counter ? *counter : systemCounter;
}

void setPerformanceCounter(PerformanceCounter* counter) {
    // Release pairs with the acquire above, so a thread that sees the counter also sees it fully
    // built. It must outlive its use.
    installed.store(counter, std::memory_order_release);
}

} // namespace kestrel::platform
