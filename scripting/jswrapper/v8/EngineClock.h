#pragma once
// Monotonic nanoseconds for the engine's start time and the tick times, read
// from the performance counter so that tests can drive them.
#include <cstdint>

#include "platform/PerformanceCounter.h"

namespace se {

inline int64_t engineClockNanoseconds() {
    kestrel::platform::PerformanceCounter& counter = kestrel::platform::performanceCounter();
    const int64_t ticks = counter.ticks();
    const int64_t frequency = counter.frequency();
    if (frequency == 1000000000LL) return ticks;
    return static_cast<int64_t>(static_cast<long double>(ticks) * 1e9L / frequency);
}

} // namespace se
