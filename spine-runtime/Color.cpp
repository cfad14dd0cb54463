/*
 * Limits a colour's components to 0..1 in place; a NaN component passes through unchanged.
 */
#include "spine-runtime/Color.h"

namespace spine {

namespace {
float clamped(float value) { return value < 0 ? 0 : (value > 1 ? 1 : value); }
} // namespace

Color& Color::clamp() {
    r = clamped(r);
    g = clamped(g);
    b = clamped(b);
    a = clamped(a);
    return *this;
}

} // namespace spine
