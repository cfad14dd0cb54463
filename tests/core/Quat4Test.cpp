// Quat4: identity, inverse, normalisation, products, axis-angle, the
// interpolations and Euler angles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/math/Mat4.h"
#include "core/math/Quat4.h"

namespace {

using kestrel::Mat4;
using kestrel::Quat4;
using kestrel::Vec3;

constexpr float pi = 3.14159265f;

// Compares bytes, so it also tells 0 from -0. It is used where a result must be a pure copy or an
// exact value without rounding.
bool bitwiseEqual(const Quat4& a, const Quat4& b) { return std::memcmp(&a, &b, sizeof(Quat4)) == 0; }

// A turn about z is (0, 0, sin(angle / 2), cos(angle / 2)). Keeping to one axis turns products and
// interpolations into simple sums and blends of angles, which gives the expected values below.
Quat4 aboutZ(float angle) { return Quat4(Vec3(0, 0, 1), angle); }

// Compares components, so q and -q count as different although they are the same rotation; tests
// where the sign may flip use the absolute dot product instead.
void expectNear(const Quat4& a, const Quat4& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

TEST(Quat4Basics, IdentityZeroAndConjugate) {
    EXPECT_TRUE(Quat4().isIdentity());
    EXPECT_TRUE(Quat4::identityQuat().isIdentity());
    EXPECT_TRUE(Quat4::zeroQuat().isZero());
    EXPECT_FALSE(Quat4().isZero());
    Quat4 q(1, 2, 3, 4);
    q.conjugate();
    EXPECT_TRUE(bitwiseEqual(q, Quat4(-1, -2, -3, 4)));
    EXPECT_TRUE(bitwiseEqual(q.conjugatedCopy(), Quat4(1, 2, 3, 4)));
    q.makeIdentity();
    EXPECT_TRUE(q.isIdentity());
    const float raw[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    EXPECT_EQ(Quat4(raw).z, 0.5f);
    q.assign(1, 0, 0, 0);
    EXPECT_EQ(q.x, 1);
}

TEST(Quat4Basics, InverseAndNormalisation) {
    Quat4 zero(0, 0, 0, 0);
    // With a squared norm of 0 there is nothing to divide by, so the call returns false and leaves
    // the value alone.
    EXPECT_FALSE(zero.invert());
    EXPECT_TRUE(zero.isZero());

    Quat4 unit(0, 0, 0, 1);
    unit.assign(Vec3(1, 0, 0), 1.0f);
    Quat4 inverse = unit;
    ASSERT_TRUE(inverse.invert());
    // For unit length the division has no effect and the inverse is just the conjugate.
    expectNear(inverse, unit.conjugatedCopy(), 1e-7f);

    Quat4 scaled(0, 0, 0, 2);
    ASSERT_TRUE(scaled.invert());
    EXPECT_FLOAT_EQ(scaled.w, 0.5f);  // w / squared norm = 2 / 4
    Quat4 product;
    Quat4::product(Quat4(0, 0, 0, 2), scaled, product);
    expectNear(product, Quat4(), 1e-6f);
    EXPECT_TRUE(Quat4(0, 0, 0, 2).invertedCopy().w == 0.5f);

    Quat4 two(0, 0, 0, 2);
    two.normalizeInPlace();
    EXPECT_TRUE(two.isIdentity());
    // The length is too small to divide by reliably, so normalisation leaves the value as it is. A
    // caller cannot rely on unit length afterwards for such input.
    Quat4 tiny(0, 0, 0, 1e-7f);
    tiny.normalizeInPlace();
    EXPECT_EQ(tiny.w, 1e-7f);
    const Quat4 n = Quat4(1, 1, 1, 1).normalizedCopy();
    EXPECT_FLOAT_EQ(n.x, 0.5f);
}

TEST(Quat4Basics, ProductComposesRotations) {
    Quat4 q = aboutZ(0.3f);
    // Turns about the same axis add up: 0.3 + 0.5 = 0.8.
    q.multiplyBy(aboutZ(0.5f));
    expectNear(q, aboutZ(0.8f), 1e-6f);
    Quat4 ij;
    // Fixes the order of the operands; swapping them would give -k.
    Quat4::product(Quat4(1, 0, 0, 0), Quat4(0, 1, 0, 0), ij);  // i·j = k
    EXPECT_TRUE(bitwiseEqual(ij, Quat4(0, 0, 1, 0)));
}

TEST(Quat4AxisAngle, RoundTripsAndMatrixForms) {
    Vec3 axis;
    // The identity has no axis of its own, so just the angle is checked.
    EXPECT_EQ(Quat4().toAxisAngle(axis), 0.0f);
    // The axis has length 3 and is normalised by the constructor; otherwise y would be three times
    // sin(0.6).
    const Quat4 q(Vec3(0, 3, 0), 1.2f);
    EXPECT_FLOAT_EQ(q.y, std::sin(0.6f));
    EXPECT_FLOAT_EQ(q.toAxisAngle(axis), 1.2f);
    EXPECT_FLOAT_EQ(axis.y, 1);

    Mat4 m;
    Mat4::fromQuat(q, m);
    const Quat4 back(m);
    expectNear(back, q, 1e-6f);
    Quat4 viaStatic;
    Quat4::fromRotationMatrix(m, viaStatic);
    EXPECT_TRUE(bitwiseEqual(viaStatic, back));
}

// Blends the four components separately without normalising, so the result is generally not a unit
// quaternion. The end points must come back bit for bit, without rounding from the blend.
TEST(Quat4Interpolation, LerpEndPointsAndMidpoint) {
    const Quat4 a(1, 2, 3, 4);
    const Quat4 b(5, 6, 7, 8);
    Quat4 out;
    Quat4::lerp(a, b, 0, out);
    EXPECT_TRUE(bitwiseEqual(out, a));
    Quat4::lerp(a, b, 1, out);
    EXPECT_TRUE(bitwiseEqual(out, b));
    Quat4::lerp(a, b, 0.5f, out);
    expectNear(out, Quat4(3, 4, 5, 6), 1e-6f);
}

TEST(Quat4Interpolation, FastSlerpEndPointsAndApproximation) {
    const Quat4 a = aboutZ(0.1f);
    const Quat4 b = aboutZ(pi / 2);
    Quat4 out;
    Quat4::slerp(a, b, 0, out);
    EXPECT_TRUE(bitwiseEqual(out, a));
    Quat4::slerp(a, b, 1, out);
    EXPECT_TRUE(bitwiseEqual(out, b));
    // Equal inputs are returned as they are, whatever t is; the angle between them is 0, and the
    // usual formula would divide by its sine.
    Quat4::slerp(b, b, 0.3f, out);
    EXPECT_TRUE(bitwiseEqual(out, b));

    // Angles and blend factor for turns about z. For the third case the exact answer is 0.2 + 1.8
    // * 0.8 = 1.64. The fast form is an approximation, so it is checked against both plainSlerp
    // and the exact angle with a wider tolerance.
    const struct {
        float from, to, t;
    } cases[] = {{0, pi / 2, 0.5f}, {0, pi / 2, 0.25f}, {0.2f, 2.0f, 0.8f}, {-1, 1, 0.1f}};
    for (const auto& c : cases) {
        Quat4 fast;
        Quat4::slerp(aboutZ(c.from), aboutZ(c.to), c.t, fast);
        Quat4 plain;
        Quat4::plainSlerp(aboutZ(c.from), aboutZ(c.to), c.t, plain);
        expectNear(fast, plain, 1e-4f);
        expectNear(fast, aboutZ(c.from + (c.to - c.from) * c.t), 1e-4f);
    }

    Quat4 shortWay;  // a negative dot product folds onto the short arc
    // The same rotation as b with the opposite sign, so its dot product with the identity is
    // -cos(pi / 4), which is negative.
    const Quat4 negated(-b.x, -b.y, -b.z, -b.w);
    Quat4::slerp(Quat4(), negated, 0.5f, shortWay);
    const Quat4 half = aboutZ(pi / 4);
    // Halfway along the short arc is a turn by pi / 4. The sign of the result is left open, hence
    // the absolute value.
    EXPECT_NEAR(std::fabs(shortWay.z * half.z + shortWay.w * half.w), 1, 1e-4f);
}

TEST(Quat4Interpolation, PlainSlerpAndSquad) {
    const Quat4 q = aboutZ(0.7f);
    const Quat4 minusQ(-q.x, -q.y, -q.z, -q.w);
    Quat4 out;
    // Opposite quaternions are the same rotation, so there is nothing to interpolate and the first
    // input comes back unchanged.
    Quat4::plainSlerp(q, minusQ, 0.5f, out);
    EXPECT_TRUE(bitwiseEqual(out, q));
    Quat4::plainSlerp(q, q, 0.5f, out);
    EXPECT_TRUE(bitwiseEqual(out, q));
    Quat4::plainSlerp(Quat4(), aboutZ(1.0f), 0.5f, out);
    expectNear(out, aboutZ(0.5f), 1e-6f);

    Quat4 squad;
    // The arguments are the two end points, then their two control points, then t. With controls
    // equal to the end points both inner interpolations agree, so the result is the plain halfway
    // turn of 0.5.
    Quat4::squad(Quat4(), aboutZ(1.0f), Quat4(), aboutZ(1.0f), 0.5f, squad);
    expectNear(squad, aboutZ(0.5f), 1e-6f);
    Quat4::squad(Quat4(), aboutZ(1.0f), aboutZ(0.2f), aboutZ(0.4f), 0, squad);
    expectNear(squad, Quat4(), 1e-5f);  // t = 0 gives q1
}

TEST(Quat4Euler, PolesAndGeneralCase) {
    Vec3 euler;
    aboutZ(pi / 2).toEulerDegrees(euler);  // test = 0.5: the north pole
    // The general formulas break down at the poles, so fixed angles are written there, which is
    // why exact equality can be expected.
    EXPECT_EQ(euler.x, 0);
    EXPECT_EQ(euler.y, 0);
    EXPECT_EQ(euler.z, 90);
    aboutZ(-pi / 2).toEulerDegrees(euler);
    EXPECT_EQ(euler.z, -90);

    const struct {
        Vec3 axis;
        float degrees;
        Vec3 expected;
    } cases[] = {
        {{1, 0, 0}, 30, {30, 0, 0}},
        {{0, 1, 0}, -45, {0, -45, 0}},
        {{0, 0, 1}, 60, {0, 0, 60}},
    };
    // A turn about a single axis must come back as that one angle, with the other two at 0. The
    // constructor takes radians, hence the conversion.
    for (const auto& c : cases) {
        Quat4(c.axis, c.degrees * pi / 180).toEulerDegrees(euler);
        EXPECT_NEAR(euler.x, c.expected.x, 1e-3f);
        EXPECT_NEAR(euler.y, c.expected.y, 1e-3f);
        EXPECT_NEAR(euler.z, c.expected.z, 1e-3f);
    }

    // The flag asks for the second set of angles that describes the same rotation. For (30, 0, 0)
    // that is 30 - 180 = -150 for x, a half turn for y and 180 - 0 for z.
    Quat4::eulerDegreesOf(Quat4(Vec3(1, 0, 0), 30 * pi / 180), euler, true);
    EXPECT_NEAR(euler.x, -150, 1e-3f);
    EXPECT_NEAR(euler.y, -180, 1e-3f);  // 0 + 1e-6 has sign 1
    EXPECT_NEAR(euler.z, 180, 1e-3f);
    Quat4::eulerDegreesOf(aboutZ(pi / 2), euler, true);  // the flag does not touch the poles
    EXPECT_EQ(euler.z, 90);
}

} // namespace
