#pragma once
// Thresholds and small helpers shared by the vector, matrix and quaternion types.
#include <cmath>

namespace kestrel {

// Tolerance of the nearly-equal tests (the single-precision machine epsilon).
constexpr float floatEpsilon = 1.1920929e-7f;
// Lengths below this count as zero.
constexpr float zeroLengthFloor = 2e-37f;
// Added to the sine term of the angle functions so atan2 never sees (0, 0).
constexpr float angleOffset = 1e-37f;
// Floor of quaternion and rotation-axis normalisation.
constexpr float unitFloor = 1e-6f;

// The factor that normalises a vector of the given squared length: 1 when it is
// already exactly 1 or its length is below the floor, else 1 / length.
inline float normalizationScale(float squaredLength, float floor) {
    if (squaredLength == 1.0f) return 1.0f;
    const float length = std::sqrt(squaredLength);
    return length < floor ? 1.0f : 1.0f / length;
}

// Raised to the minimum first, then lowered to the maximum, so an inverted
// range yields the maximum.
inline float clampComponent(float value, float min, float max) {
    if (value < min) value = min;
    if (value > max) value = max;
    return value;
}

} // namespace kestrel
