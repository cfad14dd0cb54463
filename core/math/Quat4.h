#pragma once
// Rotation quaternion (x, y, z, w), w the scalar part; identity (0, 0, 0, 1).
#include "core/math/Vec3.h"

namespace kestrel {

struct Mat4;

struct Quat4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quat4() = default;
    constexpr Quat4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
    explicit Quat4(const float* xyzw);
    explicit Quat4(const Mat4& rotation);
    Quat4(const Vec3& axis, float angle);
    Quat4(const Quat4&) = default;
    Quat4& operator=(const Quat4&) = default;

    static const Quat4& identityQuat();
    static const Quat4& zeroQuat();

    void assign(const Quat4& other);
    void assign(const Mat4& rotation);
    void assign(const Vec3& axis, float angle);
    void assign(float x, float y, float z, float w);
    void assign(const float* xyzw);

    void makeIdentity();
    bool isIdentity() const;
    bool isZero() const;
    void conjugate();
    Quat4 conjugatedCopy() const;
    // False, and unchanged, when the norm is (nearly) zero.
    bool invert();
    // A degenerate quaternion's copy comes back unchanged.
    Quat4 invertedCopy() const;
    void normalizeInPlace();
    Quat4 normalizedCopy() const;

    // Hamilton product a·b.
    static void product(const Quat4& a, const Quat4& b, Quat4& out);
    void multiplyBy(const Quat4& q);

    static void fromAxisAngle(const Vec3& axis, float angle, Quat4& out);
    static void fromRotationMatrix(const Mat4& matrix, Quat4& out);
    // Returns the angle in radians; axis gets the normalised rotation axis.
    float toAxisAngle(Vec3& axis) const;

    static void lerp(const Quat4& a, const Quat4& b, float t, Quat4& out);
    // Fast approximation of spherical interpolation.
    static void slerp(const Quat4& a, const Quat4& b, float t, Quat4& out);
    static Quat4 slerpComponents(const Quat4& a, const Quat4& b, float t);
    // Textbook spherical interpolation; a and -b take the long way.
    static void plainSlerp(const Quat4& a, const Quat4& b, float t, Quat4& out);
    static void squad(const Quat4& q1, const Quat4& q2, const Quat4& s1, const Quat4& s2, float t,
                      Quat4& out);

    // Euler angles in degrees: x bank, y heading, z attitude.
    void toEulerDegrees(Vec3& out) const;
    static void eulerDegreesOf(const Quat4& q, Vec3& out, bool alternativeSolution);
};

} // namespace kestrel
