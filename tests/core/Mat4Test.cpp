// Mat4: kernels against a plain reference product, builders, in-place and
// out-matrix operations, inverse, projections and decomposition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/math/Mat4.h"
#include "core/math/Mat4Kernels.h"
#include "core/math/Quat4.h"

namespace {

using kestrel::Mat4;
using kestrel::Quat4;
using kestrel::Vec3;
using kestrel::Vec4;

constexpr float pi = 3.14159265f;

// Element (row, column) of a column-major matrix.
float at(const Mat4& m, int row, int column) { return m.m[column * 4 + row]; }

// Textbook product by rows and columns, in double precision.
Mat4 referenceProduct(const Mat4& a, const Mat4& b) {
    // The result starts as some valid matrix, and the loops then overwrite all sixteen elements.
    Mat4 out;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            // Summing in double keeps the rounding error of the reference well below the float
            // tolerance used when the kernels are compared with it.
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += static_cast<double>(at(a, row, k)) * at(b, k, column);
            out.m[column * 4 + row] = static_cast<float>(sum);
        }
    }
    return out;
}

// Compares element by element with an absolute tolerance. A tolerance of 0 is allowed and demands
// equal values.
void expectNear(const Mat4& actual, const Mat4& expected, float tolerance) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
}

// Builds a repeatable dense matrix with no symmetry, so swapped rows and columns or a wrong
// operand order show up in the results. Indices 0, 5, 10 and 15 are the diagonal; the extra 2
// there helps to keep the matrix away from singular.
Mat4 sample(float seed) {
    Mat4 m;
    for (int i = 0; i < 16; ++i) m.m[i] = std::sin(seed * (i + 1)) * 3.0f + (i % 5 == 0 ? 2.0f : 0.0f);
    return m;
}

TEST(Mat4Layout, ColumnMajorStorageAndRowByRowConstructor) {
    // Arguments are written as the matrix reads on paper, row by row, but stored by columns. The
    // fourth argument is the end of the first row and so lands at index 12.
    const Mat4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_EQ(m.m[0], 1);
    EXPECT_EQ(m.m[1], 5);   // row 2, column 1
    EXPECT_EQ(m.m[4], 2);   // row 1, column 2
    EXPECT_EQ(m.m[12], 4);  // translation x
    // Row and column are counted from 0 here: 2 * 4 + 3 = index 11, which holds the fifteenth
    // argument.
    EXPECT_EQ(at(m, 3, 2), 15);
    const Mat4 copy(m.m);
    EXPECT_EQ(std::memcmp(copy.m, m.m, sizeof(m.m)), 0);
    Mat4 assigned;
    assigned.assign(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_EQ(std::memcmp(assigned.m, m.m, sizeof(m.m)), 0);
    EXPECT_TRUE(Mat4().isIdentity());
    Mat4 negativeZero;
    negativeZero.m[1] = -0.0f;
    // Negative zero equals zero as a float, so a false result shows that isIdentity compares the
    // bits and not the values.
    EXPECT_FALSE(negativeZero.isIdentity());
    negativeZero.makeZero();
    negativeZero.makeIdentity();
    EXPECT_TRUE(negativeZero.isIdentity());
}

// Checks the multiply kernel for separate outputs and for an output that is also the left or the
// right operand. In the aliased cases the kernel must have read the inputs it still needs before
// it overwrites them.
TEST(Mat4Kernels, MultiplyMatchesTheReferenceProductAndAllowsAliasing) {
    for (const float seed : {0.3f, 1.7f, 2.9f, 4.1f}) {
        SCOPED_TRACE(seed);
        const Mat4 a = sample(seed);
        const Mat4 b = sample(seed * 1.9f + 0.5f);
        const Mat4 expected = referenceProduct(a, b);
        Mat4 out;
        Mat4::product(a, b, out);
        expectNear(out, expected, 1e-4f);
        Mat4 inPlace = a;
        inPlace.multiplyBy(b);
        expectNear(inPlace, expected, 1e-4f);
        Mat4 aliasRight = b;
        // The output is the right operand here, while multiplyBy above covers the left one.
        kestrel::mat4KernelMultiply(a.m, aliasRight.m, aliasRight.m);
        expectNear(aliasRight, expected, 1e-4f);
    }
}

TEST(Mat4Kernels, ElementWiseKernelsTransposeAndVectors) {
    const Mat4 a = sample(0.7f);
    const Mat4 b = sample(1.3f);
    Mat4 out;
    Mat4::sum(a, b, out);
    Mat4 diff;
    Mat4::difference(out, b, diff);
    expectNear(diff, a, 1e-5f);
    Mat4 plusOne;
    a.addScalarInto(1, plusOne);
    Mat4 twice;
    Mat4::scalarProduct(a, 2, twice);
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(out.m[i], a.m[i] + b.m[i]);
        EXPECT_FLOAT_EQ(plusOne.m[i], a.m[i] + 1);
        EXPECT_FLOAT_EQ(twice.m[i], a.m[i] * 2);
        EXPECT_EQ(a.negatedCopy().m[i], -a.m[i]);
    }
    Mat4 c = a;
    c.add(b);
    c.subtract(b);
    c.add(2.0f);
    c.multiplyBy(0.5f);
    Mat4 halfPlusOne;
    a.multiplyScalarInto(0.5f, halfPlusOne);
    // Adding and subtracting b cancels, so c is (a + 2) * 0.5, which equals a * 0.5 + 1. The
    // tolerance covers the rounding left behind by the cancelled pair.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(c.m[i], halfPlusOne.m[i] + 1, 1e-5f);

    Mat4 zero;
    zero.makeZero();
    zero.negate();
    // A comparison with 0 could not tell the two zeros apart, so the sign bit is read directly.
    EXPECT_TRUE(std::signbit(zero.m[0]));  // the sign bit flips even on zero

    const Mat4 t = a.transposedCopy();
    for (int r = 0; r < 4; ++r) {
        for (int col = 0; col < 4; ++col) EXPECT_EQ(at(t, r, col), at(a, col, r));
    }
    Mat4 tt = t;
    tt.transposeInPlace();
    // Transposing moves values without arithmetic, so doing it twice must restore the exact bytes.
    EXPECT_EQ(std::memcmp(tt.m, a.m, sizeof(a.m)), 0);

    const Vec4 v(1, -2, 3, 0.5f);
    Vec4 transformed;
    a.transformVec4(v, transformed);
    // The named members are copied into arrays so that the row sums can be written as a loop over
    // the index.
    const float components[4] = {v.x, v.y, v.z, v.w};
    const float results[4] = {transformed.x, transformed.y, transformed.z, transformed.w};
    for (int r = 0; r < 4; ++r) {
        double expected = 0;
        for (int k = 0; k < 4; ++k) expected += static_cast<double>(at(a, r, k)) * components[k];
        EXPECT_NEAR(results[r], expected, 1e-4);
    }
    // The one-argument form overwrites its input; each result row needs all four old components,
    // so the last one, w, would show a component replaced too early.
    Vec4 inPlace = v;
    a.transformVec4(inPlace);
    EXPECT_EQ(inPlace.w, transformed.w);
}

