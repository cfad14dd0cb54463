/*
 * Answers hit tests for three shapes: whether a point is inside, and where a segment meets the
 * outline. Each segment test collects crossings, drops near-equal ones and hands them, with the
 * inside state of both ends, to one shared step that sorts them and picks the result code. The
 * static functions take explicit geometry; the member versions pass in the box's own.
 */
#include "dragonbones-runtime/model/BoundingBoxData.h"

#include <algorithm>
#include <cmath>

namespace dragonBones {

namespace {

struct Crossing {
    // Fraction of the way from A (0) to B (1), used both for ordering and for spotting duplicates.
    float t;
    float x;
    float y;
    float normal;
};

// Turns the sorted crossings and the inside tests of both ends into the result code.
int finishSegmentTest(std::vector<Crossing>& crossings, bool insideA, bool insideB, Point* pointA, Point* pointB,
                      Point* normals) {
    // A concave polygon may give more than two crossings; after sorting, only the outermost two
    // are reported.
    std::sort(crossings.begin(), crossings.end(), [](const Crossing& l, const Crossing& r) { return l.t < r.t; });
    if (crossings.empty()) return insideA && insideB ? -1 : 0;
    const Crossing& first = crossings.front();
    const Crossing& last = crossings.back();
    // The points are written before the code is chosen, so a lone touch with both ends outside
    // fills them and still returns 0.
    if (pointA) {
        pointA->x = first.x;
        pointA->y = first.y;
    }
    if (pointB) {
        pointB->x = last.x;
        pointB->y = last.y;
    }
    if (normals) {
        normals->x = first.normal;
        normals->y = last.normal;
    }
    if (!insideA && insideB) return 1;
    if (insideA && !insideB) return 2;
    if (!insideA && !insideB) return crossings.size() >= 2 ? 3 : 0;
    return -1;
}

// Crossing of segment A-B with the edge P-Q, if any.
bool segmentCrossing(float xA, float yA, float xB, float yB, float xP, float yP, float xQ, float yQ, Crossing& out) {
    const float rX = xB - xA, rY = yB - yA;
    const float sX = xQ - xP, sY = yQ - yP;
    const float denominator = rX * sY - rY * sX;
    // Parallel lines count as no crossing even when they overlap; a segment along a rectangle's
    // side is caught at the corners by the adjoining sides.
    if (denominator == 0.0f) return false;
    const float t = ((xP - xA) * sY - (yP - yA) * sX) / denominator;
    const float u = ((xP - xA) * rY - (yP - yA) * rX) / denominator;
    // Both ranges include their ends, so a hit on a corner matches two edges and the callers must
    // drop one.
    if (t < 0.0f || t > 1.0f || u < 0.0f || u > 1.0f) return false;
    out.t = t;
    out.x = xA + t * rX;
    out.y = yA + t * rY;
    // This is the edge direction turned by a quarter: an edge towards +x gives pi/2, so the side
    // it faces depends on the vertex order.
    out.normal = std::atan2(sX, -sY);
    return true;
}

// Counts the edges that a ray from the point towards +x passes; odd means inside. For the square
// (0,0), (10,0), (10,10), (0,10) and the point (5,5), only the edge at x = 10 flips the flag.
bool insidePolygon(const std::vector<float>& vertices, float pX, float pY) {
    bool inside = false;
    const size_t count = vertices.size() / 2;
    for (size_t i = 0, j = count - 1; i < count; j = i++) {
        const float xI = vertices[i * 2], yI = vertices[i * 2 + 1];
        const float xJ = vertices[j * 2], yJ = vertices[j * 2 + 1];
        // The same strict test on both ends counts a shared vertex once and skips horizontal
        // edges, so yJ - yI is not zero in the division.
        if ((yI > pY) != (yJ > pY) && pX < (xJ - xI) * (pY - yI) / (yJ - yI) + xI) inside = !inside;
    }
    return count >= 3 && inside;
}

} // namespace

int RectangleBoundingBoxData::rectangleIntersectsSegment(float xA, float yA, float xB, float yB, float xMin, float yMin,
                                                         float xMax, float yMax, Point* pointA, Point* pointB,
                                                         Point* normals) {
    auto inside = [&](float x, float y) { return x >= xMin && x <= xMax && y >= yMin && y <= yMax; };
    const float corners[5][2] = {{xMin, yMin}, {xMax, yMin}, {xMax, yMax}, {xMin, yMax}, {xMin, yMin}};
    const float edgeNormals[4] = {-PiD2, 0.0f, PiD2, Pi};
    std::vector<Crossing> crossings;
    for (int i = 0; i < 4; ++i) {
        Crossing crossing{};
        if (segmentCrossing(xA, yA, xB, yB, corners[i][0], corners[i][1], corners[i + 1][0], corners[i + 1][1],
                            crossing)) {
            // For this corner order the computed normal would point inwards, so the outward angle
            // replaces it.
            crossing.normal = edgeNormals[i];
            // Counting a corner hit twice would turn a mere touch into code 3.
            const bool duplicate = std::any_of(crossings.begin(), crossings.end(), [&](const Crossing& c) {
                return std::fabs(c.t - crossing.t) < 1e-6f;
            });
            if (!duplicate) crossings.push_back(crossing);
        }
    }
    return finishSegmentTest(crossings, inside(xA, yA), inside(xB, yB), pointA, pointB, normals);
}

bool RectangleBoundingBoxData::containsPoint(float pX, float pY) {
    const float halfWidth = width * 0.5f, halfHeight = height * 0.5f;
    return pX >= -halfWidth && pX <= halfWidth && pY >= -halfHeight && pY <= halfHeight;
}

int RectangleBoundingBoxData::intersectsSegment(float xA, float yA, float xB, float yB, Point* pointA, Point* pointB,
                                                Point* normals) {
    const float halfWidth = width * 0.5f, halfHeight = height * 0.5f;
    return rectangleIntersectsSegment(xA, yA, xB, yB, -halfWidth, -halfHeight, halfWidth, halfHeight, pointA, pointB,
                                      normals);
}

int EllipseBoundingBoxData::ellipseIntersectsSegment(float xA, float yA, float xB, float yB, float xC, float yC,
                                                     float widthH, float heightH, Point* pointA, Point* pointB,
                                                     Point* normals) {
    if (widthH <= 0.0f || heightH <= 0.0f) return 0;
    // Scale to the unit circle and solve |A + t (B - A)|^2 = 1.
    const float aX = (xA - xC) / widthH, aY = (yA - yC) / heightH;
    const float bX = (xB - xC) / widthH, bY = (yB - yC) / heightH;
    const float dX = bX - aX, dY = bY - aY;
    const float qa = dX * dX + dY * dY;
    const float qb = 2.0f * (aX * dX + aY * dY);
    const float qc = aX * aX + aY * aY - 1.0f;
    std::vector<Crossing> crossings;
    // A segment of zero length has no direction to solve for; the inside tests alone then decide
    // between -1 and 0.
    if (qa > 0.0f) {
        const float discriminant = qb * qb - 4.0f * qa * qc;
        if (discriminant >= 0.0f) {
            const float root = std::sqrt(discriminant);
            // With half sizes 2 and 1 around the origin, A (-4,0) and B (4,0) give qa 16, qb -16
            // and qc 3, so t is 0.25 and 0.75, the points are x = -2 and 2, and the code is 3.
            for (const float t : {(-qb - root) / (2.0f * qa), (-qb + root) / (2.0f * qa)}) {
                if (t < 0.0f || t > 1.0f) continue;
                if (!crossings.empty() && std::fabs(crossings.back().t - t) < 1e-6f) continue;
                // Scaling keeps t unchanged, so the point comes straight from the unscaled
                // segment; the normal follows the ellipse's gradient, not the line from the
                // centre.
                const float x = xA + t * (xB - xA), y = yA + t * (yB - yA);
                crossings.push_back({t, x, y,
                                     std::atan2((y - yC) / (heightH * heightH), (x - xC) / (widthH * widthH))});
            }
        }
    }
    return finishSegmentTest(crossings, qc <= 0.0f, bX * bX + bY * bY <= 1.0f, pointA, pointB, normals);
}

bool EllipseBoundingBoxData::containsPoint(float pX, float pY) {
    const float widthH = width * 0.5f, heightH = height * 0.5f;
    if (widthH <= 0.0f || heightH <= 0.0f) return false;
    const float x = pX / widthH, y = pY / heightH;
    return x * x + y * y <= 1.0f;
}

int EllipseBoundingBoxData::intersectsSegment(float xA, float yA, float xB, float yB, Point* pointA, Point* pointB,
                                              Point* normals) {
    return ellipseIntersectsSegment(xA, yA, xB, yB, 0.0f, 0.0f, width * 0.5f, height * 0.5f, pointA, pointB, normals);
}

int PolygonBoundingBoxData::polygonIntersectsSegment(float xA, float yA, float xB, float yB,
                                                     const std::vector<float>& vertices, Point* pointA,
                                                     Point* pointB, Point* normals) {
    const size_t count = vertices.size() / 2;
    if (count < 2) return 0;
    std::vector<Crossing> crossings;
    for (size_t i = 0; i < count; ++i) {
        // The modulo closes the outline by joining the last vertex to the first.
        const size_t j = (i + 1) % count;
        Crossing crossing{};
        if (segmentCrossing(xA, yA, xB, yB, vertices[i * 2], vertices[i * 2 + 1], vertices[j * 2],
                            vertices[j * 2 + 1], crossing)) {
            const bool duplicate = std::any_of(crossings.begin(), crossings.end(), [&](const Crossing& c) {
                return std::fabs(c.t - crossing.t) < 1e-6f;
            });
            if (!duplicate) crossings.push_back(crossing);
        }
    }
    return finishSegmentTest(crossings, insidePolygon(vertices, xA, yA), insidePolygon(vertices, xB, yB), pointA,
                             pointB, normals);
}

bool PolygonBoundingBoxData::containsPoint(float pX, float pY) {
    // Cheap rejection by the stored bounds, which must therefore match the vertices; the segment
    // test does not use them.
    if (pX < x || pX > x + width || pY < y || pY > y + height) return false;
    return insidePolygon(vertices, pX, pY);
}

int PolygonBoundingBoxData::intersectsSegment(float xA, float yA, float xB, float yB, Point* pointA, Point* pointB,
                                              Point* normals) {
    return polygonIntersectsSegment(xA, yA, xB, yB, vertices, pointA, pointB, normals);
}

} // namespace dragonBones
