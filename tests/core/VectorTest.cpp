// Vec2, Vec3 and Vec4: arithmetic, normalisation, clamping, angles, the line
// and segment tests, and the matrix and quaternion transforms of Vec3.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/math/Mat4.h"
#include "core/math/Quat4.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "core/math/Vec4.h"

namespace {

using kestrel::Mat4;
using kestrel::Quat4;
using kestrel::Vec2;
using kestrel::Vec3;
using kestrel::Vec4;

constexpr float pi = 3.14159265f;
// Equals 2 to the power -23, the gap between 1 and the next float. The nearlyEquals checks use it
// as their exact limit.
constexpr float epsilon = 1.1920929e-7f;

// Compares the stored bytes, because EXPECT_FLOAT_EQ accepts neighbouring floats and == treats 0
// and -0 as equal.
bool bitwiseEqual(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

TEST(Vec2Basics, ArithmeticAndComparisons) {
    Vec2 out;
    Vec2::sum({1, 2}, {3, 5}, out);
    EXPECT_EQ(out.x, 4);
    EXPECT_EQ(out.y, 7);
    Vec2::difference({1, 2}, {3, 5}, out);
    EXPECT_EQ(out.x, -2);
    EXPECT_EQ(out.y, -3);
    EXPECT_EQ(Vec2::dotProduct({1, 2}, {3, 5}), 13);
    EXPECT_FLOAT_EQ(Vec2(3, 4).length(), 5);
    EXPECT_FLOAT_EQ(Vec2(1, 1).distanceTo({4, 5}), 5);
    EXPECT_TRUE(Vec2().isZero());
    // Tiny but not zero: isZero is an exact test without tolerance.
    EXPECT_FALSE(Vec2(0, -1e-30f).isZero());
    EXPECT_TRUE(Vec2::zeroVector.isZero());

    // The limit of nearlyEquals is exclusive: half of epsilon passes, epsilon itself does not.
    EXPECT_TRUE(Vec2(0, 0).nearlyEquals({epsilon / 2, 0}));
    EXPECT_FALSE(Vec2(0, 0).nearlyEquals({epsilon, 0}));
    // The limit of equalsWithin is inclusive: tolerance 0 accepts equal vectors, and a difference
    // of exactly 0.5 passes at 0.5. In the last case x is within reach but y is off by 0.6, which
    // is enough to fail.
    EXPECT_TRUE(Vec2(1, 2).equalsWithin({1, 2}, 0));
    EXPECT_TRUE(Vec2(1, 2).equalsWithin({1.5f, 1.5f}, 0.5f));
    EXPECT_FALSE(Vec2(1, 2).equalsWithin({1.5f, 2.6f}, 0.5f));

    Vec2 a(3, 4);
    a.assign({7, 8});
    EXPECT_EQ(a.x, 7);
    EXPECT_EQ(a.y, 8);
}

TEST(VectorNormalisation, ZeroStaysZeroAndUnitStaysBitForBit) {
    const float third = 1.0f / 3.0f;
    // A zero vector has no direction, and dividing by its length would give NaN. Normalising must
    // leave it as it is.
    Vec2 zero2;
    zero2.normalizeInPlace();
    EXPECT_TRUE(zero2.isZero());
    Vec3 zero3;
    zero3.normalizeInPlace();
    EXPECT_EQ(zero3.x, 0);
    Vec4 zero4;
    zero4.normalizeInPlace();
    EXPECT_TRUE(zero4.isZero());

    // Four times 0.25 is exactly 1 in binary, so the vector must come back without any rounding in
    // its components.
    Vec4 unit(0.5f, -0.5f, 0.5f, 0.5f);  // squared length exactly 1
    unit.normalizeInPlace();
    EXPECT_TRUE(bitwiseEqual(unit.x, 0.5f));
    EXPECT_TRUE(bitwiseEqual(unit.y, -0.5f));

    Vec3 exact(1, 0, 0);
    exact.normalizeInPlace();
    EXPECT_TRUE(bitwiseEqual(exact.x, 1.0f));

    const Vec3 v = Vec3(3, 0, 4).normalizedCopy();
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    const Vec2 w = Vec2(third, third).normalizedCopy();
    EXPECT_NEAR(w.length(), 1.0f, 1e-6f);

    // Squared in float arithmetic, 1e-38 underflows to 0, so there is no usable length to divide
    // by.
    Vec2 tiny(1e-38f, 0);  // below the zero floor: unchanged
    tiny.normalizeInPlace();
    EXPECT_EQ(tiny.x, 1e-38f);
}

TEST(VectorClamp, ClampsPerComponentAndPrefersTheMaximum) {
    // The last row has its bounds the wrong way round, min 3 and max 2. The value 0.5 ends at 2,
    // so the upper bound wins when the two conflict.
    const struct {
        float value, min, max, expected;
    } cases[] = {{-1, 0, 1, 0}, {2, 0, 1, 1}, {0.5f, 0, 1, 0.5f}, {0.5f, 3, 2, 2}};
    for (const auto& c : cases) {
        Vec2 v2(c.value, c.value);
        v2.clampTo({c.min, c.min}, {c.max, c.max});
        EXPECT_EQ(v2.x, c.expected);
        Vec3 v3;
        Vec3::clampInto({c.value, c.value, c.value}, {c.min, c.min, c.min}, {c.max, c.max, c.max}, v3);
        EXPECT_EQ(v3.z, c.expected);
        Vec4 v4(c.value, c.value, c.value, c.value);
        v4.clampTo({c.min, c.min, c.min, c.min}, {c.max, c.max, c.max, c.max});
        EXPECT_EQ(v4.w, c.expected);
    }
}

TEST(Vec2Angles, AnglesAndRotations) {
    // Equal directions give a tiny positive angle instead of 0. For larger angles such as pi the
    // offset vanishes in float rounding.
    EXPECT_FLOAT_EQ(Vec2::angleBetween({1, 0}, {1, 0}), 1e-37f);
    EXPECT_GT(Vec2::angleBetween({1, 0}, {1, 0}), 0.0f);
    EXPECT_FLOAT_EQ(Vec2::angleBetween({1, 0}, {-1, 0}), pi);
    // angleBetween has no sign and ignores length, so a vector pointing down still gives plus pi /
    // 2. The signed version below gives minus pi / 2 for the same turn.
    EXPECT_FLOAT_EQ(Vec2::angleBetween({1, 0}, {0, -2}), pi / 2);
    EXPECT_EQ(Vec2(2, 3).signedAngleTo({2, 3}), 0.0f);
    EXPECT_FLOAT_EQ(Vec2(1, 0).signedAngleTo({0, -5}), -pi / 2);

    const Vec2 unit = Vec2::fromAngle(pi / 2);
    // The float pi is not exact, so this cosine is close to 0 but not equal to it. EXPECT_FLOAT_EQ
    // allows just a few representable steps, which near zero is far too strict.
    EXPECT_NEAR(unit.x, 0, 1e-6f);
    EXPECT_FLOAT_EQ(unit.y, 1);

    Vec2 aroundOrigin(1, 0);
    aroundOrigin.rotateAround(Vec2::zeroVector, pi / 2);
    EXPECT_NEAR(aroundOrigin.x, 0, 1e-6f);
    EXPECT_NEAR(aroundOrigin.y, 1, 1e-6f);

    // Relative to the pivot the point is (1, 0); half a turn makes that (-1, 0), and adding the
    // pivot back gives (0, 1).
    Vec2 aroundPivot(2, 1);
    aroundPivot.rotateAround({1, 1}, pi);
    EXPECT_NEAR(aroundPivot.x, 0, 1e-6f);
    EXPECT_NEAR(aroundPivot.y, 1, 1e-6f);

    const Vec2 rotated = Vec2(2, 1).rotatedAround({1, 1}, pi / 2);
    EXPECT_NEAR(rotated.x, 1, 1e-6f);
    EXPECT_NEAR(rotated.y, 2, 1e-6f);
}

TEST(Vec2Lines, LineTestsTable) {
    // Overlap and parallel exclude each other: collinear lines count as overlapping, not parallel,
    // and a line whose two points coincide fails all the tests. In the second row the lines meet
    // at (1.5, 1.5), beyond the end of the first segment, so just the line test succeeds. Segment
    // ends are inclusive, as the touching row shows.
    const struct {
        const char* name;
        Vec2 A, B, C, D;
        bool intersect, overlap, parallel, segmentsIntersect;
    } cases[] = {
        {"crossing segments", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true, false, false, true},
        {"crossing lines, disjoint segments", {0, 0}, {1, 1}, {3, 0}, {4, -1}, true, false, false, false},
        {"parallel", {0, 0}, {1, 0}, {0, 1}, {1, 1}, false, false, true, false},
        {"collinear", {0, 0}, {1, 0}, {2, 0}, {3, 0}, false, true, false, false},
        {"degenerate first line", {1, 1}, {1, 1}, {0, 0}, {1, 0}, false, false, false, false},
        {"degenerate second line", {0, 0}, {1, 0}, {2, 2}, {2, 2}, false, false, false, false},
        {"touching at an end", {0, 0}, {1, 0}, {1, 0}, {1, 1}, true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Vec2::linesIntersect(c.A, c.B, c.C, c.D), c.intersect);
        EXPECT_EQ(Vec2::linesOverlap(c.A, c.B, c.C, c.D), c.overlap);
        EXPECT_EQ(Vec2::linesParallel(c.A, c.B, c.C, c.D), c.parallel);
        EXPECT_EQ(Vec2::segmentsIntersect(c.A, c.B, c.C, c.D), c.segmentsIntersect);
    }
}

TEST(Vec2Lines, IntersectionParametersAndPoint) {
    float s = -7;
    float t = -7;
    // The lines meet at (1, 0), a quarter of the way from A to B and half way from C to D, which
    // gives s = 0.25 and t = 0.5.
    ASSERT_TRUE(Vec2::linesIntersect({0, 0}, {4, 0}, {1, -1}, {1, 1}, &s, &t));
    EXPECT_FLOAT_EQ(s, 0.25f);
    EXPECT_FLOAT_EQ(t, 0.5f);
    const Vec2 point = Vec2::lineIntersectionPoint({0, 0}, {4, 0}, {1, -1}, {1, 1});
    EXPECT_FLOAT_EQ(point.x, 1);
    EXPECT_FLOAT_EQ(point.y, 0);

    s = -7;
    t = -7;
    EXPECT_FALSE(Vec2::linesIntersect({0, 0}, {1, 0}, {0, 1}, {1, 1}, &s, &t));
    EXPECT_EQ(s, -7);  // untouched
    EXPECT_EQ(t, -7);
    // Parallel lines have no meeting point and give the zero vector. Neither line passes through
    // the origin, so the result cannot be mistaken for a real intersection.
    EXPECT_TRUE(Vec2::lineIntersectionPoint({5, 5}, {6, 5}, {5, 6}, {6, 6}).isZero());
    EXPECT_FLOAT_EQ(Vec2::segmentCross({0, 0}, {1, 0}, {0, 0}, {0, 1}), 1);
}

TEST(Vec2Lines, SegmentOverlapAndRanges) {
    Vec2 start(-9, -9);
    Vec2 end(-9, -9);
    // Segments that share a single point overlap, and start and end then both hold that point.
    ASSERT_TRUE(Vec2::segmentsOverlap({0, 0}, {1, 0}, {1, 0}, {2, 0}, &start, &end));
    EXPECT_EQ(start.x, 1);
    EXPECT_EQ(start.y, 0);
    EXPECT_EQ(end.x, 1);
    EXPECT_EQ(end.y, 0);
    EXPECT_FALSE(Vec2::segmentsOverlap({0, 0}, {1, 0}, {2, 0}, {3, 0}));
    start = {-9, -9};
    EXPECT_TRUE(Vec2::segmentsOverlap({0, 0}, {3, 0}, {1, 0}, {2, 0}, &start, nullptr));
    EXPECT_EQ(start.x, -9);  // outputs are written only as a pair

    // Range ends may come in either order: 3, 1 is read as 1 to 3. The overlap runs from the
    // larger lower end to the smaller upper end, so 1 to 3 with 0 to 2 gives 1 to 2. The last row
    // has no overlap, so its outputs are not checked.
    const struct {
        float a, b, c, d;
        bool overlap;
        float s, e;
    } ranges[] = {
        {0, 2, 1, 3, true, 1, 2},  {3, 1, 0, 2, true, 1, 2}, {1, 2, 0, 3, true, 1, 2},
        {0, 3, 1, 2, true, 1, 2}, {0, 1, 2, 3, false, 0, 0},
    };
    for (const auto& r : ranges) {
        float s = 0;
        float e = 0;
        EXPECT_EQ(Vec2::rangesOverlap(r.a, r.b, r.c, r.d, &s, &e), r.overlap);
        if (r.overlap) {
            EXPECT_EQ(s, r.s);
            EXPECT_EQ(e, r.e);
        }
    }
}

TEST(Vec3Basics, ProductsDistancesAndColours) {
    Vec3 out;
    Vec3::componentProduct({1, 2, 3}, {4, 5, 6}, out);
    EXPECT_EQ(out.y, 10);
    Vec3 scaled(1, 2, 3);
    scaled.scaleBy({2, 2, 2});
    EXPECT_EQ(scaled.z, 6);
    EXPECT_EQ(Vec3(1, 2, 3).dot({4, 5, 6}), 32);

    Vec3 a(1, 0, 0);
    // All three components must be computed before any is stored. If x were overwritten with 0
    // first, z would be computed as 0 × 1 - 0 × 0 and come out as 0 instead of 1.
    Vec3::crossProduct(a, {0, 1, 0}, a);  // out aliases an input
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.z, 1);
    Vec3 b(0, 1, 0);
    // The vector itself is the left operand: y × z gives +x, while the reverse order would give
    // -1.
    b.crossWith({0, 0, 1});
    EXPECT_EQ(b.x, 1);

    EXPECT_FLOAT_EQ(Vec3(1, 1, 1).distanceTo({3, 3, 2}), 3);
    EXPECT_EQ(Vec3(1, 1, 1).distanceSquaredTo({3, 3, 2}), 9);
    EXPECT_FLOAT_EQ(Vec3::angleBetween({1, 0, 0}, {0, 0, 3}), pi / 2);

    // Built from two points, the vector is the second minus the first: (3, 2, 1).
    const Vec3 fromTo(Vec3(1, 2, 3), Vec3(4, 4, 4));
    EXPECT_EQ(fromTo.x, 3);
    EXPECT_EQ(fromTo.z, 1);
    const float raw[3] = {7, 8, 9};
    EXPECT_EQ(Vec3(raw).y, 8);

    // Red is the highest of the three bytes and blue the lowest, each divided by 255.
    const Vec3 orange = Vec3::fromRgb(0xFF8000);
    EXPECT_EQ(orange.x, 1);
    EXPECT_FLOAT_EQ(orange.y, 128.0f / 255.0f);
    EXPECT_EQ(orange.z, 0);
}

TEST(Vec3Basics, SmoothTowardOnlyMovesForPositiveTime) {
    for (const float elapsed : {0.0f, -1.0f}) {
        Vec3 v(1, 1, 1);
        v.smoothToward({5, 5, 5}, elapsed, 1);
        EXPECT_EQ(v.x, 1);
    }
    // With both time arguments at 1 the vector covers half of the remaining way: x goes from 1 to
    // 3 on its way to 5, and y from 1 to 5 on its way to 9.
    Vec3 v(1, 1, 1);
    v.smoothToward({5, 9, 1}, 1, 1);
    EXPECT_FLOAT_EQ(v.x, 3);
    EXPECT_FLOAT_EQ(v.y, 5);
}

TEST(Vec3Transforms, MatrixQuaternionAndThreeByThree) {
    Mat4 m;
    Mat4::translation(1, 2, 3, m);
    Vec3 p;
    p.transformByMat4({1, 1, 1}, m);
    EXPECT_EQ(p.x, 2);
    EXPECT_EQ(p.z, 4);

    // A default matrix is the identity, so changing the last element affects nothing but w', and
    // (4, 6, 8) becomes (2, 3, 4).
    Mat4 projective;
    projective.m[15] = 2;  // w' = 2 halves the point
    p.transformByMat4({4, 6, 8}, projective);
    EXPECT_EQ(p.x, 2);
    EXPECT_EQ(p.z, 4);

    // Here w' is 0, and dividing by it would give infinities. The point must come through
    // unscaled.
    Mat4 noW;
    noW.m[15] = 0;  // last row all zero: the factor is 1
    p.transformByMat4({4, 6, 8}, noW);
    EXPECT_EQ(p.x, 4);
    EXPECT_EQ(p.y, 6);

    const float m3[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};  // quarter turn about z, column-major
    // Read by columns, x' = 0 × 1 - 1 × 2 = -2 and y' = 1 × 1 = 1. Read by rows, the same numbers
    // would turn the other way and give (2, -1, 3).
    p.assignTransformed3x3({1, 2, 3}, m3);
    EXPECT_EQ(p.x, -2);
    EXPECT_EQ(p.y, 1);
    EXPECT_EQ(p.z, 3);

    // The sine and cosine of 45 degrees are equal, so this quaternion, with w last, is a quarter
    // turn about z and carries x onto y.
    const float half = std::sqrt(0.5f);
    Vec3 r(1, 0, 0);
    r.rotateByQuat(Quat4(0, 0, half, half));
    EXPECT_NEAR(r.x, 0, 1e-6f);
    EXPECT_NEAR(r.y, 1, 1e-6f);
    EXPECT_NEAR(r.z, 0, 1e-6f);
}

TEST(Vec4Basics, ArithmeticAndQueries) {
    // The in-place operations build on each other: (2, 3, 4, 5), then (0, 1, 2, 3), then (0, 2, 4,
    // 6), then (0, -2, -4, -6). Each check reads a different component where it can catch its own
    // step.
    Vec4 v(1, 2, 3, 4);
    v.add({1, 1, 1, 1});
    EXPECT_EQ(v.w, 5);
    v.subtract({2, 2, 2, 2});
    EXPECT_EQ(v.x, 0);
    v.scaleUniform(2);
    EXPECT_EQ(v.z, 4);
    v.negate();
    EXPECT_EQ(v.y, -2);
    EXPECT_EQ(Vec4(1, 2, 3, 4).dot({1, 1, 1, 1}), 10);
    EXPECT_EQ(Vec4(1, 1, 1, 1).lengthSquared(), 4);
    EXPECT_EQ(Vec4(1, 1, 1, 1).length(), 2);
    EXPECT_EQ(Vec4().distanceSquaredTo({1, 1, 1, 1}), 4);
    EXPECT_EQ(Vec4().distanceTo({2, 0, 0, 0}), 2);
    EXPECT_TRUE(Vec4(1, 1, 1, 1).isOne());
    EXPECT_FALSE(Vec4(1, 1, 1, 0).isOne());
    Vec4 out;
    Vec4::sum({1, 2, 3, 4}, {4, 3, 2, 1}, out);
    EXPECT_TRUE(Vec4(5, 5, 5, 5).distanceTo(out) == 0);
    Vec4::difference({1, 2, 3, 4}, {1, 2, 3, 4}, out);
    EXPECT_TRUE(out.isZero());

    // Alpha is the lowest byte: 0x40 is 64. Red stays highest, as in the three-component version.
    const Vec4 colour = Vec4::fromRgba(0xFF800040);
    EXPECT_EQ(colour.x, 1);
    EXPECT_FLOAT_EQ(colour.y, 128.0f / 255.0f);
    EXPECT_EQ(colour.z, 0);
    EXPECT_FLOAT_EQ(colour.w, 64.0f / 255.0f);

    const float raw[4] = {1, 2, 3, 4};
    out.assign(raw);
    EXPECT_EQ(out.w, 4);
    out.assign(5, 6, 7, 8);
    EXPECT_EQ(out.x, 5);
    // Stores the second argument minus the first, so w is 5 - 1 = 4.
    out.assignFromTo({1, 1, 1, 1}, {2, 3, 4, 5});
    EXPECT_EQ(out.w, 4);
    EXPECT_FLOAT_EQ(Vec4::angleBetween({0, 0, 0, 1}, {0, 0, 0, 1}), 1e-37f);
}

} // namespace
