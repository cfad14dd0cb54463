#pragma once
// 4×4 float transform stored column-major: element i is column i / 4, row
// i % 4, and the translation sits at elements 12, 13, 14. Products compose on
// the right (this = this · X, so X acts on vectors first); angles in radians.
#include "core/math/Vec3.h"
#include "core/math/Vec4.h"

namespace kestrel {

struct Quat4;

struct Mat4 {
    float m[16];

    constexpr Mat4() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}
    explicit Mat4(const float* elements);
    // Sixteen values row by row: mRC goes to element (C - 1)·4 + (R - 1).
    constexpr Mat4(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
                   float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44)
        : m{m11, m21, m31, m41, m12, m22, m32, m42, m13, m23, m33, m43, m14, m24, m34, m44} {}
    Mat4(const Mat4&) = default;
    Mat4& operator=(const Mat4&) = default;

    static const Mat4 identityMatrix;

    // Builders.
    static void translation(const Vec3& offset, Mat4& out);
    static void translation(float x, float y, float z, Mat4& out);
    static void scaling(const Vec3& factors, Mat4& out);
    static void scaling(float x, float y, float z, Mat4& out);
    static void rotationX(float angle, Mat4& out);
    static void rotationY(float angle, Mat4& out);
    static void rotationZ(float angle, Mat4& out);
    // The quaternion is used as given (not normalised).
    static void fromQuat(const Quat4& q, Mat4& out);
    static void fromAxisAngle(const Vec3& axis, float angle, Mat4& out);
    static void lookAt(const Vec3& eye, const Vec3& target, const Vec3& up, Mat4& out);
    static void lookAt(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ,
                       float upX, float upY, float upZ, Mat4& out);
    static void orthographic(float left, float right, float bottom, float top, float near, float far,
                             Mat4& out);
    // Field of view in degrees. A view angle that is a multiple of 180 degrees
    // has no projection: out is left untouched.
    static void perspective(float fieldOfViewDegrees, float aspect, float near, float far, Mat4& out);

    void assign(const Mat4& other);
    void assign(const float* elements);
    void assign(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
                float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44);
    void makeIdentity();
    void makeZero();
    // Byte-wise: an element of -0 makes it differ.
    bool isIdentity() const;

    void add(const Mat4& other);
    void add(float scalar);
    void addScalarInto(float scalar, Mat4& out) const;
    static void sum(const Mat4& a, const Mat4& b, Mat4& out);
    void subtract(const Mat4& other);
    static void difference(const Mat4& a, const Mat4& b, Mat4& out);
    void multiplyBy(const Mat4& other);
    void multiplyBy(float scalar);
    void multiplyScalarInto(float scalar, Mat4& out) const;
    static void product(const Mat4& a, const Mat4& b, Mat4& out);
    static void scalarProduct(const Mat4& m, float scalar, Mat4& out);
    void negate();
    Mat4 negatedCopy() const;
    void transposeInPlace();
    Mat4 transposedCopy() const;

    // False, and the matrix unchanged, when it is singular.
    bool invert();
    // A singular matrix's copy comes back unchanged.
    Mat4 invertedCopy() const;
    float determinant() const;

    void rotateBy(const Quat4& q);
    void rotateBy(const Quat4& q, Mat4& out) const;
    void rotateBy(const Vec3& axis, float angle);
    void rotateBy(const Vec3& axis, float angle, Mat4& out) const;
    void rotateByX(float angle);
    void rotateByX(float angle, Mat4& out) const;
    void rotateByY(float angle);
    void rotateByY(float angle, Mat4& out) const;
    void rotateByZ(float angle);
    void rotateByZ(float angle, Mat4& out) const;
    void scaleBy(float factor);
    void scaleBy(float factor, Mat4& out) const;
    void scaleBy(const Vec3& factors);
    void scaleBy(const Vec3& factors, Mat4& out) const;
    void scaleBy(float x, float y, float z);
    void scaleBy(float x, float y, float z, Mat4& out) const;
    void translateBy(const Vec3& offset);
    void translateBy(const Vec3& offset, Mat4& out) const;
    void translateBy(float x, float y, float z);
    void translateBy(float x, float y, float z, Mat4& out) const;

    void transform(float x, float y, float z, float w, Vec3& out) const;
    // The transform with w = 0: translation is ignored.
    void transformDirection(const Vec3& v, Vec3& out) const;
    void transformDirection(Vec3& v) const;
    void transformVec4(const Vec4& v, Vec4& out) const;
    void transformVec4(Vec4& v) const;

    // Splits into scale, rotation and translation; every output is optional.
    // False, with rotation unwritten, when a rotation is asked for and an axis
    // has no length.
    bool splitTransform(Vec3* scale, Quat4* rotation, Vec3* translation) const;
    bool extractRotation(Quat4& out) const;
    bool extractScale(Vec3& out) const;
    bool extractTranslation(Vec3& out) const;

    void rightVector(Vec3& out) const;
    void leftVector(Vec3& out) const;
    void upVector(Vec3& out) const;
    void downVector(Vec3& out) const;
    void backVector(Vec3& out) const;
    void forwardVector(Vec3& out) const;
};

} // namespace kestrel
