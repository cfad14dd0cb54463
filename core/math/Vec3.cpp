/*
 * Implements space vector arithmetic, angles, smoothing and transforms by matrices and
 * quaternions. The in-place members pass this object as both input and output of the static
 * versions, which therefore have to cope with that. The transforms likewise build the full result
 * before storing it, so their source vector may be the object being written.
 */
#include "core/math/Vec3.h"

#include <cmath>

#include "core/math/Mat4.h"
#include "core/math/Mat4Kernels.h"
#include "core/math/MathUtil.h"
#include "core/math/Quat4.h"

namespace kestrel {

void Vec3::sum(const Vec3& a, const Vec3& b, Vec3& out) { out = {a.x + b.x, a.y + b.y, a.z + b.z}; }

void Vec3::difference(const Vec3& a, const Vec3& b, Vec3& out) {
    out = {a.x - b.x, a.y - b.y, a.z - b.z};
}

void Vec3::componentProduct(const Vec3& a, const Vec3& b, Vec3& out) {
    out = {a.x * b.x, a.y * b.y, a.z * b.z};
}

void Vec3::scaleBy(const Vec3& factors) { componentProduct(*this, factors, *this); }

float Vec3::dot(const Vec3& v) const { return dotProduct(*this, v); }

float Vec3::dotProduct(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void Vec3::crossWith(const Vec3& v) { crossProduct(*this, v, *this); }

// The kernel must accept out being the same object as a, because crossWith calls it that way.
void Vec3::crossProduct(const Vec3& a, const Vec3& b, Vec3& out) {
    vec3KernelCross(a, b, out);
}

float Vec3::distanceTo(const Vec3& other) const { return std::sqrt(distanceSquaredTo(other)); }

float Vec3::distanceSquaredTo(const Vec3& other) const {
    const float dx = other.x - x;
    const float dy = other.y - y;
    const float dz = other.z - z;
    return dx * dx + dy * dy + dz * dz;
}

void Vec3::clampTo(const Vec3& min, const Vec3& max) { clampInto(*this, min, max, *this); }

void Vec3::clampInto(const Vec3& v, const Vec3& min, const Vec3& max, Vec3& out) {
    out = {clampComponent(v.x, min.x, max.x), clampComponent(v.y, min.y, max.y),
           clampComponent(v.z, min.z, max.z)};
}

void Vec3::normalizeInPlace() {
    // One scale is computed from the untouched components and then applied to all three.
    const float scale = normalizationScale(dotProduct(*this, *this), zeroLengthFloor);
    x *= scale;
    y *= scale;
    z *= scale;
}

Vec3 Vec3::normalizedCopy() const {
    Vec3 copy = *this;
    copy.normalizeInPlace();
    return copy;
}

// Uses the length of the cross product against the dot product, so the result has no sign and the
// inputs need no normalising. For (1, 0, 0) and (0, 2, 0) these are 2 and 0, giving about pi/2.
float Vec3::angleBetween(const Vec3& a, const Vec3& b) {
    Vec3 cross;
    crossProduct(a, b, cross);
    return std::atan2(std::sqrt(dotProduct(cross, cross)) + angleOffset, dotProduct(a, b));
}

// Bits above the low 24 are ignored. 0xFF8000 gives 1, 128/255 (about 0.502) and 0.
Vec3 Vec3::fromRgb(uint32_t rgb) {
    return {static_cast<float>((rgb >> 16) & 255) / 255.0f, static_cast<float>((rgb >> 8) & 255) / 255.0f,
            static_cast<float>(rgb & 255) / 255.0f};
}

void Vec3::smoothToward(const Vec3& target, float elapsed, float response) {
    if (elapsed <= 0.0f) return;
    // With a positive response the step stays below 1, so the target is not overshot. Equal
    // elapsed and response give 0.5, moving 0 toward 10 to 5; a zero response jumps straight
    // there.
    const float step = elapsed / (elapsed + response);
    x += (target.x - x) * step;
    y += (target.y - y) * step;
    z += (target.z - z) * step;
}

void Vec3::transformByMat4(const Vec3& v, const Mat4& m) {
    const float* e = m.m;
    // The matrix is column-major, so its bottom row sits at 3, 7, 11 and 15. A w of 2 halves the
    // transformed point.
    const float w = e[3] * v.x + e[7] * v.y + e[11] * v.z + e[15];
    const float scale = w == 0.0f ? 1.0f : 1.0f / w;
    *this = {(e[0] * v.x + e[4] * v.y + e[8] * v.z + e[12]) * scale,
             (e[1] * v.x + e[5] * v.y + e[9] * v.z + e[13]) * scale,
             (e[2] * v.x + e[6] * v.y + e[10] * v.z + e[14]) * scale};
}

void Vec3::assignTransformed3x3(const Vec3& v, const float* m3) {
    *this = {m3[0] * v.x + m3[3] * v.y + m3[6] * v.z, m3[1] * v.x + m3[4] * v.y + m3[7] * v.z,
             m3[2] * v.x + m3[5] * v.y + m3[8] * v.z};
}

void Vec3::rotateByQuat(const Quat4& q) {
    // First half of q · v · conjugate(q), with v as a quaternion of scalar part 0. The conjugate
    // equals the inverse only for unit q; otherwise the result grows by the squared norm, so (0,
    // 0, 0, 2) makes the vector four times as long.
    const float ix = q.w * x + q.y * z - q.z * y;
    const float iy = q.w * y + q.z * x - q.x * z;
    const float iz = q.w * z + q.x * y - q.y * x;
    const float iw = -q.x * x - q.y * y - q.z * z;
    *this = {ix * q.w - iw * q.x - iy * q.z + iz * q.y, iy * q.w - iw * q.y - iz * q.x + ix * q.z,
             iz * q.w - iw * q.z - ix * q.y + iy * q.x};
}

} // namespace kestrel
