#pragma once
// Two-component float vector with the engine's line and segment tests.

namespace kestrel {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vec2() = default;
    constexpr Vec2(float x, float y) : x(x), y(y) {}

    static const Vec2 zeroVector;

    static void sum(const Vec2& a, const Vec2& b, Vec2& out);
    static void difference(const Vec2& a, const Vec2& b, Vec2& out);
    static float dotProduct(const Vec2& a, const Vec2& b);

    float length() const;
    float distanceTo(const Vec2& other) const;
    bool isZero() const;
    // Both components differ by strictly less than the float epsilon.
    bool nearlyEquals(const Vec2& other) const;
    // Both components of other lie within tolerance of this, bounds included.
    bool equalsWithin(const Vec2& other, float tolerance) const;

    void clampTo(const Vec2& min, const Vec2& max);
    static void clampInto(const Vec2& v, const Vec2& min, const Vec2& max, Vec2& out);
    void normalizeInPlace();
    Vec2 normalizedCopy() const;

    // Unsigned angle in radians, 0 to pi.
    static float angleBetween(const Vec2& a, const Vec2& b);
    // Signed angle from this to other in radians; tiny results snap to 0.
    float signedAngleTo(const Vec2& other) const;
    static Vec2 fromAngle(float radians);
    // Rotates in place; a pivot of exactly (0, 0) rotates about the origin.
    void rotateAround(const Vec2& pivot, float radians);
    Vec2 rotatedAround(const Vec2& pivot, float radians) const;
    void assign(const Vec2& other);

    // Lines through A, B and through C, D.
    static float segmentCross(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D);
    // True when the lines cross; S and T (when given) locate the crossing as
    // A + S·(B - A) and C + T·(D - C). Outputs are untouched on false.
    static bool linesIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D,
                               float* S = nullptr, float* T = nullptr);
    // Collinear lines.
    static bool linesOverlap(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D);
    // Parallel lines that are not collinear.
    static bool linesParallel(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D);
    static bool segmentsIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D);
    // Collinear segments sharing a stretch; start and end (both or neither)
    // receive the shared stretch.
    static bool segmentsOverlap(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D,
                                Vec2* start = nullptr, Vec2* end = nullptr);
    // One-axis overlap of the ranges [a, b] and [c, d] in either order.
    static bool rangesOverlap(float a, float b, float c, float d, float* start = nullptr,
                              float* end = nullptr);
    // The crossing point, or zeroVector when the lines do not cross.
    static Vec2 lineIntersectionPoint(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D);
};

} // namespace kestrel
