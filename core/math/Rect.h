#pragma once
// An axis-aligned rectangle: origin and size.
#include "core/math/Size.h"
#include "core/math/Vec2.h"

namespace kestrel {

struct Rect {
    Vec2 origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(float x, float y, float width, float height) : origin(x, y), size(width, height) {}
    constexpr Rect(const Vec2& origin, const Size& size) : origin(origin), size(size) {}
    Rect(const Rect&) = default;
    Rect& operator=(const Rect&) = default;

    void assign(float x, float y, float width, float height);
    float minX() const;
    float minY() const;
    float maxX() const;
    float maxY() const;
    float midX() const;
    float midY() const;
    bool nearlyEquals(const Rect& other) const;
    // All four borders count as inside.
    bool contains(const Vec2& point) const;
    // Rectangles that only touch overlap.
    bool overlaps(const Rect& other) const;
    bool touchesCircle(const Vec2& centre, float radius) const;
    // Grows this to the bounding box of both.
    void mergeWith(const Rect& other);
};

} // namespace kestrel
