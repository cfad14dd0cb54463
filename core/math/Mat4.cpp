/*
 * Builds, combines, inverts and takes apart 4×4 transforms. Static builders fill an output matrix;
 * the rotateBy, scaleBy and translateBy families build such a matrix in a local and hand it to
 * product as the right-hand factor, and their in-place forms pass *this as the output. Arithmetic
 * goes through the kernels, which accept an output that is also an input. determinant and invert
 * share one set of 2×2 minors, and the extract methods are calls to splitTransform with null for
 * the parts not wanted.
 */
#include "core/math/Mat4.h"

#include <cmath>
#include <cstring>

#include "core/math/Mat4Kernels.h"
#include "core/math/MathUtil.h"
#include "core/math/Quat4.h"

namespace kestrel {

// The constexpr default constructor makes this constant-initialised, so static objects elsewhere
// can use it while they are being set up.
const Mat4 Mat4::identityMatrix{};

namespace {

// Writes the 3×3 rotation block; the other elements become those of the identity.
void writeRotation(float m0, float m1, float m2, float m4, float m5, float m6, float m8, float m9,
                   float m10, Mat4& out) {
    // The parameters come column by column, in storage order, but this constructor reads row by
    // row. Passing them straight through would transpose the block and so give the inverse
    // rotation.
    out = Mat4(m0, m4, m8, 0.0f, m1, m5, m9, 0.0f, m2, m6, m10, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}

float axisLength(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

} // namespace

Mat4::Mat4(const float* elements) { assign(elements); }

void Mat4::translation(const Vec3& offset, Mat4& out) { translation(offset.x, offset.y, offset.z, out); }

void Mat4::translation(float x, float y, float z, Mat4& out) {
    out = identityMatrix;
    out.m[12] = x;
    out.m[13] = y;
    out.m[14] = z;
}

void Mat4::scaling(const Vec3& factors, Mat4& out) { scaling(factors.x, factors.y, factors.z, out); }

void Mat4::scaling(float x, float y, float z, Mat4& out) {
    out = identityMatrix;
    out.m[0] = x;
    out.m[5] = y;
    out.m[10] = z;
}

void Mat4::rotationX(float angle, Mat4& out) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // A positive angle turns +y towards +z: at a quarter turn c = 0 and s = 1, so column 1 becomes
    // (0, 0, 1).
    writeRotation(1.0f, 0.0f, 0.0f, 0.0f, c, s, 0.0f, -s, c, out);
}

void Mat4::rotationY(float angle, Mat4& out) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Here +z turns towards +x, which puts the minus sign in column 0: at a quarter turn column 0
    // is (0, 0, -1) and column 2 is (1, 0, 0).
    writeRotation(c, 0.0f, -s, 0.0f, 1.0f, 0.0f, s, 0.0f, c, out);
}

void Mat4::rotationZ(float angle, Mat4& out) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    writeRotation(c, s, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 1.0f, out);
}

void Mat4::fromQuat(const Quat4& q, Mat4& out) {
    const float x2 = q.x + q.x;
    const float y2 = q.y + q.y;
    const float z2 = q.z + q.z;
    // Unit length is assumed. (0, 0, 0.7071, 0.7071) gives a first column of (0, 1, 0), a quarter
    // turn about z, but (0, 0, 1, 1) gives (-1, 2, 0), which stretches as well as turns.
    writeRotation(1.0f - q.y * y2 - q.z * z2, q.x * y2 + q.w * z2, q.x * z2 - q.w * y2,
                  q.x * y2 - q.w * z2, 1.0f - q.x * x2 - q.z * z2, q.y * z2 + q.w * x2,
                  q.x * z2 + q.w * y2, q.y * z2 - q.w * x2, 1.0f - q.x * x2 - q.y * y2, out);
}

void Mat4::fromAxisAngle(const Vec3& axis, float angle, Mat4& out) {
    float x = axis.x;
    float y = axis.y;
    float z = axis.z;
    const float squaredLength = x * x + y * y + z * z;
    if (squaredLength != 1.0f) {
        const float length = std::sqrt(squaredLength);
        // Too short an axis is left as given rather than divided by almost nothing; a zero axis
        // then leaves cos(angle) on the diagonal and no turn.
        if (length > unitFloor) {
            x /= length;
            y /= length;
            z /= length;
        }
    }
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    // Rodrigues' formula written out. For the axis (0, 0, 1) the first column is (c, s, 0) and m10
    // is c + t = 1, the same as rotationZ.
    writeRotation(c + t * x * x, t * x * y + s * z, t * x * z - s * y, t * x * y - s * z, c + t * y * y,
                  t * y * z + s * x, t * x * z + s * y, t * y * z - s * x, c + t * z * z, out);
}

