/*
 * Declares a plain value type whose four floats serve as a general vector, an RGBA colour or a
 * quaternion, depending on the function called. Operations come as members that change the object
 * and as static or copying forms that leave their inputs alone.
 */
#pragma once
// Four-component float vector.
#include <cstdint>

namespace kestrel {

struct Vec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // Defaults to 0, so a default Vec4 is the zero vector, unlike Quat4, whose default w is 1.
    float w = 0.0f;

    constexpr Vec4() = default;
    constexpr Vec4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
    // The pointer must reach four readable floats. Being explicit, it stops a float pointer from
    // silently turning into a vector.
    explicit Vec4(const float* xyzw) : x(xyzw[0]), y(xyzw[1]), z(xyzw[2]), w(xyzw[3]) {}
    // The vector from one point to another: to - from.
    Vec4(const Vec4& from, const Vec4& to)
        : x(to.x - from.x), y(to.y - from.y), z(to.z - from.z), w(to.w - from.w) {}
    Vec4(const Vec4&) = default;
    Vec4& operator=(const Vec4&) = default;

    void add(const Vec4& v);
    void subtract(const Vec4& v);
    static void sum(const Vec4& a, const Vec4& b, Vec4& out);
    static void difference(const Vec4& a, const Vec4& b, Vec4& out);
    void scaleUniform(float factor);
    void negate();

    float dot(const Vec4& v) const;
    static float dotProduct(const Vec4& a, const Vec4& b);
    float length() const;
    // Avoids the square root, and is enough for comparing lengths.
    float lengthSquared() const;
    float distanceTo(const Vec4& other) const;
    float distanceSquaredTo(const Vec4& other) const;
    // Exact comparison without tolerance.
    bool isZero() const;
    bool isOne() const;

    void clampTo(const Vec4& min, const Vec4& max);
    static void clampInto(const Vec4& v, const Vec4& min, const Vec4& max, Vec4& out);
    void normalizeInPlace();
    Vec4 normalizedCopy() const;

    // Angle between a and b read as quaternions.
    static float angleBetween(const Vec4& a, const Vec4& b);
    // 0xRRGGBBAA to components in [0, 1].
    static Vec4 fromRgba(uint32_t rgba);

    void assign(const Vec4& other);
    void assign(float x, float y, float z, float w);
    void assign(const float* xyzw);
    // this = to - from.
    void assignFromTo(const Vec4& from, const Vec4& to);
};

} // namespace kestrel
