/*
 * Component-wise arithmetic, assignment and tolerant comparison for a width and height pair.
 */
#include "core/math/Size.h"

#include <cmath>

#include "core/math/MathUtil.h"

namespace kestrel {

// Takes x as the width and y as the height.
Size& Size::operator=(const Vec2& v) {
    assign(v.x, v.y);
    return *this;
}

Size Size::operator+(const Size& other) const { return {width + other.width, height + other.height}; }

Size Size::operator-(const Size& other) const { return {width - other.width, height - other.height}; }

Size Size::operator*(float factor) const { return {width * factor, height * factor}; }

// The divisor must not be zero, as no check is made here.
Size Size::operator/(float divisor) const { return {width / divisor, height / divisor}; }

void Size::assign(float newWidth, float newHeight) {
    width = newWidth;
    height = newHeight;
}

// Both differences must pass; a large match on one axis cannot offset the other.
bool Size::nearlyEquals(const Size& other) const {
    return std::fabs(width - other.width) < floatEpsilon && std::fabs(height - other.height) < floatEpsilon;
}

} // namespace kestrel
