#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/text/TextTestSupport.h"
#include "text/DistanceMap.h"
#include "text/FontFreeType.h"

namespace kestrel {
namespace {

// The plain and the distance-field rendering of one character.
struct GlyphPair {
    std::shared_ptr<GlyphBitmap> plain, field;
};

GlyphPair renderBoth(float size, char32_t character) {
    FontFreeType font(texttest::sansFont, size);
    if (!font.loadFont()) return {};
    return {font.renderGlyph(character, false), font.renderGlyph(character, true)};
}

TEST(DistanceMapTest, BlankBitmapIsZeroEverywhere) {
    std::vector<uint8_t> blank(6 * 5, 0);
    std::vector<uint8_t> map = makeDistanceMap(blank.data(), 6, 5, 3);
    ASSERT_EQ(map.size(), size_t(12 * 11));
    for (uint8_t value : map) EXPECT_EQ(value, 0);
}

TEST(DistanceMapTest, FullyCoveredBitmapIsInsideAndPaddingOutside) {
    const int size = 20, pad = 4, w = size + 2 * pad;
    std::vector<uint8_t> full(size * size, 255);
    std::vector<uint8_t> map = makeDistanceMap(full.data(), size, size, pad);
    ASSERT_EQ(map.size(), size_t(w * w));
    for (int y = 0; y < w; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool inside = x >= pad && x < pad + size && y >= pad && y < pad + size;
            const uint8_t value = map[size_t(y * w + x)];
            if (inside) EXPECT_GT(value, 128) << x << "," << y;
            else EXPECT_LT(value, 128) << x << "," << y;
        }
    }
    // Eight pixels in from the edge the field saturates.
    EXPECT_EQ(map[size_t((pad + 8) * w + pad + 8)], 255);
    EXPECT_EQ(map[size_t((pad + 10) * w + pad + 10)], 255);
}

TEST(DistanceMapTest, HalfCoveredStraightEdgeIsAt128) {
    // Rows: 4 columns covered, one half covered, 4 empty.
    const int width = 9, rows = 8, pad = 3;
    std::vector<uint8_t> bitmap(width * rows, 0);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < 4; ++x) bitmap[size_t(y * width + x)] = 255;
        bitmap[size_t(y * width + 4)] = 128;
    }
    std::vector<uint8_t> map = makeDistanceMap(bitmap.data(), width, rows, pad);
    const int w = width + 2 * pad;
    for (int y = pad + 1; y < pad + rows - 1; ++y) EXPECT_EQ(map[size_t(y * w + pad + 4)], 128) << y;
    // One pixel away on either side is one pixel of distance (16 steps).
    EXPECT_NEAR(map[size_t((pad + 3) * w + pad + 5)], 112, 2);
    EXPECT_NEAR(map[size_t((pad + 3) * w + pad + 3)], 144, 2);
}

// The field of a rendered glyph against exact distances to the nearest pixel
// centre on the other side of the half-coverage threshold, computed by brute force.
TEST(DistanceMapTest, SmallGlyphMatchesBruteForceDistances) {
    auto [plain, field] = renderBoth(10.0f, U'o');
    ASSERT_TRUE(plain && field);
    const int pad = field->padding;
    EXPECT_EQ(pad, 3);
    ASSERT_EQ(field->width, plain->width + 2 * pad);
    ASSERT_EQ(field->height, plain->height + 2 * pad);
    EXPECT_FLOAT_EQ(field->rect.size.width, plain->rect.size.width + 2 * pad);
    EXPECT_EQ(field->advance, plain->advance);

    const int w = field->width, h = field->height;
    auto covered = [&](int x, int y) {
        const int bx = x - pad, by = y - pad;
        if (bx < 0 || by < 0 || bx >= plain->width || by >= plain->height) return false;
        return plain->pixels[size_t(by * plain->width + bx)] >= 128;
    };
    int compared = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool in = covered(x, y);
            double nearest = std::numeric_limits<double>::max();
            for (int yy = 0; yy < h; ++yy)
                for (int xx = 0; xx < w; ++xx)
                    if (covered(xx, yy) != in) nearest = std::min(nearest, std::hypot(xx - x, yy - y));
            // Pixel centres across the threshold are about half a pixel beyond the edge.
            const double edge = nearest - 0.5;
            const double expected = std::clamp(128.0 + (in ? 16.0 : -16.0) * edge, 0.0, 255.0);
            EXPECT_NEAR(double(field->pixels[size_t(y * w + x)]), expected, 12.0) << x << "," << y;
            ++compared;
        }
    }
    EXPECT_EQ(compared, w * h);
}

TEST(DistanceMapTest, PaddingGrowsWithGlyphSize) {
    auto [plain, field] = renderBoth(60.0f, U'W');
    ASSERT_TRUE(plain && field);
    EXPECT_EQ(field->padding, std::max(3, int(0.2 * std::max(plain->width, plain->height))));
    EXPECT_GT(field->padding, 3);
    EXPECT_EQ(plain->padding, 0);
}

} // namespace
} // namespace kestrel
