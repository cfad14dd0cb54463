#pragma once
// The renderer's viewport of a camera or view: position and extent.

namespace kestrel::renderer {

struct ViewportRect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;

    constexpr ViewportRect() = default;
    constexpr ViewportRect(float x, float y, float w, float h) : x(x), y(y), w(w), h(h) {}

    void assign(float newX, float newY, float newW, float newH) {
        x = newX;
        y = newY;
        w = newW;
        h = newH;
    }
};

} // namespace kestrel::renderer