TEST(Mat4Builders, RotationsScalingAndTranslation) {
    // Quarter turns follow the right-hand rule: x carries the y axis to z, y carries z to x, and z
    // carries x to y. A flipped sign in a builder would send the vector the opposite way.
    const struct {
        const char* name;
        // The three builders share one signature, so a function pointer lets a single loop run
        // them all.
        void (*build)(float, Mat4&);
        Vec3 input;
        Vec3 expected;
    } rotations[] = {
        {"x", Mat4::rotationX, {0, 1, 0}, {0, 0, 1}},
        {"y", Mat4::rotationY, {0, 0, 1}, {1, 0, 0}},
        {"z", Mat4::rotationZ, {1, 0, 0}, {0, 1, 0}},
    };
    for (const auto& r : rotations) {
        SCOPED_TRACE(r.name);
        Mat4 m;
        r.build(pi / 2, m);
        Vec3 out;
        m.transformDirection(r.input, out);
        EXPECT_NEAR(out.x, r.expected.x, 1e-6f);
        EXPECT_NEAR(out.y, r.expected.y, 1e-6f);
        EXPECT_NEAR(out.z, r.expected.z, 1e-6f);
    }

    Mat4 axisAngle;
    Mat4::fromAxisAngle({0, 0, 5}, pi / 2, axisAngle);  // axis normalised first
    Mat4 aboutZ;
    Mat4::rotationZ(pi / 2, aboutZ);
    expectNear(axisAngle, aboutZ, 1e-6f);

    Mat4 fromQuat;
    Mat4::fromQuat(Quat4(Vec3(0, 0, 1), pi / 2), fromQuat);
    expectNear(fromQuat, aboutZ, 1e-6f);

    Mat4 moved;
    Mat4::translation({1, 2, 3}, moved);
    Vec3 origin;
    // The fourth argument is w. With w = 1 the origin picks up the translation column, while
    // transformDirection below must ignore it.
    moved.transform(0, 0, 0, 1, origin);
    EXPECT_EQ(origin.x, 1);
    EXPECT_EQ(origin.y, 2);
    EXPECT_EQ(origin.z, 3);
    Vec3 direction(4, 5, 6);
    moved.transformDirection(direction);
    EXPECT_EQ(direction.x, 4);
    EXPECT_EQ(direction.z, 6);

    Mat4 scale;
    Mat4::scaling(2, 3, 4, scale);
    EXPECT_EQ(scale.m[0], 2);
    EXPECT_EQ(scale.m[5], 3);
    EXPECT_EQ(scale.m[10], 4);
}

