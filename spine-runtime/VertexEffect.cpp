/*
 * Vertex positions are changed in place, texture coordinates and colours left alone; swirl turns
 * about the world centre its begin stores, so a centre set later waits for the next begin.
 */
#include "spine-runtime/VertexEffect.h"

#include <cmath>

#include "spine-runtime/Skeleton.h"

namespace spine {

float PowInterpolation::apply(float a) {
    if (a <= 0.5f) return std::pow(a * 2, static_cast<float>(power)) / 2;
    // An even power loses the sign of a - 1, so the divisor restores it: power 2 at 0.75 gives
    // 0.25 / -2 + 1 = 0.875.
    return std::pow((a - 1) * 2, static_cast<float>(power)) / (power % 2 == 0 ? -2.0f : 2.0f) + 1;
}

float PowOutInterpolation::apply(float a) {
    return std::pow(a - 1, static_cast<float>(power)) * (power % 2 == 0 ? -1.0f : 1.0f) + 1;
}

void JitterVertexEffect::begin(Skeleton&) {}

float JitterVertexEffect::random(float range) {
    // The distribution needs finite bounds; a zero range draws nothing from the generator.
    if (!(range != 0) || !std::isfinite(range)) return 0;
    std::uniform_real_distribution<float> distribution(-std::fabs(range), std::fabs(range));
    return distribution(generator);
}

void JitterVertexEffect::transform(float& x, float& y, float&, float&, Color&, Color&) {
    x += random(jitterX);
    y += random(jitterY);
}

void JitterVertexEffect::end() {}

void SwirlVertexEffect::begin(Skeleton& skeleton) {
    worldX = skeleton.getX() + centerX;
    worldY = skeleton.getY() + centerY;
}

void SwirlVertexEffect::transform(float& x, float& y, float&, float&, Color&, Color&) {
    const float dx = x - worldX, dy = y - worldY;
    const float distance = std::sqrt(dx * dx + dy * dy);
    // Also leaves NaN distances and radii of zero or less untouched, so the division below is by a
    // positive radius.
    if (!(distance < radius)) return;
    const float theta = interpolation.interpolate(0, angle, (radius - distance) / radius);
    const float cosine = std::cos(theta), sine = std::sin(theta);
    x = cosine * dx - sine * dy + worldX;
    y = sine * dx + cosine * dy + worldY;
}

void SwirlVertexEffect::end() {}

} // namespace spine
