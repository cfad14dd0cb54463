// Size, Rect and ViewportRect.
#include <gtest/gtest.h>

#include "core/math/Rect.h"
#include "core/math/Size.h"
#include "core/math/ViewportRect.h"

namespace {

using kestrel::Rect;
using kestrel::Size;
using kestrel::Vec2;

// Upper bound for the tolerance of nearlyEquals: a difference of exactly this size already counts
// as unequal.
constexpr float epsilon = 1.1920929e-7f;

TEST(SizeOps, ArithmeticAndNearlyEquals) {
    const Size a(4, 6);
    const Size b(1, 2);
    EXPECT_EQ((a + b).width, 5);
    EXPECT_EQ((a - b).height, 4);
    EXPECT_EQ((a * 2).width, 8);
    EXPECT_EQ((a / 2).height, 3);
    Size c;
    // Assigning a vector maps x to width and y to height.
    c = Vec2(7, 8);
    EXPECT_EQ(c.width, 7);
    EXPECT_EQ(c.height, 8);
    EXPECT_EQ(Size(Vec2(1, 2)).height, 2);
    c.assign(1, 1);
    EXPECT_TRUE(c.nearlyEquals({1 + epsilon / 2, 1}));
    // Checked at zero, where float holds this small difference exactly and no rounding hides it.
    EXPECT_FALSE(Size(0, 0).nearlyEquals({0, epsilon}));
}

TEST(RectOps, ExtentsAndContainment) {
    const Rect r(1, 2, 4, 6);
    EXPECT_EQ(r.minX(), 1);
    EXPECT_EQ(r.minY(), 2);
    EXPECT_EQ(r.maxX(), 5);
    EXPECT_EQ(r.maxY(), 8);
    EXPECT_EQ(r.midX(), 3);
    EXPECT_EQ(r.midY(), 5);
    // All four edges belong to the rectangle: the corners (1, 2) and (5, 8) count as inside.
    const struct {
        Vec2 point;
        bool inside;
    } points[] = {{{1, 2}, true}, {{5, 8}, true}, {{3, 5}, true}, {{5.01f, 8}, false}, {{0.99f, 3}, false}};
    for (const auto& p : points) EXPECT_EQ(r.contains(p.point), p.inside) << p.point.x << "," << p.point.y;
    EXPECT_TRUE(r.nearlyEquals(Rect(Vec2(1, 2), Size(4, 6))));
    EXPECT_FALSE(r.nearlyEquals(Rect(1, 2, 4, 6.001f)));
}

TEST(RectOps, OverlapsIncludingSharedEdges) {
    const Rect r(0, 0, 2, 2);
    // Touching counts as overlapping: a rectangle that starts at x = 2 meets one that ends there.
    // The one at -2 with width 1.9 ends at -0.1 and misses. The last lies wholly inside and
    // crosses no edge.
    const struct {
        Rect other;
        bool overlaps;
    } cases[] = {
        {{1, 1, 2, 2}, true}, {{2, 0, 1, 1}, true}, {{0, 2, 1, 1}, true},
        {{2.1f, 0, 1, 1}, false}, {{-2, -2, 1.9f, 5}, false}, {{0.5f, 0.5f, 0.1f, 0.1f}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(r.overlaps(c.other), c.overlaps) << c.other.origin.x << "," << c.other.origin.y;
        // The answer must not depend on which rectangle is asked.
        EXPECT_EQ(c.other.overlaps(r), c.overlaps);
    }
}

TEST(RectOps, TouchesCircle) {
    const Rect r(0, 0, 2, 2);
    const struct {
        Vec2 centre;
        float radius;
        bool touches;
    } cases[] = {
        {{1, 1}, 0.1f, true},     // inside
        {{3, 1}, 1.0f, true},     // touches the right edge
        {{3.1f, 1}, 1.0f, false}, // just beyond it
        {{3, 3}, 1.5f, true},     // corner within reach: 1² + 1² ≤ 2.25
        {{3, 3}, 1.4f, false},    // corner out of reach: 2 > 1.96
        {{1, -0.5f}, 0.5f, true}, // touches the bottom edge
    };
    for (const auto& c : cases) {
        EXPECT_EQ(r.touchesCircle(c.centre, c.radius), c.touches) << c.centre.x << "," << c.centre.y;
    }
}

TEST(RectOps, MergeUsesTheOldExtents) {
    Rect r(0, 0, 2, 2);
    // The union spans x from -1 to 2 and y from 0 to 5. If the origin were moved before the old
    // right edge was read, that edge would become -1 + 2 = 1 and the width 2 instead of 3.
    r.mergeWith(Rect(-1, 1, 2, 4));
    EXPECT_EQ(r.origin.x, -1);
    EXPECT_EQ(r.origin.y, 0);
    EXPECT_EQ(r.size.width, 3);
    EXPECT_EQ(r.size.height, 5);
    r.assign(1, 1, 1, 1);
    // The added rectangle ends at 1.6, inside the old end of 2, so merging must not shrink
    // anything.
    r.mergeWith(Rect(1.5f, 1.5f, 0.1f, 0.1f));
    EXPECT_TRUE(r.nearlyEquals(Rect(1, 1, 1, 1)));
}

TEST(ViewportRectOps, ConstructAndAssign) {
    kestrel::renderer::ViewportRect v;
    // A default-constructed rectangle starts with a width of zero, not an indeterminate value.
    EXPECT_EQ(v.w, 0);
    v.assign(1, 2, 3, 4);
    EXPECT_EQ(v.x, 1);
    EXPECT_EQ(v.h, 4);
    const kestrel::renderer::ViewportRect u(5, 6, 7, 8);
    EXPECT_EQ(u.y, 6);
    EXPECT_EQ(u.w, 7);
}

} // namespace
