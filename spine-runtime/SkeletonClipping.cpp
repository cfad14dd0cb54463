/*
 * Cuts triangles down to the area of a clipping attachment's polygon, which need not be convex.
 * clipStart computes the polygon's corners, makes them counter-clockwise, splits them into
 * triangles and merges these into convex parts. clipTriangles then cuts each triangle against the
 * parts and fills the clipped vertices, UVs and indices, which clipEnd empties again. One clip is
 * active at a time, marked by clipAttachment, and the parts' corner indices outlive clipEnd so
 * that a later clipStart can reuse them.
 */
#include "spine-runtime/SkeletonClipping.h"

#include <cmath>
#include <cstdint>

#include "spine-runtime/OtherAttachments.h"
#include "spine-runtime/Slot.h"
#include "spine-runtime/SlotData.h"

namespace spine {

namespace {

// Twice the signed area of the triangle a, b, c: positive when c lies left of the line from a to
// b. For (0, 0), (1, 0), (0, 1) it is 1.
float cross(float ax, float ay, float bx, float by, float cx, float cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Positive for counter-clockwise corners, negative for clockwise ones; clipStart uses the sign to
// decide whether to reverse the order.
float signedArea(const Vector<float>& polygon) {
    float area = 0;
    const size_t n = polygon.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++)
        area += polygon[j * 2] * polygon[i * 2 + 1] - polygon[i * 2] * polygon[j * 2 + 1];
    return area / 2;
}

// Expects counter-clockwise corners and fails on the first right turn. Flat corners pass, so parts
// may keep points in the middle of a straight side.
bool convex(const Vector<float>& polygon, const Vector<int>& indices) {
    const size_t n = indices.size();
    for (size_t i = 0; i < n; ++i) {
        const size_t a = static_cast<size_t>(indices[i]) * 2, b = static_cast<size_t>(indices[(i + 1) % n]) * 2,
                     c = static_cast<size_t>(indices[(i + 2) % n]) * 2;
        if (cross(polygon[a], polygon[a + 1], polygon[b], polygon[b + 1], polygon[c], polygon[c + 1]) < 0) return false;
    }
    return true;
}

} // namespace

// Ear clipping: cuts off one corner at a time until three are left. The polygon must be
// counter-clockwise, since a corner counts as convex only when it turns left. The result holds
// corner indices, three per triangle, also counter-clockwise.
void SkeletonClipping::triangulate(const Vector<float>& polygon, Vector<int>& triangles) {
    triangles.clear();
    const size_t n = polygon.size() / 2;
    if (n < 3) return;
    auto x = [&](int i) { return polygon[static_cast<size_t>(i) * 2]; };
    auto y = [&](int i) { return polygon[static_cast<size_t>(i) * 2 + 1]; };
    // The remaining corners as a ring; only reflex corners can lie inside an
    // ear, so an ear is checked against those alone.
    Vector<int> previous(n), next(n);
    Vector<char> reflex(n);
    for (size_t i = 0; i < n; ++i) {
        // Adding n first keeps the unsigned subtraction from wrapping at corner 0.
        previous[i] = static_cast<int>((i + n - 1) % n);
        next[i] = static_cast<int>((i + 1) % n);
    }
    auto turn = [&](int b) {
        const int a = previous[static_cast<size_t>(b)], c = next[static_cast<size_t>(b)];
        return cross(x(a), y(a), x(b), y(b), x(c), y(c));
    };
    // Flat corners are marked as reflex too, so they are never taken as ears but can still block
    // one.
    for (size_t i = 0; i < n; ++i) reflex[i] = turn(static_cast<int>(i)) <= 0;
    auto isEar = [&](int b) {
        if (reflex[static_cast<size_t>(b)]) return false;
        const int a = previous[static_cast<size_t>(b)], c = next[static_cast<size_t>(b)];
        // Starting after c and stopping at a visits every remaining corner except the ear's own
        // three.
        for (int p = next[static_cast<size_t>(c)]; p != a; p = next[static_cast<size_t>(p)]) {
            if (!reflex[static_cast<size_t>(p)]) continue;
            // A corner on the triangle's border blocks the ear as well as one inside it.
            if (cross(x(a), y(a), x(b), y(b), x(p), y(p)) >= 0 && cross(x(b), y(b), x(c), y(c), x(p), y(p)) >= 0 &&
                cross(x(c), y(c), x(a), y(a), x(p), y(p)) >= 0)
                return false;
        }
        return true;
    };
    auto cut = [&](int b) {
        const int a = previous[static_cast<size_t>(b)], c = next[static_cast<size_t>(b)];
        // A flat or reflex corner is taken out of the ring without adding a triangle.
        if (turn(b) > 0) {
            triangles.push_back(a);
            triangles.push_back(b);
            triangles.push_back(c);
        }
        // The links must change before the flags, because turn reads the neighbours through them.
        // Only a and c got a new neighbour, so no other flag can change.
        next[static_cast<size_t>(a)] = c;
        previous[static_cast<size_t>(c)] = a;
        reflex[static_cast<size_t>(a)] = turn(a) <= 0;
        reflex[static_cast<size_t>(c)] = turn(c) <= 0;
        return a;
    };
    size_t remaining = n;
    int corner = 0;
    // Every round removes exactly one corner, even when no ear is found, so the loop ends for any
    // input.
    while (remaining > 3) {
        // Walk on from the last cut: the ears found there stay ears.
        int ear = -1;
        int candidate = corner;
        for (size_t tried = 0; tried < remaining; ++tried, candidate = next[static_cast<size_t>(candidate)])
            if (isEar(candidate)) {
                ear = candidate;
                break;
            }
        if (ear == -1) {
            // No clean ear (flat or self-touching corners): drop a flat corner,
            // else cut the first convex one.
            candidate = corner;
            for (size_t tried = 0; tried < remaining && ear == -1; ++tried, candidate = next[static_cast<size_t>(candidate)])
                if (turn(candidate) == 0) ear = candidate;
            for (size_t tried = 0; tried < remaining && ear == -1; ++tried, candidate = next[static_cast<size_t>(candidate)])
                if (turn(candidate) > 0) ear = candidate;
            // Neither a flat nor a convex corner is left, so one is dropped without a triangle to
            // keep the loop moving.
            if (ear == -1) ear = corner;
        }
        corner = cut(ear);
        --remaining;
    }
    const int a = previous[static_cast<size_t>(corner)], c = next[static_cast<size_t>(corner)];
    if (cross(x(a), y(a), x(corner), y(corner), x(c), y(c)) > 0) {
        triangles.push_back(a);
        triangles.push_back(corner);
        triangles.push_back(c);
    }
}

void SkeletonClipping::decompose(const Vector<float>& polygon, const Vector<int>& triangles,
                                 Vector<Vector<float>>& result) {
    Vector<Vector<int>> groups;
    convexGroups(polygon, triangles, groups);
    result.clear();
    for (const Vector<int>& group : groups) {
        Vector<float> part;
        pointsOf(polygon, group, part);
        result.push_back(std::move(part));
    }
}

// Greedy merge: each triangle joins the first group that shares an edge with it and stays convex,
// or else starts a group of its own. The result depends on the order of the triangles, and
// finished groups are not merged with each other.
void SkeletonClipping::convexGroups(const Vector<float>& polygon, const Vector<int>& triangles,
                                    Vector<Vector<int>>& groups) {
    groups.clear();
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const int corners[3] = {triangles[t], triangles[t + 1], triangles[t + 2]};
        bool merged = false;
        for (Vector<int>& group : groups) {
            const size_t n = group.size();
            for (size_t i = 0; i < n && !merged; ++i) {
                // A shared edge runs the other way in the triangle.
                const int from = group[i], to = group[(i + 1) % n];
                for (int k = 0; k < 3; ++k) {
                    if (corners[k] != to || corners[(k + 1) % 3] != from) continue;
                    Vector<int> candidate(group);
                    // The triangle's third corner goes between the two ends of the shared edge.
                    // Group {0, 1, 2} and triangle {0, 2, 3} share the edge from 2 to 0, so 3 is
                    // inserted after 2, giving {0, 1, 2, 3}.
                    candidate.insert(candidate.begin() + static_cast<std::ptrdiff_t>(i + 1), corners[(k + 2) % 3]);
                    if (convex(polygon, candidate)) {
                        group.swap(candidate);
                        merged = true;
                    }
                    break;
                }
            }
            if (merged) break;
        }
        if (!merged) groups.push_back({corners[0], corners[1], corners[2]});
    }
}

