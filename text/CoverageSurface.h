#pragma once
// The canvas's off-screen drawing surface: one coverage byte per pixel, 0 where
// nothing is drawn, 255 where text or lines cover the pixel fully.
#include <cstdint>
#include <vector>

#include "text/GlyphBitmap.h"
#include "text/PixelRect.h"

namespace kestrel {

class CoverageSurface {
public:
    // Makes a zero surface of the size; 0 × 0 releases it.
    void reset(int32_t width, int32_t height);
    bool isEmpty() const { return pixels.empty(); }
    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
    const uint8_t* data() const { return pixels.data(); }
    uint8_t coverageAt(int32_t x, int32_t y) const;

    // Puts a gray glyph with its left edge at x and its top row at y, keeping
    // the larger coverage where glyphs overlap; only pixels inside clip change.
    void drawGlyph(const GlyphBitmap& glyph, int32_t x, int32_t y, const PixelRect& clip);
    // A solid line of full coverage, both ends included, penWidth pixels wide.
    void drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t penWidth);
    void clear(const PixelRect& area);
    PixelRect bounds() const { return {0, 0, width, height}; }
    // A rectangle holding every pixel with coverage: the union of all that was
    // drawn since the surface was made or last cleared whole. Outside it every
    // coverage byte is 0, so painting can stop at its edges.
    const PixelRect& coveredArea() const { return covered; }
    // A rectangle holding every pixel drawn since the last call (or since the
    // surface was made), then a new one starts empty: what a conversion of
    // the latest drawing must cover.
    PixelRect takeChangedArea() {
        const PixelRect area = changed;
        changed = PixelRect{};
        return area;
    }

private:
    void stamp(int32_t centreX, int32_t centreY, int32_t penWidth);

    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    PixelRect covered;
    PixelRect changed;
};

} // namespace kestrel
