#pragma once
// Float-to-integer conversions that saturate instead of being undefined when
// the value lies outside the target type (NaN gives 0).
#include <cmath>
#include <cstdint>
#include <limits>

namespace kestrel {

// Truncates toward zero, then saturates to the range of int32.
inline int32_t saturatingToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Truncates toward zero, then saturates to the range of uint32.
inline uint32_t saturatingToUint32(double value) {
    if (!(value > -1.0)) return 0;  // NaN and everything that truncates below 0
    if (value >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

} // namespace kestrel