void SkeletonClipping::pointsOf(const Vector<float>& polygon, const Vector<int>& group, Vector<float>& part) {
    part.clear();
    for (int index : group) {
        part.push_back(polygon[static_cast<size_t>(index) * 2]);
        part.push_back(polygon[static_cast<size_t>(index) * 2 + 1]);
    }
}

// Returns the number of convex parts, or 0 when this clip was not started. A call made while
// another clip is active is ignored and leaves that one running.
size_t SkeletonClipping::clipStart(Slot& slot, ClippingAttachment* clip) {
    if (clipAttachment != nullptr || clip == nullptr) return 0;
    const size_t length = clip->getUsableWorldVerticesLength();
    if (length < 6) return 0;
    clippingPolygon.assign(length, 0.0f);
    clip->computeWorldVertices(slot, 0, length, clippingPolygon.data(), 0, 2);
    // Checked before the area, because a NaN area would pass the test against zero.
    for (float value : clippingPolygon)
        if (!std::isfinite(value)) return 0;
    const float area = signedArea(clippingPolygon);
    if (area == 0) return 0;
    const bool flipped = area < 0;
    if (flipped) {
        // Make it counter-clockwise.
        const size_t n = length / 2;
        // Swaps whole points from both ends inwards, keeping each x with its y; with four corners
        // 0 trades with 3 and 1 with 2.
        for (size_t i = 0; i < n / 2; ++i) {
            std::swap(clippingPolygon[i * 2], clippingPolygon[(n - 1 - i) * 2]);
            std::swap(clippingPolygon[i * 2 + 1], clippingPolygon[(n - 1 - i) * 2 + 1]);
        }
    }
    // The convex parts of the last polygon are kept as corner indices: while
    // the same attachment keeps its vertices and winding and its parts stay
    // convex (bones only moved it), they are not worked out again.
    bool reuse = clip == partsFor && length == partsLength && flipped == partsFlipped && !partGroups.empty() &&
                 partsSource == clip->getVertices();
    // The saved indices are tested against the new positions, since a deformed outline can make an
    // old part concave.
    for (size_t g = 0; reuse && g < partGroups.size(); ++g) reuse = convex(clippingPolygon, partGroups[g]);
    if (!reuse) {
        triangulate(clippingPolygon, triangleScratch);
        convexGroups(clippingPolygon, triangleScratch, partGroups);
        partsFor = clip;
        partsLength = length;
        partsFlipped = flipped;
        partsSource = clip->getVertices();
        ++triangulations;
    }
    parts.resize(partGroups.size());
    // Coordinates are copied afresh even when the groups are reused, as the corners may have
    // moved.
    for (size_t g = 0; g < partGroups.size(); ++g) pointsOf(clippingPolygon, partGroups[g], parts[g]);
    if (parts.empty()) return 0;
    // Set last, so that an early return above leaves clipping off.
    clipAttachment = clip;
    return parts.size();
}