void Mat4::lookAt(const Vec3& eye, const Vec3& target, const Vec3& up, Mat4& out) {
    const Vec3 upAxis = up.normalizedCopy();
    const Vec3 zAxis = Vec3(target, eye).normalizedCopy();
    Vec3 xAxis;
    // up need not be perpendicular to the view direction: this product gives the side axis, and
    // the second one a corrected up. It must not be parallel to zAxis, since the product would
    // then be zero.
    Vec3::crossProduct(upAxis, zAxis, xAxis);
    xAxis.normalizeInPlace();
    Vec3 yAxis;
    Vec3::crossProduct(zAxis, xAxis, yAxis);
    yAxis.normalizeInPlace();
    // The camera axes become rows because a view matrix is the inverse of the camera's pose. The
    // last column moves the eye to the origin: row 0 applied to it gives xAxis·eye - xAxis·eye =
    // 0.
    out = Mat4(xAxis.x, xAxis.y, xAxis.z, -xAxis.dot(eye), yAxis.x, yAxis.y, yAxis.z, -yAxis.dot(eye),
               zAxis.x, zAxis.y, zAxis.z, -zAxis.dot(eye), 0.0f, 0.0f, 0.0f, 1.0f);
}

void Mat4::lookAt(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ,
                  float upX, float upY, float upZ, Mat4& out) {
    lookAt({eyeX, eyeY, eyeZ}, {targetX, targetY, targetZ}, {upX, upY, upZ}, out);
}

// Maps the box to -1..1 on each axis, with z = -near going to -1 and z = -far to 1. For left 0 and
// right 800, m[0] = 0.0025 and m[12] = -1, so x = 800 lands on 1. Opposite bounds must differ, as
// their differences are divisors.
void Mat4::orthographic(float left, float right, float bottom, float top, float near, float far,
                        Mat4& out) {
    out.makeZero();
    out.m[0] = 2.0f / (right - left);
    out.m[5] = 2.0f / (top - bottom);
    out.m[10] = 2.0f / (near - far);
    out.m[12] = (left + right) / (left - right);
    out.m[13] = (bottom + top) / (bottom - top);
    out.m[14] = (near + far) / (near - far);
    out.m[15] = 1.0f;
}

void Mat4::perspective(float fieldOfViewDegrees, float aspect, float near, float far, Mat4& out) {
    const float inverseDepth = 1.0f / (far - near);
    const double theta = static_cast<double>(fieldOfViewDegrees * 0.017453292f * 0.5f);
    const float remainder = static_cast<float>(std::fmod(theta, 1.5707963705062866));
    // Half the view angle at a multiple of a quarter turn makes the tangent zero or unbounded. The
    // test has to come before makeZero for out to keep its old contents.
    if (std::fabs(remainder) < unitFloor) return;
    const float factor = static_cast<float>(1.0 / std::tan(theta));
    out.makeZero();
    out.m[0] = (1.0f / aspect) * factor;
    out.m[5] = factor;
    out.m[10] = -(near + far) * inverseDepth;
    // Puts -z into w, so the later division by w shrinks things with distance. With near 1 and far
    // 3, m[10] = -2 and m[14] = -3: z = -1 gives -1 / 1 = -1, and z = -3 gives 3 / 3 = 1.
    out.m[11] = -1.0f;
    out.m[14] = -2.0f * far * near * inverseDepth;
}

void Mat4::assign(const Mat4& other) { *this = other; }

// Needs sixteen readable floats in storage order, column by column, unlike the sixteen-value
// overload, which takes rows. memcpy also requires that they don't overlap m.
void Mat4::assign(const float* elements) { std::memcpy(m, elements, sizeof(m)); }

void Mat4::assign(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
                  float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44) {
    *this = Mat4(m11, m12, m13, m14, m21, m22, m23, m24, m31, m32, m33, m34, m41, m42, m43, m44);
}

void Mat4::makeIdentity() { *this = identityMatrix; }

void Mat4::makeZero() { std::memset(m, 0, sizeof(m)); }

// There is no tolerance either, so the rounding left by a rotation and its reverse can be enough
// for false.
bool Mat4::isIdentity() const { return std::memcmp(m, identityMatrix.m, sizeof(m)) == 0; }

void Mat4::add(const Mat4& other) { mat4KernelAdd(m, other.m, m); }

