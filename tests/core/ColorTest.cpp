// Colour types: conversions between bytes and floats and the mixed comparisons.
#include <gtest/gtest.h>

#include <limits>

#include "core/Color.h"

namespace {

using kestrel::Color3B;
using kestrel::Color3F;
using kestrel::Color4B;
using kestrel::Color4F;

// Each float channel is multiplied by 255, cut toward zero, and reduced to its low byte without
// clamping to 0..1 first. So 0.999 gives 254.745 and then 254, 1.5 gives 382 and wraps to 382 -
// 256 = 126, and -1 gives -255, whose low byte is 1.
TEST(ColorConversions, FloatToByteTruncatesAndWraps) {
    const struct {
        float component;
        uint8_t byte;
    } cases[] = {
        {1.0f, 255}, {0.999f, 254}, {1.5f, 126}, {0.5f, 127}, {0.0f, 0}, {-0.001f, 0}, {-1.0f, 1},
        // Far out of range: the product saturates before the low byte is taken.
        {1e30f, 255}, {-1e30f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.component);
        // The same value goes into red and alpha, so this also shows that alpha gets no special
        // treatment; green is covered through the three-channel type below.
        const Color4B four(Color4F(c.component, 0, 0, c.component));
        EXPECT_EQ(four.r, c.byte);
        EXPECT_EQ(four.a, c.byte);
        EXPECT_EQ(Color3B(Color4F(0, c.component, 0, 1)).g, c.byte);
    }
    const Color4B orange(Color4F(1, 0.5f, 0, 1));
    EXPECT_EQ(orange, Color4B(255, 127, 0, 255));
}

// Going from bytes to floats divides by 255, so 51 becomes 0.2 and 102 becomes 0.4. Those
// quotients are rounded, hence the tolerant comparison, while 255 / 255 is exactly 1.
TEST(ColorConversions, BytesToFloatsAndDroppedAlpha) {
    const Color4F f(Color4B(255, 51, 0, 102));
    EXPECT_EQ(f.r, 1.0f);
    EXPECT_FLOAT_EQ(f.g, 0.2f);
    EXPECT_FLOAT_EQ(f.a, 0.4f);
    const Color4F withAlpha(Color3B(0, 255, 0), 0.25f);
    EXPECT_EQ(withAlpha.g, 1.0f);
    EXPECT_EQ(withAlpha.a, 0.25f);
    EXPECT_EQ(Color3B(Color4B(1, 2, 3, 4)), Color3B(1, 2, 3));
    const Color4B fromThree(Color3B(1, 2, 3), 9);
    EXPECT_EQ(fromThree.a, 9);
    // Default construction leaves alpha at zero in both four-channel types, so a default colour is
    // transparent, not opaque black.
    EXPECT_EQ(Color4B().a, 0);
    EXPECT_EQ(Color4F().a, 0.0f);
    EXPECT_EQ(Color3F(0.1f, 0.2f, 0.3f).b, 0.3f);
}

// A three-channel colour counts as fully opaque when compared with a four-channel one: alpha must
// be 255, or 1.0 for floats, or the two differ even when red, green and blue agree. Both operand
// orders must give the same answer.
TEST(ColorComparisons, MixedTypesFollowTheAlphaRules) {
    const Color3B rgb(10, 20, 30);
    EXPECT_TRUE(rgb == Color4B(10, 20, 30, 255));
    EXPECT_FALSE(rgb == Color4B(10, 20, 30, 254));
    EXPECT_TRUE(rgb != Color4B(10, 20, 30, 254));
    EXPECT_TRUE(Color4B(10, 20, 30, 255) == rgb);
    EXPECT_FALSE(Color4B(10, 20, 30, 0) == rgb);

    const Color4F rgbAsFloat(Color3B(10, 20, 30), 1.0f);
    EXPECT_TRUE(rgb == rgbAsFloat);
    EXPECT_TRUE(rgbAsFloat == rgb);
    EXPECT_FALSE(rgb == Color4F(Color3B(10, 20, 30), 0.5f));
    EXPECT_TRUE(rgb != Color4F(Color3B(10, 20, 31), 1.0f));

    EXPECT_TRUE(Color4B(255, 0, 0, 255) == Color4F(1, 0, 0, 1));
    EXPECT_TRUE(Color4F(1, 0, 0, 1) == Color4B(255, 0, 0, 255));
    // Floats just above 0.5 are about 6e-8 apart, so adding 1e-7 lands on a different value and
    // the comparison has a real difference to find.
    EXPECT_TRUE(Color4F(0.5f, 0, 0, 1) != Color4F(0.5f + 1e-7f, 0, 0, 1));  // exact, no epsilon
    EXPECT_FALSE(Color4F(0.5f, 0, 0, 1) != Color4F(0.5f, 0, 0, 1));
}

} // namespace