// Ends the clip only at the attachment's end slot, so it can be called for every slot drawn.
void SkeletonClipping::clipEnd(Slot& slot) {
    if (clipAttachment != nullptr && clipAttachment->getEndSlot() == &slot.getData()) clipEnd();
}

// partGroups and the fields that describe them are kept on purpose for the reuse test in
// clipStart.
void SkeletonClipping::clipEnd() {
    if (clipAttachment == nullptr) return;
    clipAttachment = nullptr;
    parts.clear();
    clippedVertices.clear();
    clippedUVs.clear();
    clippedTriangles.clear();
}

void SkeletonClipping::clipTriangles(Vector<float>& vertices, Vector<unsigned short>& triangles, Vector<float>& uvs,
                                     size_t stride) {
    clipTriangles(vertices.data(), triangles.data(), triangles.size(), uvs.data(), stride);
}

// stride is the number of floats from one vertex to the next, for both positions and UVs: with a
// stride of 8, index 3 starts at float 24. The output is packed as plain pairs whatever the
// stride, and each call replaces the last result.
void SkeletonClipping::clipTriangles(const float* vertices, const unsigned short* triangles, size_t trianglesLength,
                                     const float* uvs, size_t stride) {
    // Emptied before the test for an active clip, so a call without one leaves no old triangles
    // behind.
    clippedVertices.clear();
    clippedUVs.clear();
    clippedTriangles.clear();
    if (clipAttachment == nullptr) return;
    for (size_t t = 0; t + 2 < trianglesLength; t += 3) {
        const size_t i1 = triangles[t] * stride, i2 = triangles[t + 1] * stride, i3 = triangles[t + 2] * stride;
        const float x1 = vertices[i1], y1 = vertices[i1 + 1], x2 = vertices[i2], y2 = vertices[i2 + 1];
        const float x3 = vertices[i3], y3 = vertices[i3 + 1];
        const float u1 = uvs[i1], v1 = uvs[i1 + 1], u2 = uvs[i2], v2 = uvs[i2 + 1], u3 = uvs[i3], v3 = uvs[i3 + 1];
        // Twice the triangle's signed area, which divides the corner weights below.
        const float denominator = (y2 - y3) * (x1 - x3) + (x3 - x2) * (y1 - y3);
        if (denominator == 0 || !std::isfinite(denominator)) continue;  // no area to draw
        for (const Vector<float>& part : parts) {
            // Sutherland-Hodgman against each edge of the convex part.
            subject.assign({x1, y1, x2, y2, x3, y3});
            bool inside = true;
            const size_t edges = part.size() / 2;
            for (size_t e = 0; e < edges && !subject.empty(); ++e) {
                const float ex = part[e * 2], ey = part[e * 2 + 1];
                const float fx = part[((e + 1) % edges) * 2], fy = part[((e + 1) % edges) * 2 + 1];
                output.clear();
                const size_t count = subject.size() / 2;
                for (size_t i = 0; i < count; ++i) {
                    const size_t previous = (i + count - 1) % count;
                    const float px = subject[previous * 2], py = subject[previous * 2 + 1];
                    const float cx = subject[i * 2], cy = subject[i * 2 + 1];
                    const float sideP = cross(ex, ey, fx, fy, px, py), sideC = cross(ex, ey, fx, fy, cx, cy);
                    if (sideC < 0) inside = false;
                    // The ends lie on different sides, so sideP - sideC cannot be zero. With 3 and
                    // -1, s is 0.75. The crossing point is stored before the current corner to
                    // keep the outline in order.
                    if ((sideP >= 0) != (sideC >= 0)) {
                        const float s = sideP / (sideP - sideC);
                        output.push_back(px + (cx - px) * s);
                        output.push_back(py + (cy - py) * s);
                    }
                    if (sideC >= 0) {
                        output.push_back(cx);
                        output.push_back(cy);
                    }
                }
                subject.swap(output);
            }
            const size_t count = subject.size() / 2;
            if (count < 3) continue;
            const size_t base = clippedVertices.size() / 2;
            // Stops the whole call; the pieces already written stay usable.
            if (base + count > UINT16_MAX) return;  // no more 16-bit indices
            for (size_t i = 0; i < count; ++i) {
                const float x = subject[i * 2], y = subject[i * 2 + 1];
                // a, b and c weigh the triangle's three corners and add up to 1, so the UVs at a
                // cut point are blended from the original ones. At the first corner a is 1 and the
                // others are 0.
                const float a = ((y2 - y3) * (x - x3) + (x3 - x2) * (y - y3)) / denominator;
                const float b = ((y3 - y1) * (x - x3) + (x1 - x3) * (y - y3)) / denominator;
                const float c = 1 - a - b;
                clippedVertices.push_back(x);
                clippedVertices.push_back(y);
                clippedUVs.push_back(u1 * a + u2 * b + u3 * c);
                clippedUVs.push_back(v1 * a + v2 * b + v3 * c);
            }
            // A convex piece can be drawn as a fan around its first point: five points give three
            // triangles.
            for (size_t i = 1; i + 1 < count; ++i) {
                clippedTriangles.push_back(static_cast<unsigned short>(base));
                clippedTriangles.push_back(static_cast<unsigned short>(base + i));
                clippedTriangles.push_back(static_cast<unsigned short>(base + i + 1));
            }
            if (inside) break;  // wholly inside this part, so outside every other
        }
    }
}

} // namespace spine
