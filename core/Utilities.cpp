/*
 * Small helpers for parsing, timing, smoothing and hashing. The clock readings go through
 * queryTimeOfDay, which splits the performance counter into seconds and microseconds, so they
 * follow that counter and not the calendar.
 */
#include "core/Utilities.h"

#include <cstdlib>
#include <cstring>

#include "platform/PerformanceCounter.h"

namespace kestrel {

double stringToDouble(const char* text) {
    if (text == nullptr) return 0.0;
    char copy[256];
    std::strncpy(copy, text, sizeof(copy) - 1);
    copy[sizeof(copy) - 1] = '\0';
    // With the point at index 1, "3.123456789" is cut at index 9 and leaves "3.1234567". The bound
    // of 248 keeps the cut inside the buffer: 247 + 8 is 255, its last index.
    if (const char* point = std::strchr(copy, '.'); point != nullptr && point - copy < 248) {
        copy[(point - copy) + 8] = '\0';
    }
    return std::atof(copy);
}

int queryTimeOfDay(timeval* out, void*) {
    if (out == nullptr) return 0;
    auto& counter = platform::performanceCounter();
    const int64_t f = counter.frequency();
    const int64_t c = counter.ticks();
    const int64_t seconds = c / f;
    out->tv_sec = static_cast<int32_t>(seconds);
    // At 1000 ticks a second, 2500 ticks give 2 seconds and 500000 microseconds.
    out->tv_usec = static_cast<int32_t>(static_cast<double>(c) * 1000000.0 / static_cast<double>(f) -
                                        static_cast<double>(seconds) * 1000000.0);
    return 0;
}

double nowSeconds() {
    timeval now{};
    queryTimeOfDay(&now, nullptr);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1000000.0;
}

int64_t nowMilliseconds() {
    timeval now{};
    queryTimeOfDay(&now, nullptr);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

int32_t nextPowerOfTwo(int32_t n) {
    if (n <= 0) return 0;
    // Subtracting 1 first lets an exact power map to itself: 8 becomes 7, then 8, while 5 becomes
    // 4, fills to 7 and gives 8.
    int32_t x = n - 1;
    x |= x >> 1;
    x |= x >> 2;
    x |= x >> 4;
    x |= x >> 8;
    x |= x >> 16;
    return x + 1;
}

float lerpScalar(float a, float b, float t) { return (1.0f - t) * a + t * b; }

void smoothScalar(float& value, float target, float elapsed, float response) {
    // An elapsed time equal to response covers half the remaining distance; longer steps approach
    // the target without passing it.
    if (elapsed > 0) value += (target - value) * elapsed / (elapsed + response);
}

void smoothScalar(float& value, float target, float elapsed, float rise, float fall) {
    if (elapsed > 0) {
        const float d = target - value;
        value += d * elapsed / (elapsed + (d > 0 ? rise : fall));
    }
}

void hashCombine(uint32_t& seed, uint32_t value) {
    seed ^= value + 0x9E3779B9u + (seed << 6) + (seed >> 2);
}

} // namespace kestrel