void Mat4::add(float scalar) { mat4KernelAddScalar(m, scalar, m); }

void Mat4::addScalarInto(float scalar, Mat4& out) const { mat4KernelAddScalar(m, scalar, out.m); }

void Mat4::sum(const Mat4& a, const Mat4& b, Mat4& out) { mat4KernelAdd(a.m, b.m, out.m); }

void Mat4::subtract(const Mat4& other) { mat4KernelSubtract(m, other.m, m); }

void Mat4::difference(const Mat4& a, const Mat4& b, Mat4& out) { mat4KernelSubtract(a.m, b.m, out.m); }

void Mat4::multiplyBy(const Mat4& other) { mat4KernelMultiply(m, other.m, m); }

void Mat4::multiplyBy(float scalar) { mat4KernelMultiplyScalar(m, scalar, m); }

void Mat4::multiplyScalarInto(float scalar, Mat4& out) const {
    mat4KernelMultiplyScalar(m, scalar, out.m);
}

void Mat4::product(const Mat4& a, const Mat4& b, Mat4& out) { mat4KernelMultiply(a.m, b.m, out.m); }

void Mat4::scalarProduct(const Mat4& matrix, float scalar, Mat4& out) {
    mat4KernelMultiplyScalar(matrix.m, scalar, out.m);
}

// Zeros change sign too: negating a matrix with -1 on the diagonal and +0 elsewhere gives -0
// elements, which isIdentity rejects.
void Mat4::negate() { mat4KernelNegate(m, m); }

Mat4 Mat4::negatedCopy() const {
    Mat4 copy = *this;
    copy.negate();
    return copy;
}

void Mat4::transposeInPlace() { mat4KernelTranspose(m, m); }

Mat4 Mat4::transposedCopy() const {
    Mat4 copy = *this;
    copy.transposeInPlace();
    return copy;
}

namespace {

// The 2×2 minors of the upper (columns 0, 1) and lower (columns 2, 3) halves
// from which both the determinant and the adjugate are built.
struct Minors {
    // Both sets run through the row pairs 01, 02, 03, 12, 13, 23, so a minor ai and its
    // counterpart b(5 - i) cover complementary rows.
    float a0, a1, a2, a3, a4, a5;
    float b0, b1, b2, b3, b4, b5;

    explicit Minors(const float* m)
        : a0(m[0] * m[5] - m[1] * m[4]),
          a1(m[0] * m[6] - m[2] * m[4]),
          a2(m[0] * m[7] - m[3] * m[4]),
          a3(m[1] * m[6] - m[2] * m[5]),
          a4(m[1] * m[7] - m[3] * m[5]),
          a5(m[2] * m[7] - m[3] * m[6]),
          b0(m[8] * m[13] - m[9] * m[12]),
          b1(m[8] * m[14] - m[10] * m[12]),
          b2(m[8] * m[15] - m[11] * m[12]),
          b3(m[9] * m[14] - m[10] * m[13]),
          b4(m[9] * m[15] - m[11] * m[13]),
          b5(m[10] * m[15] - m[11] * m[14]) {}

    // Laplace expansion over the first two columns: each a is multiplied by the b of the two
    // remaining rows. For scaling by 2, 3, 4 only a0 = 6 and b5 = 4 are non-zero, giving 24.
    float determinant() const { return a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0; }
};

} // namespace

float Mat4::determinant() const { return Minors(m).determinant(); }

bool Mat4::invert() {
    const Minors k(m);
    const float det = k.determinant();
    // Bounds the reciprocal below at about 5e36, which still fits a float. Small scales pass: a
    // uniform 0.001 has a determinant of 1e-9.
    if (std::fabs(det) <= zeroLengthFloor) return false;
    // Listed in storage order and completed before m is written, because the cofactors read the
    // original elements. For a pure translation by x = 5, b1 = -5 and element 12 becomes m[5] * b1
    // = -5.
    const float adjugate[16] = {
        m[5] * k.b5 - m[6] * k.b4 + m[7] * k.b3,    -m[1] * k.b5 + m[2] * k.b4 - m[3] * k.b3,
        m[13] * k.a5 - m[14] * k.a4 + m[15] * k.a3, -m[9] * k.a5 + m[10] * k.a4 - m[11] * k.a3,
        -m[4] * k.b5 + m[6] * k.b2 - m[7] * k.b1,   m[0] * k.b5 - m[2] * k.b2 + m[3] * k.b1,
        -m[12] * k.a5 + m[14] * k.a2 - m[15] * k.a1, m[8] * k.a5 - m[10] * k.a2 + m[11] * k.a1,
        m[4] * k.b4 - m[5] * k.b2 + m[7] * k.b0,    -m[0] * k.b4 + m[1] * k.b2 - m[3] * k.b0,
        m[12] * k.a4 - m[13] * k.a2 + m[15] * k.a0, -m[8] * k.a4 + m[9] * k.a2 - m[11] * k.a0,
        -m[4] * k.b3 + m[5] * k.b1 - m[6] * k.b0,   m[0] * k.b3 - m[1] * k.b1 + m[2] * k.b0,
        -m[12] * k.a3 + m[13] * k.a1 - m[14] * k.a0, m[8] * k.a3 - m[9] * k.a1 + m[10] * k.a0,
    };
    mat4KernelMultiplyScalar(adjugate, 1.0f / det, m);
    return true;
}

