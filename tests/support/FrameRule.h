#pragma once
// The frame a time falls in, worked out exactly, for the tests of the cached
// players: frame k starts at k frame times (the float 1/60 s), and a time less
// than a thousandth of a frame below a frame's start shows that frame. The time
// is a number of equal float steps summed without rounding: floats are binary
// fractions, so the whole rule is integer arithmetic here, and no expected frame
// comes from the playhead under test.
#include <cmath>
#include <cstdint>

namespace kestrel::test {

namespace detail {

// A finite float as mantissa * 2^exponent, with an integer mantissa.
struct BinaryFraction {
    int64_t mantissa;
    int exponent;
};

inline BinaryFraction binaryFraction(float value) {
    int exponent = 0;
    const float fraction = std::frexp(value, &exponent);
    return {int64_t(std::ldexp(fraction, 24)), exponent - 24};
}

} // namespace detail

// The frame shown after `steps` steps of `step` seconds (a positive float), with
// frames of `frameTime` seconds: the largest k with
// steps * step >= (k - 1/1000) * frameTime.
inline int64_t frameAfterSteps(uint64_t steps, float step, float frameTime) {
    using Wide = unsigned __int128;
    const detail::BinaryFraction s = detail::binaryFraction(step), f = detail::binaryFraction(frameTime);
    // time * 1000 = a * 2^low and frameTime = b * 2^low, in whole numbers.
    const int low = s.exponent < f.exponent ? s.exponent : f.exponent;
    const Wide a = Wide(steps) * Wide(s.mantissa) * 1000u << (s.exponent - low);
    const Wide b = Wide(f.mantissa) << (f.exponent - low);
    // (k - 1/1000) * frameTime <= time  <=>  k <= (a + b) / (1000 b).
    return int64_t((a + b) / (b * 1000u));
}

} // namespace kestrel::test
