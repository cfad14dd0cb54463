/*
 * Holds a pose either as a Transform, whose parts are easy to edit, or as a Matrix, which can be
 * chained and applied to points. Transform::toMatrix goes one way and Transform::fromMatrix the
 * other, and the two must keep the same sign and angle conventions or a round trip changes the
 * pose. Methods change their own object in place or write into a caller's reference, and nothing
 * here allocates.
 */
#pragma once
// The plain value types of the runtime: a 2D affine matrix, a decomposed
// transform (position, rotation, skew, scale), a colour transform, a point and a
// rectangle. Angles are radians; +y points down, positive angles turn clockwise.
#include <cmath>

namespace dragonBones {

constexpr float Pi = 3.14159265358979323846f;
constexpr float PiD2 = Pi / 2.0f;
constexpr float PiQ = Pi / 4.0f;
constexpr float TwoPi = Pi * 2.0f;
constexpr float DegToRad = Pi / 180.0f;
constexpr float RadToDeg = 180.0f / Pi;

struct Point {
    float x = 0.0f;
    float y = 0.0f;
    void clear() { x = y = 0.0f; }
};

struct Rectangle {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    void clear() { x = y = width = height = 0.0f; }
};

struct Matrix {
    float a = 1.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 1.0f;
    float tx = 0.0f;
    float ty = 0.0f;

    void identity() {
        a = d = 1.0f;
        b = c = tx = ty = 0.0f;
    }
    // this = this followed by value (value · this).
    void concat(const Matrix& value) {
        // The old values are copied first because every later line still needs them. For the same
        // reason value must be a different object, or c would be computed from an a already
        // overwritten. Order matters: a move by 10 followed by a scale of 2 gives tx = 10 * 2 =
        // 20, while the reverse order gives 10.
        const float aA = a, bA = b, cA = c, dA = d, txA = tx, tyA = ty;
        a = aA * value.a + bA * value.c;
        b = aA * value.b + bA * value.d;
        c = cA * value.a + dA * value.c;
        d = cA * value.b + dA * value.d;
        tx = txA * value.a + tyA * value.c + value.tx;
        ty = txA * value.b + tyA * value.d + value.ty;
    }
    void invert() {
        const float det = a * d - b * c;
        // A matrix flattened to a line or point has no inverse. It becomes the identity, and the
        // caller gets no other sign of it.
        if (det == 0.0f || !std::isfinite(det)) {
            identity();
            return;
        }
        const float aA = a, bA = b, cA = c, dA = d, txA = tx, tyA = ty;
        a = dA / det;
        b = -bA / det;
        c = -cA / det;
        d = aA / det;
        // The translation is carried back through the inverted axes. With a = 2, d = 1 and tx =
        // 10, det is 2, so a becomes 0.5 and tx becomes -5; x = 3 maps to 16 and back to 3.
        tx = (cA * tyA - dA * txA) / det;
        ty = (bA * txA - aA * tyA) / det;
    }
    void transformPoint(float x, float y, Point& result, bool delta = false) const {
        result.x = a * x + c * y;
        result.y = b * x + d * y;
        // A delta is a direction or distance, so it is turned and scaled but not moved.
        if (!delta) {
            result.x += tx;
            result.y += ty;
        }
    }
};

struct Transform {
    float x = 0.0f;
    float y = 0.0f;
    float skew = 0.0f;
    float rotation = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;

    // Into (-pi, pi].
    static float normalizeRadian(float value) {
        // fmod keeps the sign of its first argument, hence the two cases below. 3pi/2 gives pi/2
        // and then -pi/2; -pi gives 0 and then pi.
        value = std::fmod(value + Pi, TwoPi);
        value += value > 0.0f ? -Pi : Pi;
        return value;
    }

    void identity() {
        x = y = skew = rotation = 0.0f;
        scaleX = scaleY = 1.0f;
    }
    // Combines part by part, with scales multiplied and angles left unnormalized. This is not the
    // same as Matrix::concat, since value's position is not rotated or scaled.
    void add(const Transform& value) {
        x += value.x;
        y += value.y;
        skew += value.skew;
        rotation += value.rotation;
        scaleX *= value.scaleX;
        scaleY *= value.scaleY;
    }
    // Undoes add() up to rounding; both scales of value must be non-zero.
    void minus(const Transform& value) {
        x -= value.x;
        y -= value.y;
        skew -= value.skew;
        rotation -= value.rotation;
        scaleX /= value.scaleX;
        scaleY /= value.scaleY;
    }
    // The matrix with a = scX cos(r), b = scX sin(r), c = -scY sin(r + skew), d = scY cos(r + skew).
    void toMatrix(Matrix& matrix) const {
        const float skX = rotation + skew;
        matrix.a = scaleX * std::cos(rotation);
        matrix.b = scaleX * std::sin(rotation);
        matrix.c = -scaleY * std::sin(skX);
        matrix.d = scaleY * std::cos(skX);
        matrix.tx = x;
        matrix.ty = y;
    }
    // Decomposes a matrix; a mirrored matrix (negative determinant) gets a negative scaleY.
    void fromMatrix(const Matrix& matrix) {
        x = matrix.tx;
        y = matrix.ty;
        // Rotation is the angle of the x axis and scaleX its length, so scaleX never comes out
        // negative.
        rotation = std::atan2(matrix.b, matrix.a);
        scaleX = std::sqrt(matrix.a * matrix.a + matrix.b * matrix.b);
        scaleY = std::sqrt(matrix.c * matrix.c + matrix.d * matrix.d);
        float skX = std::atan2(-matrix.c, matrix.d);
        if (matrix.a * matrix.d - matrix.b * matrix.c < 0.0f) {
            // The mirror is put on the y axis, whose angle then turns by half a circle. For a = 1,
            // d = -1 this gives scaleY = -1 and skew 0. A flip in x (a = -1, d = 1) comes back as
            // rotation pi with scaleY = -1.
            scaleY = -scaleY;
            skX = normalizeRadian(skX + Pi);
        }
        skew = normalizeRadian(skX - rotation);
    }
};

struct ColorTransform {
    float alphaMultiplier = 1.0f;
    float redMultiplier = 1.0f;
    float greenMultiplier = 1.0f;
    float blueMultiplier = 1.0f;
    int alphaOffset = 0;
    int redOffset = 0;
    int greenOffset = 0;
    int blueOffset = 0;

    void identity() { *this = ColorTransform(); }
    bool isIdentity() const {
        return alphaMultiplier == 1.0f && redMultiplier == 1.0f && greenMultiplier == 1.0f &&
               blueMultiplier == 1.0f && alphaOffset == 0 && redOffset == 0 && greenOffset == 0 &&
               blueOffset == 0;
    }
    bool operator==(const ColorTransform& o) const {
        // Exact comparison without tolerance, so a tiny difference in a multiplier counts as a
        // change.
        return alphaMultiplier == o.alphaMultiplier && redMultiplier == o.redMultiplier &&
               greenMultiplier == o.greenMultiplier && blueMultiplier == o.blueMultiplier &&
               alphaOffset == o.alphaOffset && redOffset == o.redOffset && greenOffset == o.greenOffset &&
               blueOffset == o.blueOffset;
    }
    bool operator!=(const ColorTransform& o) const { return !(*this == o); }
};

} // namespace dragonBones