// Each operation replaces M by M * R, so the new step acts on a vector before whatever M already
// did. Each in-place call is compared with the reference product of the same base and a separately
// built right-hand matrix.
TEST(Mat4Compose, OperationsMultiplyOnTheRight) {
    const Mat4 base = sample(2.2f);
    Mat4 rotation;
    Mat4::rotationY(0.4f, rotation);
    Mat4 scale;
    Mat4::scaling(2, 3, 4, scale);
    Mat4 offset;
    Mat4::translation(1, 2, 3, offset);
    Mat4 axis;
    Mat4::fromAxisAngle({1, 1, 0}, 0.3f, axis);
    Mat4 fromQuat;
    const Quat4 q(Vec3(0, 1, 1), 0.8f);
    Mat4::fromQuat(q, fromQuat);

    const struct {
        const char* name;
        Mat4 right;
        // The lambdas capture nothing, which is what lets them convert to a plain function
        // pointer; their arguments must therefore repeat the values used to build the matrices
        // above.
        void (*inPlace)(Mat4&);
    } cases[] = {
        {"rotateByY", rotation, [](Mat4& m) { m.rotateByY(0.4f); }},
        {"scaleBy xyz", scale, [](Mat4& m) { m.scaleBy(2, 3, 4); }},
        {"scaleBy vec", scale, [](Mat4& m) { m.scaleBy(Vec3(2, 3, 4)); }},
        {"translateBy", offset, [](Mat4& m) { m.translateBy(1, 2, 3); }},
        {"translateBy vec", offset, [](Mat4& m) { m.translateBy(Vec3(1, 2, 3)); }},
        {"rotateBy axis", axis, [](Mat4& m) { m.rotateBy(Vec3(1, 1, 0), 0.3f); }},
        {"rotateBy quat", fromQuat, [](Mat4& m) { m.rotateBy(Quat4(Vec3(0, 1, 1), 0.8f)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mat4 m = base;
        c.inPlace(m);
        expectNear(m, referenceProduct(base, c.right), 1e-4f);
    }

    Mat4 out;
    // These overloads write to a second matrix and leave base as it was, so it can serve as the
    // left operand for every check that follows.
    base.rotateByX(0.5f, out);
    Mat4 rx;
    Mat4::rotationX(0.5f, rx);
    expectNear(out, referenceProduct(base, rx), 1e-4f);
    base.rotateByZ(0.5f, out);
    Mat4 rz;
    Mat4::rotationZ(0.5f, rz);
    expectNear(out, referenceProduct(base, rz), 1e-4f);
    base.scaleBy(3.0f, out);
    Mat4 uniform;
    Mat4::scaling(3, 3, 3, uniform);
    expectNear(out, referenceProduct(base, uniform), 1e-4f);
    base.translateBy(Vec3(1, 2, 3), out);
    expectNear(out, referenceProduct(base, offset), 1e-4f);
    base.rotateBy(q, out);
    expectNear(out, referenceProduct(base, fromQuat), 1e-4f);
}

TEST(Mat4Inverse, InverseTimesMatrixIsIdentity) {
    for (const float seed : {0.3f, 1.1f, 2.5f}) {
        SCOPED_TRACE(seed);
        const Mat4 m = sample(seed);
        // A determinant near zero would magnify rounding errors in the inverse, so the sample is
        // checked first; otherwise a poor seed would look like a broken inverse.
        ASSERT_GT(std::fabs(m.determinant()), 1e-3f);
        Mat4 inverse = m;
        ASSERT_TRUE(inverse.invert());
        expectNear(referenceProduct(m, inverse), Mat4::identityMatrix, 1e-4f);
        // Tolerance 0: the copying form must give the same values as the in-place form.
        expectNear(m.invertedCopy(), inverse, 0);
    }
    // The elements above the diagonal are zero, so the determinant is the product of the diagonal,
    // 2 * 3 * 4 * 1 = 24, and the 1, 2, 3 in the last row do not contribute.
    EXPECT_FLOAT_EQ(Mat4(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1).determinant(), 24);
}

// A matrix with no inverse makes invert return false without writing anything, so the caller still
// has its input. invertedCopy has no such result to return and hands back a plain copy, which a
// caller cannot tell from success.
TEST(Mat4Inverse, SingularMatricesAreLeftUnchanged) {
    Mat4 zero;
    zero.makeZero();
    EXPECT_FALSE(zero.invert());
    for (const float e : zero.m) EXPECT_EQ(e, 0);

    Mat4 rankThree(1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 1, 0);  // two proportional rows
    const Mat4 before = rankThree;
    EXPECT_FALSE(rankThree.invert());
    EXPECT_EQ(std::memcmp(before.m, rankThree.m, sizeof(before.m)), 0);
    const Mat4 copy = before.invertedCopy();
    EXPECT_EQ(std::memcmp(before.m, copy.m, sizeof(before.m)), 0);
}

TEST(Mat4Projection, PerspectiveAndOrthographic) {
    Mat4 p;
    // Arguments are the vertical angle in degrees, the aspect ratio, near and far. Half of 90
    // degrees has tangent 1, so both scales are 1; the depth terms are -(3 + 1) / (3 - 1) = -2 and
    // -2 * 3 * 1 / (3 - 1) = -3.
    Mat4::perspective(90, 1, 1, 3, p);
    EXPECT_NEAR(p.m[0], 1, 1e-6f);
    EXPECT_NEAR(p.m[5], 1, 1e-6f);
    EXPECT_FLOAT_EQ(p.m[10], -2);
    // This element puts -z into w, which produces the division by distance.
    EXPECT_EQ(p.m[11], -1);
    EXPECT_FLOAT_EQ(p.m[14], -3);
    EXPECT_EQ(p.m[15], 0);

    // Half of these angles is 0, 90 or 180 degrees, where the tangent is zero or unbounded and no
    // projection exists. The output must keep its old bytes, so a caller has to start from a
    // usable matrix.
    for (const float degenerate : {0.0f, 180.0f, 360.0f}) {
        SCOPED_TRACE(degenerate);
        Mat4 untouched = sample(0.9f);
        const Mat4 before = untouched;
        Mat4::perspective(degenerate, 1.5f, 0.1f, 100, untouched);
        EXPECT_EQ(std::memcmp(before.m, untouched.m, sizeof(before.m)), 0);
    }

    Mat4 o;
    Mat4::orthographic(0, 4, 0, 2, -1, 1, o);
    Vec3 corner;
    // The view looks along -z, so the far plane at 1 lies at z = -1 and maps to depth 1. The x and
    // y values are the right and top edges, which map to 1 as well.
    o.transform(4, 2, -1, 1, corner);
    EXPECT_FLOAT_EQ(corner.x, 1);
    EXPECT_FLOAT_EQ(corner.y, 1);
    EXPECT_FLOAT_EQ(corner.z, 1);
    Mat4 flat;
    // Equal left and right edges divide by zero. Unlike perspective, this builder still writes the
    // result, so the caller receives an infinite scale.
    Mat4::orthographic(1, 1, 0, 2, -1, 1, flat);
    EXPECT_TRUE(std::isinf(flat.m[0]));
}

TEST(Mat4Projection, LookAtMapsTheEyeToTheOriginFacingMinusZ) {
    Mat4 view;
    Mat4::lookAt(1, 2, 5, 1, 2, 0, 0, 2, 0, view);
    Vec3 eye;
    view.transform(1, 2, 5, 1, eye);
    EXPECT_NEAR(eye.x, 0, 1e-6f);
    EXPECT_NEAR(eye.y, 0, 1e-6f);
    EXPECT_NEAR(eye.z, 0, 1e-6f);
    Vec3 target;
    view.transform(1, 2, 0, 1, target);
    // The target lies 5 units in front of the eye, and the camera looks along -z, so it ends up at
    // -5.
    EXPECT_NEAR(target.z, -5, 1e-5f);
    Vec3 back;
    view.backVector(back);
    EXPECT_EQ(back.x, view.m[8]);
}

// Built as translation * rotation * scale, the order that splitTransform takes apart: translation
// sits in the last column, and scale is the length of each of the first three columns.
TEST(Mat4Split, ScaleRotationAndTranslationRoundTrip) {
    const Quat4 rotation(Vec3(1, 2, 3), 0.7f);
    Mat4 m;
    Mat4::translation(4, 5, 6, m);
    m.rotateBy(rotation);
    m.scaleBy(2, 3, 4);
    Vec3 scale;
    Quat4 q;
    Vec3 translation;
    ASSERT_TRUE(m.splitTransform(&scale, &q, &translation));
    EXPECT_NEAR(scale.x, 2, 1e-5f);
    EXPECT_NEAR(scale.y, 3, 1e-5f);
    EXPECT_NEAR(scale.z, 4, 1e-5f);
    // A quaternion and its negative describe the same rotation, so the absolute dot product is
    // compared with 1 and not the components one by one.
    EXPECT_NEAR(std::fabs(q.x * rotation.x + q.y * rotation.y + q.z * rotation.z + q.w * rotation.w), 1, 1e-5f);
    EXPECT_EQ(translation.x, 4);
    EXPECT_EQ(translation.z, 6);

    Quat4 extracted;
    ASSERT_TRUE(m.extractRotation(extracted));
    EXPECT_EQ(extracted.w, q.w);
    Vec3 onlyScale;
    EXPECT_TRUE(m.extractScale(onlyScale));
    EXPECT_EQ(onlyScale.y, scale.y);
    Vec3 onlyTranslation;
    EXPECT_TRUE(m.extractTranslation(onlyTranslation));
    EXPECT_EQ(onlyTranslation.y, 5);
    // Each output pointer may be null, meaning that part is not wanted; with no outputs the call
    // still succeeds.
    EXPECT_TRUE(m.splitTransform(nullptr, nullptr, nullptr));
}

// The trace of a rotation is 1 + 2 * cos(angle), about 2.96 for the small angle and -1 for a half
// turn. In a half turn w is close to 0 and cannot serve as a divisor, so the largest diagonal
// element, the one of the turning axis, decides which component is computed first.
TEST(Mat4Split, EveryTraceBranchRecoversTheRotation) {
    const struct {
        const char* name;
        Vec3 axis;
        float angle;
    } cases[] = {
        {"small angle (trace branch)", {0, 0, 1}, 0.2f},
        {"half turn about x", {1, 0, 0}, pi},
        {"half turn about y", {0, 1, 0}, pi},
        {"half turn about z", {0, 0, 1}, pi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Quat4 expected(c.axis, c.angle);
        Mat4 m;
        Mat4::fromQuat(expected, m);
        Quat4 q;
        ASSERT_TRUE(m.extractRotation(q));
        const float dot = q.x * expected.x + q.y * expected.y + q.z * expected.z + q.w * expected.w;
        EXPECT_NEAR(std::fabs(dot), 1, 1e-5f);
    }
}

TEST(Mat4Split, ZeroAxisAndMirroredMatrices) {
    Mat4 flat;
    Mat4::scaling(1, 0, 1, flat);
    flat.m[12] = 7;
    Quat4 q(0.1f, 0.2f, 0.3f, 0.4f);
    Vec3 scale;
    Vec3 translation;
    // A column of length 0 cannot be normalised, so no rotation can be found and the call returns
    // false. Scale and translation are still written, and the call succeeds when the rotation is
    // not asked for.
    EXPECT_FALSE(flat.splitTransform(&scale, &q, &translation));
    EXPECT_EQ(q.x, 0.1f);  // rotation not written
    EXPECT_EQ(scale.y, 0);
    EXPECT_EQ(translation.x, 7);
    EXPECT_TRUE(flat.splitTransform(&scale, nullptr, &translation));

    Mat4 mirrored;
    Mat4::scaling(2, 3, -4, mirrored);
    ASSERT_TRUE(mirrored.splitTransform(&scale, &q, nullptr));
    // The determinant, 2 * 3 * -4, is negative, which no rotation can produce. The mirroring is
    // put into the z scale as a minus sign, and what remains is a proper rotation, here the
    // identity.
    EXPECT_FLOAT_EQ(scale.z, -4);
    EXPECT_TRUE(q.isIdentity());
}

// The axes are the columns, not the rows: right is (1, 4, 7), up is (2, 5, 8) and back is (3, 6,
// 9). Left, down and forward are the negated columns, so forward.z is -9.
TEST(Mat4Axes, DirectionVectors) {
    const Mat4 m(1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1);
    Vec3 v;
    m.rightVector(v);
    EXPECT_EQ(v.y, 4);
    m.leftVector(v);
    EXPECT_EQ(v.x, -1);
    m.upVector(v);
    EXPECT_EQ(v.z, 8);
    m.downVector(v);
    EXPECT_EQ(v.x, -2);
    m.forwardVector(v);
    EXPECT_EQ(v.z, -9);
}

} // namespace
