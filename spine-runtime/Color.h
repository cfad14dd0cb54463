#pragma once
// An RGBA colour of four floats, nominally 0 to 1. Slots, slot data, skeletons and
// attachments hold one (or two) by value and hand them out by reference.
#include "spine-runtime/Extension.h"

namespace spine {

class Color : public SpineObject {
public:
    Color() = default;
    Color(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) {}
    Color(const Color& other) = default;
    Color& operator=(const Color& other) = default;

    Color& set(float red, float green, float blue, float alpha) {
        r = red;
        g = green;
        b = blue;
        a = alpha;
        return *this;
    }
    Color& set(const Color& other) { return set(other.r, other.g, other.b, other.a); }
    Color& add(float red, float green, float blue, float alpha) { return set(r + red, g + green, b + blue, a + alpha); }
    // Limits every component to 0..1 and returns this colour.
    Color& clamp();

    float r = 0, g = 0, b = 0, a = 0;
};

} // namespace spine