Mat4 Mat4::invertedCopy() const {
    Mat4 copy = *this;
    // The result is dropped, so a caller who must recognise a singular matrix has to use invert or
    // determinant instead.
    copy.invert();
    return copy;
}

// Passing *this as the output works because the rotation sits in its own local and the multiply
// kernel finishes reading before it writes. The other in-place forms below rely on the same thing.
void Mat4::rotateBy(const Quat4& q) { rotateBy(q, *this); }

void Mat4::rotateBy(const Quat4& q, Mat4& out) const {
    Mat4 rotation;
    fromQuat(q, rotation);
    product(*this, rotation, out);
}

void Mat4::rotateBy(const Vec3& axis, float angle) { rotateBy(axis, angle, *this); }

void Mat4::rotateBy(const Vec3& axis, float angle, Mat4& out) const {
    Mat4 rotation;
    fromAxisAngle(axis, angle, rotation);
    product(*this, rotation, out);
}

void Mat4::rotateByX(float angle) { rotateByX(angle, *this); }

void Mat4::rotateByX(float angle, Mat4& out) const {
    Mat4 rotation;
    rotationX(angle, rotation);
    product(*this, rotation, out);
}

void Mat4::rotateByY(float angle) { rotateByY(angle, *this); }

void Mat4::rotateByY(float angle, Mat4& out) const {
    Mat4 rotation;
    rotationY(angle, rotation);
    product(*this, rotation, out);
}

void Mat4::rotateByZ(float angle) { rotateByZ(angle, *this); }

void Mat4::rotateByZ(float angle, Mat4& out) const {
    Mat4 rotation;
    rotationZ(angle, rotation);
    product(*this, rotation, out);
}

void Mat4::scaleBy(float factor) { scaleBy(factor, factor, factor, *this); }

void Mat4::scaleBy(float factor, Mat4& out) const { scaleBy(factor, factor, factor, out); }

void Mat4::scaleBy(const Vec3& factors) { scaleBy(factors.x, factors.y, factors.z, *this); }

void Mat4::scaleBy(const Vec3& factors, Mat4& out) const { scaleBy(factors.x, factors.y, factors.z, out); }

void Mat4::scaleBy(float x, float y, float z) { scaleBy(x, y, z, *this); }

// Being on the right, the scale multiplies columns 0 to 2 and leaves the translation column alone:
// after a move by 5, scaling by 2 keeps m[12] = 5.
void Mat4::scaleBy(float x, float y, float z, Mat4& out) const {
    Mat4 scale;
    scaling(x, y, z, scale);
    product(*this, scale, out);
}

void Mat4::translateBy(const Vec3& offset) { translateBy(offset.x, offset.y, offset.z, *this); }

void Mat4::translateBy(const Vec3& offset, Mat4& out) const {
    translateBy(offset.x, offset.y, offset.z, out);
}

void Mat4::translateBy(float x, float y, float z) { translateBy(x, y, z, *this); }

// The offset is measured in the matrix's own axes: after scaling by 2, a move by x = 5 adds 10 to
// m[12].
void Mat4::translateBy(float x, float y, float z, Mat4& out) const {
    Mat4 offset;
    translation(x, y, z, offset);
    product(*this, offset, out);
}

// The fourth component is dropped and nothing is divided by it, so projecting a point takes
// transformVec4 and a division by the caller.
void Mat4::transform(float x, float y, float z, float w, Vec3& out) const {
    mat4KernelTransformXYZW(m, x, y, z, w, out);
}

void Mat4::transformDirection(const Vec3& v, Vec3& out) const { transform(v.x, v.y, v.z, 0.0f, out); }

// v can be both input and output since its components are passed on by value. Scale still applies,
// so a unit direction may not stay unit.
void Mat4::transformDirection(Vec3& v) const { transformDirection(v, v); }

