/*
 * Implements plane vector arithmetic, angles, rotation and the tests between lines and segments.
 * The line tests share one step, lineTerms, which solves A + s(B - A) = C + t(D - C) as two
 * numerators over a common denominator. Crossing, collinear and parallel tests each read those
 * terms differently, and the segment tests add range checks on top. In-place operations mostly
 * delegate to the versions that return or write a separate result.
 */
#include "core/math/Vec2.h"

#include <algorithm>
#include <cmath>

#include "core/math/MathUtil.h"

namespace kestrel {

const Vec2 Vec2::zeroVector{0.0f, 0.0f};

namespace {

bool samePoint(const Vec2& a, const Vec2& b) { return a.x == b.x && a.y == b.y; }

// The pieces shared by the line tests; valid only when neither line is a point.
struct LineTerms {
    // Cross product of the two directions; zero means that they are parallel.
    float denominator;
    float sNumerator;
    float tNumerator;
};

// Returns false and leaves terms unset when either line is given by two identical points, so
// callers must check the result before reading them.
bool lineTerms(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D, LineTerms& terms) {
    if (samePoint(A, B) || samePoint(C, D)) return false;
    // For A (0, 0), B (2, 2), C (0, 2), D (2, 0) the denominator is -8 and both numerators are -4,
    // so s = t = 0.5 and the crossing is (1, 1).
    terms.denominator = (B.x - A.x) * (D.y - C.y) - (B.y - A.y) * (D.x - C.x);
    terms.sNumerator = (A.y - C.y) * (D.x - C.x) - (A.x - C.x) * (D.y - C.y);
    terms.tNumerator = (A.y - C.y) * (B.x - A.x) - (A.x - C.x) * (B.y - A.y);
    return true;
}

} // namespace

void Vec2::sum(const Vec2& a, const Vec2& b, Vec2& out) { out = {a.x + b.x, a.y + b.y}; }

void Vec2::difference(const Vec2& a, const Vec2& b, Vec2& out) { out = {a.x - b.x, a.y - b.y}; }

float Vec2::dotProduct(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }

float Vec2::length() const { return std::sqrt(x * x + y * y); }

float Vec2::distanceTo(const Vec2& other) const {
    const float dx = other.x - x;
    const float dy = other.y - y;
    return std::sqrt(dx * dx + dy * dy);
}

bool Vec2::isZero() const { return x == 0.0f && y == 0.0f; }

bool Vec2::nearlyEquals(const Vec2& other) const {
    return std::fabs(x - other.x) < floatEpsilon && std::fabs(y - other.y) < floatEpsilon;
}

bool Vec2::equalsWithin(const Vec2& other, float tolerance) const {
    return other.x >= x - tolerance && other.x <= x + tolerance && other.y >= y - tolerance &&
           other.y <= y + tolerance;
}

void Vec2::clampTo(const Vec2& min, const Vec2& max) { clampInto(*this, min, max, *this); }

void Vec2::clampInto(const Vec2& v, const Vec2& min, const Vec2& max, Vec2& out) {
    // Both components are computed before out is written, so out may be v, as clampTo relies on.
    out = {clampComponent(v.x, min.x, max.x), clampComponent(v.y, min.y, max.y)};
}

void Vec2::normalizeInPlace() {
    // The scale is fixed from the squared length before either component changes.
    const float scale = normalizationScale(x * x + y * y, zeroLengthFloor);
    x *= scale;
    y *= scale;
}

Vec2 Vec2::normalizedCopy() const {
    Vec2 copy = *this;
    copy.normalizeInPlace();
    return copy;
}

float Vec2::angleBetween(const Vec2& a, const Vec2& b) {
    // Cross and dot product both grow with the two lengths, so the inputs need no normalising. The
    // absolute value drops the turning direction.
    return std::atan2(std::fabs(a.x * b.y - a.y * b.x) + angleOffset, dotProduct(a, b));
}

float Vec2::signedAngleTo(const Vec2& other) const {
    const Vec2 a = normalizedCopy();
    const Vec2 b = other.normalizedCopy();
    // The sign follows the cross product: from (1, 0) to (0, 1) gives +pi/2, and the reverse gives
    // -pi/2.
    const float angle = std::atan2(a.x * b.y - a.y * b.x, dotProduct(a, b));
    return std::fabs(angle) < floatEpsilon ? 0.0f : angle;
}

Vec2 Vec2::fromAngle(float radians) { return {std::cos(radians), std::sin(radians)}; }

void Vec2::rotateAround(const Vec2& pivot, float radians) {
    if (pivot.isZero()) {
        // The assignment below builds the whole new vector first, so the new y still uses the old
        // x.
        const float c = std::cos(radians);
        const float s = std::sin(radians);
        *this = {x * c - y * s, y * c + x * s};
    } else {
        *this = rotatedAround(pivot, radians);
    }
}

Vec2 Vec2::rotatedAround(const Vec2& pivot, float radians) const {
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    // Shifts the pivot to the origin, rotates, then shifts back. Turning (2, 1) by pi/2 about (1,
    // 1) gives the offset (1, 0), which becomes (0, 1), and so the result (1, 2).
    const float dx = x - pivot.x;
    const float dy = y - pivot.y;
    return {dx * c - dy * s + pivot.x, dy * c + dx * s + pivot.y};
}

void Vec2::assign(const Vec2& other) { *this = other; }

// Same value as the denominator in lineTerms, but without the identical-point check, so it is also
// zero when a line is a point.
float Vec2::segmentCross(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D) {
    return (D.y - C.y) * (B.x - A.x) - (B.y - A.y) * (D.x - C.x);
}

bool Vec2::linesIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D, float* S,
                          float* T) {
    LineTerms terms;
    // The comparison with zero is exact, so nearly parallel lines still cross, perhaps very far
    // away.
    if (!lineTerms(A, B, C, D, terms) || terms.denominator == 0.0f) return false;
    if (S != nullptr) *S = terms.sNumerator / terms.denominator;
    if (T != nullptr) *T = terms.tNumerator / terms.denominator;
    return true;
}

