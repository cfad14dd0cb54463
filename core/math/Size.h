#pragma once
// A width and a height.
#include "core/math/Vec2.h"

namespace kestrel {

struct Size {
    float width = 0.0f;
    float height = 0.0f;

    constexpr Size() = default;
    constexpr Size(float width, float height) : width(width), height(height) {}
    explicit constexpr Size(const Vec2& v) : width(v.x), height(v.y) {}
    Size(const Size&) = default;
    Size& operator=(const Size&) = default;
    Size& operator=(const Vec2& v);

    Size operator+(const Size& other) const;
    Size operator-(const Size& other) const;
    Size operator*(float factor) const;
    Size operator/(float divisor) const;
    void assign(float width, float height);
    // Both components differ by strictly less than the float epsilon.
    bool nearlyEquals(const Size& other) const;
};

} // namespace kestrel
