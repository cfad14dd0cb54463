#pragma once
// Small numeric and time utilities shared across the engine.
#include <cstdint>
#include <sys/time.h>

namespace kestrel {

// atof of at most 255 characters, with at most 7 digits kept after a point.
double stringToDouble(const char* text);
// Seconds and microseconds of the performance counter; always returns 0.
int queryTimeOfDay(timeval* out, void* unused);
double nowSeconds();
int64_t nowMilliseconds();
// The smallest power of two at least n; 0 for n of 0 or less.
int32_t nextPowerOfTwo(int32_t n);
float lerpScalar(float a, float b, float t);
void smoothScalar(float& value, float target, float elapsed, float response);
void smoothScalar(float& value, float target, float elapsed, float rise, float fall);
void hashCombine(uint32_t& seed, uint32_t value);

} // namespace kestrel
