// Glyphs drawn on the coverage surface keep the larger coverage per pixel,
// whatever the width of the rows they cover: compared, pixel by pixel, with
// a plain byte-by-byte maximum over every row width from 1 to 40 (short rows,
// rows of whole blocks, rows one past a block) and at the surface's edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "text/CoverageSurface.h"

using namespace kestrel;

namespace {

GlyphBitmap patternedGlyph(int32_t width, int32_t height, uint32_t seed) {
    GlyphBitmap glyph;
    glyph.width = width;
    glyph.height = height;
    glyph.format = GlyphPixelFormat::Gray;
    glyph.pixels.resize(size_t(width) * size_t(height));
    for (size_t i = 0; i < glyph.pixels.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        glyph.pixels[i] = uint8_t(seed >> 16);
    }
    return glyph;
}

// The surface as a plain grid, each glyph put by the byte-by-byte maximum.
struct ReferenceSurface {
    int32_t width, height;
    std::vector<uint8_t> pixels;

    ReferenceSurface(int32_t w, int32_t h) : width(w), height(h), pixels(size_t(w) * size_t(h), 0) {}
    void draw(const GlyphBitmap& glyph, int32_t x, int32_t y) {
        for (int32_t row = 0; row < glyph.height; ++row) {
            for (int32_t column = 0; column < glyph.width; ++column) {
                const int32_t px = x + column, py = y + row;
                if (px < 0 || py < 0 || px >= width || py >= height) continue;
                uint8_t& target = pixels[size_t(py) * size_t(width) + size_t(px)];
                target = std::max(target, glyph.pixels[size_t(row) * size_t(glyph.width) + size_t(column)]);
            }
        }
    }
};

} // namespace

TEST(CoverageSurfaceTest, GlyphsKeepTheLargerCoverageAtEveryRowWidth) {
    const int32_t side = 64;
    for (int32_t width = 1; width <= 40; ++width) {
        // Inside the surface, and cut by its left and right edges.
        for (const int32_t x : {5, 3 - width / 2, side - width / 2 - 1}) {
            SCOPED_TRACE("width " + std::to_string(width) + " at x " + std::to_string(x));
            CoverageSurface surface;
            surface.reset(side, side);
            ReferenceSurface reference(side, side);
            // What is there already: a wider glyph under the new one, and
            // one that the new glyph's rows end inside.
            const GlyphBitmap under = patternedGlyph(50, 9, 7u + uint32_t(width));
            const GlyphBitmap beside = patternedGlyph(13, 9, 11u + uint32_t(width));
            const GlyphBitmap glyph = patternedGlyph(width, 7, 3u * uint32_t(width));
            surface.drawGlyph(under, 2, 10, surface.bounds());
            reference.draw(under, 2, 10);
            surface.drawGlyph(beside, x + width - 6, 12, surface.bounds());
            reference.draw(beside, x + width - 6, 12);
            surface.drawGlyph(glyph, x, 11, surface.bounds());
            reference.draw(glyph, x, 11);
            int32_t wrong = 0;
            for (int32_t y = 0; y < side; ++y) {
                for (int32_t px = 0; px < side; ++px) {
                    if (surface.coverageAt(px, y) != reference.pixels[size_t(y) * size_t(side) + size_t(px)]) ++wrong;
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}
