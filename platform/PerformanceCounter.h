#pragma once
// The high-resolution counter: a monotonic tick count and its frequency. Tests
// install a fake counter to drive pacing and timing deterministically.
#include <cstdint>

namespace kestrel::platform {

class PerformanceCounter {
public:
    virtual ~PerformanceCounter() = default;
    virtual int64_t ticks() = 0;
    virtual int64_t frequency() = 0;
};

// The counter in use: CLOCK_MONOTONIC in nanoseconds (frequency 1e9) unless a
// test has installed another one.
PerformanceCounter& performanceCounter();
// Installs a counter (not owned); null restores the system counter.
void setPerformanceCounter(PerformanceCounter* counter);

} // namespace kestrel::platform