void Mat4::transformVec4(const Vec4& v, Vec4& out) const { mat4KernelTransformVec4(m, v, out); }

void Mat4::transformVec4(Vec4& v) const { transformVec4(v, v); }

bool Mat4::splitTransform(Vec3* scale, Quat4* rotation, Vec3* translation) const {
    // Written before any check, so it is filled in even when the method later returns false.
    if (translation != nullptr) *translation = {m[12], m[13], m[14]};
    if (scale == nullptr && rotation == nullptr) return true;

    float sx = axisLength(m[0], m[1], m[2]);
    float sy = axisLength(m[4], m[5], m[6]);
    float sz = axisLength(m[8], m[9], m[10]);
    // Column lengths can't show mirroring, so a negative determinant is charged to z. Scaling by
    // (-2, 3, 4) comes back as (2, 3, -4) with a half turn about y, quaternion (0, 1, 0, 0), which
    // together make the same matrix.
    if (determinant() < 0.0f) sz = -sz;
    if (scale != nullptr) *scale = {sx, sy, sz};
    if (rotation == nullptr) return true;
    // Must precede the divisions below. A requested scale has already been stored by now, zero
    // lengths included.
    if (sx < zeroLengthFloor || sy < zeroLengthFloor || std::fabs(sz) < zeroLengthFloor) return false;

    const Vec3 xAxis(m[0] / sx, m[1] / sx, m[2] / sx);
    const Vec3 yAxis(m[4] / sy, m[5] / sy, m[6] / sy);
    const Vec3 zAxis(m[8] / sz, m[9] / sz, m[10] / sz);
    // For a rotation this sum equals 4w². The identity gives 4, so s = 0.25 and w = 0.25 / s = 1.
    const float trace = xAxis.x + yAxis.y + zAxis.z + 1.0f;
    Quat4& q = *rotation;
    if (trace > unitFloor) {
        const float s = 0.5f / std::sqrt(trace);
        q = {(yAxis.z - zAxis.y) * s, (zAxis.x - xAxis.z) * s, (xAxis.y - yAxis.x) * s, 0.25f / s};
    } else if (xAxis.x > yAxis.y && xAxis.x > zAxis.z) {
        // Reached when w is close to 0, near a half turn, where dividing by it would magnify
        // rounding. The largest diagonal element picks the component to divide by instead; here
        // the root is 2|x|.
        const float s = 0.5f / std::sqrt(1.0f + xAxis.x - yAxis.y - zAxis.z);
        q = {0.25f / s, (yAxis.x + xAxis.y) * s, (zAxis.x + xAxis.z) * s, (yAxis.z - zAxis.y) * s};
    } else if (yAxis.y > zAxis.z) {
        const float s = 0.5f / std::sqrt(1.0f + yAxis.y - xAxis.x - zAxis.z);
        q = {(yAxis.x + xAxis.y) * s, 0.25f / s, (zAxis.y + yAxis.z) * s, (zAxis.x - xAxis.z) * s};
    } else {
        const float s = 0.5f / std::sqrt(1.0f + zAxis.z - xAxis.x - yAxis.y);
        q = {(zAxis.x + xAxis.z) * s, (zAxis.y + yAxis.z) * s, 0.25f / s, (xAxis.y - yAxis.x) * s};
    }
    return true;
}

bool Mat4::extractRotation(Quat4& out) const { return splitTransform(nullptr, &out, nullptr); }

// Returns true even for axes of zero length, because the length check is reached only when a
// rotation is requested.
bool Mat4::extractScale(Vec3& out) const { return splitTransform(&out, nullptr, nullptr); }

bool Mat4::extractTranslation(Vec3& out) const { return splitTransform(nullptr, nullptr, &out); }

// This and the five methods below read matrix columns without normalising, so the vectors carry
// the scale. In a lookAt result the camera axes are rows, so invert it before asking for them.
void Mat4::rightVector(Vec3& out) const { out = {m[0], m[1], m[2]}; }

void Mat4::leftVector(Vec3& out) const { out = {-m[0], -m[1], -m[2]}; }

void Mat4::upVector(Vec3& out) const { out = {m[4], m[5], m[6]}; }

void Mat4::downVector(Vec3& out) const { out = {-m[4], -m[5], -m[6]}; }

void Mat4::backVector(Vec3& out) const { out = {m[8], m[9], m[10]}; }

void Mat4::forwardVector(Vec3& out) const { out = {-m[8], -m[9], -m[10]}; }

} // namespace kestrel
