/*
 * Answers border, containment, overlap and merge queries on an axis-aligned rectangle. The far
 * borders and the middle are derived from origin and size at each call, so nothing needs
 * refreshing after either one changes. The tests expect a width and height that are not negative.
 */
#include "core/math/Rect.h"

#include <algorithm>
#include <cmath>

namespace kestrel {

void Rect::assign(float x, float y, float width, float height) {
    origin = {x, y};
    size.assign(width, height);
}

float Rect::minX() const { return origin.x; }

float Rect::minY() const { return origin.y; }

float Rect::maxX() const { return origin.x + size.width; }

float Rect::maxY() const { return origin.y + size.height; }

float Rect::midX() const { return origin.x + size.width * 0.5f; }

float Rect::midY() const { return origin.y + size.height * 0.5f; }

bool Rect::nearlyEquals(const Rect& other) const {
    return origin.nearlyEquals(other.origin) && size.nearlyEquals(other.size);
}

bool Rect::contains(const Vec2& point) const {
    return point.x >= minX() && point.x <= maxX() && point.y >= minY() && point.y <= maxY();
}

// Looks for a gap on either axis and negates the result; the strict comparisons let a shared edge
// count.
bool Rect::overlaps(const Rect& other) const {
    return !(other.minX() > maxX() || minX() > other.maxX() || other.minY() > maxY() ||
             minY() > other.maxY());
}

bool Rect::touchesCircle(const Vec2& centre, float radius) const {
    const float halfWidth = size.width / 2.0f;
    const float halfHeight = size.height / 2.0f;
    const float dx = std::fabs(centre.x - (origin.x + halfWidth));
    const float dy = std::fabs(centre.y - (origin.y + halfHeight));
    // Beyond the rectangle widened by the radius on this axis, no contact is possible.
    if (dx > radius + halfWidth || dy > radius + halfHeight) return false;
    const float cx = std::fabs(centre.x - origin.x - halfWidth);
    const float cy = std::fabs(centre.y - origin.y - halfHeight);
    if (cx <= halfWidth || cy <= halfHeight) return true;
    // Only the corner regions remain. For a 4 by 2 rectangle at (0, 0) and radius 1, centre (4.8,
    // 2.8) gives 0.64 + 0.64 = 1.28, above 1, so it misses.
    const float cornerX = cx - halfWidth;
    const float cornerY = cy - halfHeight;
    return cornerX * cornerX + cornerY * cornerY <= radius * radius;
}

void Rect::mergeWith(const Rect& other) {
    const float left = std::min(minX(), other.minX());
    const float bottom = std::min(minY(), other.minY());
    const float right = std::max(maxX(), other.maxX());
    const float top = std::max(maxY(), other.maxY());
    // All four borders are read first, because this call overwrites the origin and size they come
    // from.
    assign(left, bottom, right - left, top - bottom);
}

} // namespace kestrel
