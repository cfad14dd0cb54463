/*
 * Implements four-component arithmetic, lengths, clamping, colour unpacking and a quaternion
 * angle. In-place members and length functions are thin layers over a few static functions. Those
 * build the whole result before writing out, so out may be one of the inputs.
 */
#include "core/math/Vec4.h"

#include <cmath>

#include "core/math/MathUtil.h"

namespace kestrel {

void Vec4::add(const Vec4& v) { sum(*this, v, *this); }

void Vec4::subtract(const Vec4& v) { difference(*this, v, *this); }

void Vec4::sum(const Vec4& a, const Vec4& b, Vec4& out) {
    out = {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

void Vec4::difference(const Vec4& a, const Vec4& b, Vec4& out) {
    out = {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}

void Vec4::scaleUniform(float factor) {
    x *= factor;
    y *= factor;
    z *= factor;
    w *= factor;
}

void Vec4::negate() { *this = {-x, -y, -z, -w}; }

float Vec4::dot(const Vec4& v) const { return dotProduct(*this, v); }

float Vec4::dotProduct(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

float Vec4::length() const { return std::sqrt(lengthSquared()); }

float Vec4::lengthSquared() const { return dotProduct(*this, *this); }

float Vec4::distanceTo(const Vec4& other) const { return std::sqrt(distanceSquaredTo(other)); }

float Vec4::distanceSquaredTo(const Vec4& other) const {
    Vec4 delta;
    // The order of subtraction does not affect the result, since each difference is squared.
    difference(other, *this, delta);
    return delta.lengthSquared();
}

bool Vec4::isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f && w == 0.0f; }

bool Vec4::isOne() const { return x == 1.0f && y == 1.0f && z == 1.0f && w == 1.0f; }

void Vec4::clampTo(const Vec4& min, const Vec4& max) { clampInto(*this, min, max, *this); }

void Vec4::clampInto(const Vec4& v, const Vec4& min, const Vec4& max, Vec4& out) {
    out = {clampComponent(v.x, min.x, max.x), clampComponent(v.y, min.y, max.y),
           clampComponent(v.z, min.z, max.z), clampComponent(v.w, min.w, max.w)};
}

// The scale is evaluated before scaleUniform starts changing the components it is derived from.
void Vec4::normalizeInPlace() { scaleUniform(normalizationScale(lengthSquared(), zeroLengthFloor)); }

Vec4 Vec4::normalizedCopy() const {
    Vec4 copy = *this;
    copy.normalizeInPlace();
    return copy;
}

float Vec4::angleBetween(const Vec4& a, const Vec4& b) {
    // These three terms are the vector part of conjugate(a) · b, and the dot product is its scalar
    // part. The result is thus half the rotation from a to b: identity against a quarter turn
    // about z gives about pi/4.
    const float dx = a.w * b.x - a.x * b.w - a.y * b.z + a.z * b.y;
    const float dy = a.w * b.y - a.y * b.w - a.z * b.x + a.x * b.z;
    const float dz = a.w * b.z - a.z * b.w - a.x * b.y + a.y * b.x;
    return std::atan2(std::sqrt(dx * dx + dy * dy + dz * dz) + angleOffset, dotProduct(a, b));
}

Vec4 Vec4::fromRgba(uint32_t rgba) {
    // Red is in the top byte and alpha in the lowest. 0xFF800040 gives 1, about 0.502, 0 and about
    // 0.251.
    const auto channel = [rgba](int shift) { return static_cast<float>((rgba >> shift) & 255) / 255.0f; };
    return {channel(24), channel(16), channel(8), channel(0)};
}

void Vec4::assign(const Vec4& other) { *this = other; }

void Vec4::assign(float newX, float newY, float newZ, float newW) { *this = {newX, newY, newZ, newW}; }

// Reads four floats into a temporary first, so the pointer may refer to this vector's own
// components.
void Vec4::assign(const float* xyzw) { *this = Vec4(xyzw); }

// difference subtracts its second argument from its first, hence to comes before from.
void Vec4::assignFromTo(const Vec4& from, const Vec4& to) { difference(to, from, *this); }

} // namespace kestrel
