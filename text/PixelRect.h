#pragma once
// A rectangle of whole pixels, as the canvas's surface and a glyph's bitmap
// are measured and cut, with its overlap and union.
#include <algorithm>
#include <cstdint>

namespace kestrel {

// A rectangle of whole pixels.
struct PixelRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;  // exclusive
    int32_t bottom = 0; // exclusive
    bool isEmpty() const { return left >= right || top >= bottom; }
};

// The overlap of two rectangles. Inline: every glyph drawn takes a few.
inline PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// The smallest rectangle holding both; an empty one adds nothing.
inline PixelRect unite(const PixelRect& a, const PixelRect& b) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

} // namespace kestrel
