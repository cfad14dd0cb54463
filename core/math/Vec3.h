#pragma once
// Three-component float vector: points, directions and float colours.
#include <cstdint>

namespace kestrel {

struct Mat4;
struct Quat4;

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vec3() = default;
    constexpr Vec3(float x, float y, float z) : x(x), y(y), z(z) {}
    explicit Vec3(const float* xyz) : x(xyz[0]), y(xyz[1]), z(xyz[2]) {}
    // The vector from one point to another: to - from.
    Vec3(const Vec3& from, const Vec3& to) : x(to.x - from.x), y(to.y - from.y), z(to.z - from.z) {}
    Vec3(const Vec3&) = default;
    Vec3& operator=(const Vec3&) = default;

    static void sum(const Vec3& a, const Vec3& b, Vec3& out);
    static void difference(const Vec3& a, const Vec3& b, Vec3& out);
    static void componentProduct(const Vec3& a, const Vec3& b, Vec3& out);
    void scaleBy(const Vec3& factors);

    float dot(const Vec3& v) const;
    static float dotProduct(const Vec3& a, const Vec3& b);
    void crossWith(const Vec3& v);
    // out may be a or b.
    static void crossProduct(const Vec3& a, const Vec3& b, Vec3& out);

    float distanceTo(const Vec3& other) const;
    float distanceSquaredTo(const Vec3& other) const;

    void clampTo(const Vec3& min, const Vec3& max);
    static void clampInto(const Vec3& v, const Vec3& min, const Vec3& max, Vec3& out);
    void normalizeInPlace();
    Vec3 normalizedCopy() const;

    static float angleBetween(const Vec3& a, const Vec3& b);
    // 0xRRGGBB to components in [0, 1].
    static Vec3 fromRgb(uint32_t rgb);
    // Moves toward target by elapsed / (elapsed + response); no step when elapsed <= 0.
    void smoothToward(const Vec3& target, float elapsed, float response);

    // this = the point v transformed by m, divided by the resulting w (unless it is 0).
    void transformByMat4(const Vec3& v, const Mat4& m);
    // this = m3 · v for a column-major 3×3 matrix of nine floats.
    void assignTransformed3x3(const Vec3& v, const float* m3);
    // Rotates by q as given (not normalised first).
    void rotateByQuat(const Quat4& q);
};

} // namespace kestrel