bool Vec2::linesOverlap(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D) {
    LineTerms terms;
    if (!lineTerms(A, B, C, D, terms) || terms.denominator != 0.0f) return false;
    // With parallel lines, a zero numerator means that the offset from C to A runs along them too,
    // so they coincide. One zero is enough, which tolerates rounding in the other.
    return terms.sNumerator == 0.0f || terms.tNumerator == 0.0f;
}

bool Vec2::linesParallel(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D) {
    LineTerms terms;
    if (!lineTerms(A, B, C, D, terms) || terms.denominator != 0.0f) return false;
    // Exact complement of the test in linesOverlap, so parallel lines satisfy one or the other.
    return terms.sNumerator != 0.0f && terms.tNumerator != 0.0f;
}

// Touching end points count, since 0 and 1 are allowed. Collinear segments return false even where
// they share points; segmentsOverlap handles those.
bool Vec2::segmentsIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D) {
    float s = 0.0f;
    float t = 0.0f;
    return linesIntersect(A, B, C, D, &s, &t) && s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f;
}

bool Vec2::rangesOverlap(float a, float b, float c, float d, float* start, float* end) {
    const float abMin = std::min(a, b);
    const float abMax = std::max(a, b);
    const float cdMin = std::min(c, d);
    const float cdMax = std::max(c, d);
    // Strict comparisons, so ranges that share just one end value still overlap.
    if (abMax < cdMin || cdMax < abMin) return false;
    float s;
    float e;
    // Picks the shared part by which end of ab lies inside cd. For [0, 5] and [3, 8] the second
    // case gives 3 to 5; for [0, 10] and [3, 5] the last gives all of cd.
    if (abMin >= cdMin && abMin <= cdMax) {
        s = abMin;
        e = std::min(cdMax, abMax);
    } else if (abMax >= cdMin && abMax <= cdMax) {
        s = cdMin;
        e = abMax;
    } else {
        s = cdMin;
        e = cdMax;
    }
    if (start != nullptr) *start = s;
    if (end != nullptr) *end = e;
    return true;
}

bool Vec2::segmentsOverlap(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D, Vec2* start,
                           Vec2* end) {
    // Collinearity must be settled first: overlapping ranges on both axes do not by themselves
    // prove that the segments meet.
    if (!linesOverlap(A, B, C, D)) return false;
    const bool write = start != nullptr && end != nullptr;
    return rangesOverlap(A.x, B.x, C.x, D.x, write ? &start->x : nullptr, write ? &end->x : nullptr) &&
           rangesOverlap(A.y, B.y, C.y, D.y, write ? &start->y : nullptr, write ? &end->y : nullptr);
}

Vec2 Vec2::lineIntersectionPoint(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D) {
    float s = 0.0f;
    // The same value also results from a genuine crossing at the origin; use linesIntersect where
    // the difference matters.
    if (!linesIntersect(A, B, C, D, &s, nullptr)) return zeroVector;
    return {A.x + s * (B.x - A.x), A.y + s * (B.y - A.y)};
}

} // namespace kestrel
