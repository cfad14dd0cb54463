/*
 * Implements quaternion rotations stored as x, y, z, w: composing and inverting them, converting
 * to and from axis-angle, matrices and Euler degrees, and interpolating. Constructors forward to
 * the assign overloads, which use the static converters; reading a matrix is left to Mat4's
 * decomposition. slerp is a fast approximation that takes the shorter arc, whereas plainSlerp uses
 * trigonometry and keeps the signs it is given, and squad is built from three plainSlerp calls.
 */
#include "core/math/Quat4.h"

#include <cmath>

#include "core/math/Mat4.h"
#include "core/math/MathUtil.h"

namespace kestrel {

namespace {

constexpr float degreesPerRadian = 57.29578f;
// Compared with half the sine of the attitude, so the pole cases begin at about 89.9 degrees.
constexpr double eulerPoleTest = 0.499999;
constexpr float plainSlerpFloor = 1e-5f;

float dot4(const Quat4& a, const Quat4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

Quat4 weightedSum(const Quat4& a, float wa, const Quat4& b, float wb) {
    return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

Quat4 scaled(const Quat4& q, float factor) {
    return {q.x * factor, q.y * factor, q.z * factor, q.w * factor};
}

bool sameComponents(const Quat4& a, const Quat4& b) {
    // Exact, but -0 equals 0 here, unlike the byte-wise matrix test. (0, 0, 0, -1) is not reported
    // as the identity although it rotates nothing.
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// The correction series of the fast interpolation for one squared weight.
float slerpRatio(float q, float k, float vers) {
    float r = -0.0015873016f + (q - 16.0f) * k;
    r = 0.033333335f + r * (q - 9.0f) * vers;
    r = -0.33333334f + r * (q - 4.0f) * vers;
    // Exactly 1 when q is 1 or vers is 0, so the correction vanishes at a full weight and for
    // coinciding inputs.
    return 1.0f + r * (q - 1.0f) * vers;
}

double signOf(double value) { return value > 0.0 ? 1.0 : (value < 0.0 ? -1.0 : 0.0); }

} // namespace

Quat4::Quat4(const float* xyzw) { assign(xyzw); }

Quat4::Quat4(const Mat4& rotation) { assign(rotation); }

Quat4::Quat4(const Vec3& axis, float angle) { assign(axis, angle); }

const Quat4& Quat4::identityQuat() {
    // Built on first use, so it is ready even for callers that run during static initialisation.
    static const Quat4 identity(0.0f, 0.0f, 0.0f, 1.0f);
    return identity;
}

const Quat4& Quat4::zeroQuat() {
    static const Quat4 zero(0.0f, 0.0f, 0.0f, 0.0f);
    return zero;
}

void Quat4::assign(const Quat4& other) { *this = other; }

void Quat4::assign(const Mat4& rotation) { fromRotationMatrix(rotation, *this); }

void Quat4::assign(const Vec3& axis, float angle) { fromAxisAngle(axis, angle, *this); }

void Quat4::assign(float newX, float newY, float newZ, float newW) { *this = {newX, newY, newZ, newW}; }

void Quat4::assign(const float* xyzw) { *this = {xyzw[0], xyzw[1], xyzw[2], xyzw[3]}; }

void Quat4::makeIdentity() { *this = identityQuat(); }

bool Quat4::isIdentity() const { return sameComponents(*this, identityQuat()); }

bool Quat4::isZero() const { return sameComponents(*this, zeroQuat()); }

void Quat4::conjugate() {
    x = -x;
    y = -y;
    z = -z;
}

Quat4 Quat4::conjugatedCopy() const { return {-x, -y, -z, w}; }

bool Quat4::invert() {
    const float n = dot4(*this, *this);
    if (n == 1.0f) {
        conjugate();
        return true;
    }
    // n is the squared length, so a quaternion shorter than about 0.001 is refused and left
    // unchanged.
    if (n < unitFloor) return false;
    *this = {-x / n, -y / n, -z / n, w / n};
    return true;
}

Quat4 Quat4::invertedCopy() const {
    Quat4 copy = *this;
    copy.invert();
    return copy;
}

void Quat4::normalizeInPlace() {
    const float scale = normalizationScale(dot4(*this, *this), unitFloor);
    *this = scaled(*this, scale);
}

Quat4 Quat4::normalizedCopy() const {
    Quat4 copy = *this;
    copy.normalizeInPlace();
    return copy;
}

// As with matrices, b acts first. The result is complete before it is stored, which lets
// multiplyBy pass *this as both a and out.
void Quat4::product(const Quat4& a, const Quat4& b, Quat4& out) {
    out = {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
           a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

void Quat4::multiplyBy(const Quat4& q) { product(*this, q, *this); }

void Quat4::fromAxisAngle(const Vec3& axis, float angle, Quat4& out) {
    // Half the angle, because a quaternion enters the rotation twice: a quarter turn about z is
    // (0, 0, 0.7071, 0.7071).
    const float half = angle * 0.5f;
    const float s = std::sin(half);
    const Vec3 unit = axis.normalizedCopy();
    out = {unit.x * s, unit.y * s, unit.z * s, std::cos(half)};
}

// The success flag is dropped: for a matrix with a zero-length axis, out keeps its previous value.
void Quat4::fromRotationMatrix(const Mat4& matrix, Quat4& out) { matrix.extractRotation(out); }

float Quat4::toAxisAngle(Vec3& axis) const {
    // acos needs w within -1..1. The returned angle is in radians, from 0 to a full turn.
    const Quat4 q = normalizedCopy();
    axis = Vec3(q.x, q.y, q.z).normalizedCopy();
    return 2.0f * std::acos(q.w);
}

void Quat4::lerp(const Quat4& a, const Quat4& b, float t, Quat4& out) {
    if (t == 0.0f) {
        out = a;
    } else if (t == 1.0f) {
        out = b;
    } else {
        // Not renormalised: halfway from the identity to (0, 0, 1, 0) is (0, 0, 0.5, 0.5), of
        // length 0.707.
        out = weightedSum(a, 1.0f - t, b, t);
    }
}

void Quat4::slerp(const Quat4& a, const Quat4& b, float t, Quat4& out) { out = slerpComponents(a, b, t); }

Quat4 Quat4::slerpComponents(const Quat4& a, const Quat4& b, float t) {
    if (t == 0.0f || sameComponents(a, b)) return a;
    if (t == 1.0f) return b;

    const float c = dot4(a, b);
    // q and -q are the same rotation, so a negative dot product flips a to take the shorter arc.
    // Near t = 0 the result is then close to -a.
    float alpha = c >= 0.0f ? 1.0f : -1.0f;
    const float halfY = 1.0f + alpha * c;

    // Splits t between the midpoint of the arc (f1) and the nearer end (f2a for a, f2b for b). t =
    // 0.25 gives f1 = 0.5, f2a = 0.5, f2b = 0; for nearly equal inputs h is about 0.5, so the
    // final weights are about 0.75 and 0.25.
    float f2b = t - 0.5f;
    float u = std::fabs(f2b);
    float f2a = u - f2b;
    f2b += u;
    u += u;
    float f1 = 1.0f - u;

    float h = 1.09f - (0.476537f - 0.0903321f * halfY) * halfY;
    // One Newton step towards 1 / sqrt(2 * halfY), which makes vers about 1 minus the cosine of
    // half the arc without a trigonometric call.
    h *= 1.5f - halfY * h * h;
    const float vers = 1.0f - halfY * h;

    const float k = 4.409171e-5f * vers;
    const float ratio1 = slerpRatio(f1 * f1, k, vers);
    const float ratio2 = slerpRatio(u * u, k, vers);

    f1 *= ratio1 * h;
    f2a *= ratio2;
    f2b *= ratio2;
    alpha *= f1 + f2a;
    const float beta = f1 + f2b;

    const Quat4 r = weightedSum(a, alpha, b, beta);
    // A Newton step for 1 / length, accurate only near unit length: a squared length of 0.98 gives
    // 1.01. The inputs should therefore be unit quaternions.
    const float renormalize = 1.5f - 0.5f * dot4(r, r);
    return scaled(r, renormalize);
}

void Quat4::plainSlerp(const Quat4& a, const Quat4& b, float t, Quat4& out) {
    const float c = dot4(a, b);
    // Keeps acos within its domain; the check on s below then prevents division by almost zero for
    // nearly parallel or opposite inputs.
    if (std::fabs(c) >= 1.0f) {
        out = a;
        return;
    }
    const float omega = std::acos(c);
    const float s = std::sqrt(1.0f - c * c);
    if (std::fabs(s) <= plainSlerpFloor) {
        out = a;
        return;
    }
    out = weightedSum(a, std::sin((1.0f - t) * omega) / s, b, std::sin(t * omega) / s);
}

void Quat4::squad(const Quat4& q1, const Quat4& q2, const Quat4& s1, const Quat4& s2, float t,
                  Quat4& out) {
    Quat4 outer;
    Quat4 inner;
    plainSlerp(q1, q2, t, outer);
    plainSlerp(s1, s2, t, inner);
    // The blend weight is 0 at both ends and 0.5 at t = 0.5, so the curve starts at q1, ends at q2
    // and is pulled towards s1 and s2 between them.
    plainSlerp(outer, inner, 2.0f * t * (1.0f - t), out);
}

void Quat4::toEulerDegrees(Vec3& out) const { eulerDegreesOf(*this, out, false); }

void Quat4::eulerDegreesOf(const Quat4& q, Vec3& out, bool alternativeSolution) {
    const float test = q.x * q.y + q.z * q.w;
    if (static_cast<double>(test) > eulerPoleTest) {
        // At the pole bank and heading turn about the same axis, so bank is set to 0 and heading
        // takes the whole turn. (0.5, 0.5, 0.5, 0.5) gives (0, 90, 90).
        out = {0.0f, 2.0f * std::atan2(q.x, q.w) * degreesPerRadian, 90.0f};
        return;
    }
    if (static_cast<double>(test) < -eulerPoleTest) {
        out = {0.0f, -2.0f * std::atan2(q.x, q.w) * degreesPerRadian, -90.0f};
        return;
    }
    float bank = std::atan2(2.0f * q.x * q.w - 2.0f * q.y * q.z, 1.0f - 2.0f * q.x * q.x - 2.0f * q.z * q.z) *
                 degreesPerRadian;
    float heading =
        std::atan2(2.0f * q.y * q.w - 2.0f * q.x * q.z, 1.0f - 2.0f * q.y * q.y - 2.0f * q.z * q.z) *
        degreesPerRadian;
    float attitude = std::asin(2.0f * test) * degreesPerRadian;
    if (alternativeSolution) {
        // The same orientation in other angles: (10, 20, 30) becomes (-170, -160, 150). The small
        // offset makes an angle of 0 count as positive; signOf(0) is 0 and would leave it
        // unshifted.
        bank = static_cast<float>(bank - 180.0 * signOf(bank + 1e-6));
        heading = static_cast<float>(heading - 180.0 * signOf(heading + 1e-6));
        attitude = static_cast<float>(180.0 * signOf(attitude + 1e-6) - attitude);
    }
    out = {bank, heading, attitude};
}

} // namespace kestrel
