#pragma once
// Small angle and number helpers shared by the runtime's posing code. Angles are
// in degrees as the data formats store them.
#include <cmath>

namespace spine {

struct MathUtil {
    static constexpr float Pi = 3.14159265358979323846f;
    static constexpr float DegRad = Pi / 180.0f;
    static constexpr float RadDeg = 180.0f / Pi;

    static float cosDeg(float degrees) { return std::cos(degrees * DegRad); }
    static float sinDeg(float degrees) { return std::sin(degrees * DegRad); }
    static float atan2Deg(float y, float x) { return std::atan2(y, x) * RadDeg; }

    // The angle brought into [-180, 180); NaN stays NaN.
    static float wrap180(float degrees) {
        if (degrees >= -180.0f && degrees < 180.0f) return degrees;
        if (!std::isfinite(degrees)) return degrees;
        degrees = std::fmod(degrees + 180.0f, 360.0f);
        if (degrees < 0) degrees += 360.0f;
        return degrees - 180.0f;
    }

    static float clamp(float value, float low, float high) { return value < low ? low : (value > high ? high : value); }
    static float sign(float value) { return value > 0 ? 1.0f : (value < 0 ? -1.0f : 0.0f); }
};

} // namespace spine
