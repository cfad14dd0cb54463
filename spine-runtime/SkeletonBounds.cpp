/*
 * Turns the bounding-box attachments found on a skeleton's active bones into polygons and tests
 * points, segments and another skeleton's box against them. The queries read only what the last
 * update stored, so update has to run again after the pose changes, and with updateAabb set before
 * the aabb tests are of use. The lists polygons and boundingBoxes run in parallel, which is how a
 * hit on a polygon is turned back into its attachment.
 */
#include "spine-runtime/SkeletonBounds.h"

#include <algorithm>
#include <cfloat>

#include "spine-runtime/Bone.h"
#include "spine-runtime/OtherAttachments.h"
#include "spine-runtime/Skeleton.h"
#include "spine-runtime/Slot.h"

namespace spine {

SkeletonBounds::~SkeletonBounds() {
    for (Polygon* polygon : pool) delete polygon;
    for (Polygon* polygon : polygons) delete polygon;
}

void SkeletonBounds::update(Skeleton& skeleton, bool updateAabb) {
    // Old polygons return to the pool before the list is cleared, so a steady number of boxes
    // needs no new Polygon. A Polygon pointer kept from before this call may therefore describe
    // another box afterwards.
    pool.insert(pool.end(), polygons.begin(), polygons.end());
    polygons.clear();
    boundingBoxes.clear();
    for (Slot* slot : skeleton.getSlots()) {
        if (!slot->getBone().isActive()) continue;
        // The cast also gives null for a slot without an attachment, so one test skips both cases.
        auto* box = dynamic_cast<BoundingBoxAttachment*>(slot->getAttachment());
        if (box == nullptr) continue;
        Polygon* polygon;
        if (!pool.empty()) {
            polygon = pool.back();
            pool.pop_back();
        } else {
            polygon = new Polygon();
        }
        const size_t count = box->getUsableWorldVerticesLength();
        polygon->_vertices.assign(count, 0.0f);
        polygon->_count = static_cast<int>(count);
        box->computeWorldVertices(*slot, 0, count, polygon->_vertices.data(), 0, 2);
        polygons.push_back(polygon);
        boundingBoxes.push_back(box);
    }
    // Without the box the bounds drop to zero instead of keeping those of an earlier pose.
    if (!updateAabb) {
        minX = minY = maxX = maxY = 0;
        return;
    }
    minX = minY = FLT_MAX;
    maxX = maxY = -FLT_MAX;
    for (Polygon* polygon : polygons) {
        for (int i = 0; i + 1 < polygon->_count; i += 2) {
            minX = std::min(minX, polygon->_vertices[static_cast<size_t>(i)]);
            minY = std::min(minY, polygon->_vertices[static_cast<size_t>(i) + 1]);
            maxX = std::max(maxX, polygon->_vertices[static_cast<size_t>(i)]);
            maxY = std::max(maxY, polygon->_vertices[static_cast<size_t>(i) + 1]);
        }
    }
    // No vertex was seen, so the inverted start values are replaced by an empty box at the origin.
    if (minX == FLT_MAX) minX = minY = maxX = maxY = 0;
}

bool SkeletonBounds::aabbcontainsPoint(float x, float y) const {
    return x >= minX && x <= maxX && y >= minY && y <= maxY;
}

bool SkeletonBounds::aabbintersectsSegment(float x1, float y1, float x2, float y2) const {
    // A segment that only touches a side from outside counts as a miss.
    if ((x1 <= minX && x2 <= minX) || (y1 <= minY && y2 <= minY) || (x1 >= maxX && x2 >= maxX) ||
        (y1 >= maxY && y2 >= maxY))
        return false;
    // The segment's line against the box's edges.
    const float m = (y2 - y1) / (x2 - x1);
    // Testing the whole line is enough, since a segment that stops short of the box was rejected
    // above. For a box from 0 to 10 and a segment from (-2, 1) to (2, 5), m is 1 and y at minX is
    // 3, a hit.
    float y = m * (minX - x1) + y1;
    if (y > minY && y < maxY) return true;
    y = m * (maxX - x1) + y1;
    if (y > minY && y < maxY) return true;
    float x = (minY - y1) / m + x1;
    if (x > minX && x < maxX) return true;
    x = (maxY - y1) / m + x1;
    return x > minX && x < maxX;
}

bool SkeletonBounds::aabbIntersectsSkeleton(const SkeletonBounds& other) const {
    return minX < other.maxX && maxX > other.minX && minY < other.maxY && maxY > other.minY;
}

bool SkeletonBounds::containsPoint(Polygon* polygon, float x, float y) const {
    if (polygon == nullptr) return false;
    const Vector<float>& v = polygon->_vertices;
    const int count = polygon->_count;
    bool inside = false;
    // Each edge crossed to the left of the point flips the answer; j starts at the last vertex to
    // close the outline.
    for (int i = 0, j = count - 2; i + 1 < count; j = i, i += 2) {
        const float yi = v[static_cast<size_t>(i) + 1], yj = v[static_cast<size_t>(j) + 1];
        // One end is tested strictly and the other not, so a vertex level with the point counts
        // once. Horizontal edges never pass, which keeps yj - yi from being zero below.
        if ((yi < y && yj >= y) || (yj < y && yi >= y)) {
            const float xi = v[static_cast<size_t>(i)], xj = v[static_cast<size_t>(j)];
            if (xi + (y - yi) / (yj - yi) * (xj - xi) < x) inside = !inside;
        }
    }
    return inside;
}

BoundingBoxAttachment* SkeletonBounds::containsPoint(float x, float y) {
    for (size_t i = 0; i < polygons.size(); ++i)
        if (containsPoint(polygons[i], x, y)) return boundingBoxes[i];
    return nullptr;
}

// Only crossings with the outline count, so a segment lying wholly inside the polygon gives false.
bool SkeletonBounds::intersectsSegment(Polygon* polygon, float x1, float y1, float x2, float y2) const {
    if (polygon == nullptr || polygon->_count < 4) return false;
    const Vector<float>& v = polygon->_vertices;
    const int count = polygon->_count;
    const float width12 = x1 - x2, height12 = y1 - y2;
    const float det1 = x1 * y2 - y1 * x2;
    float x3 = v[static_cast<size_t>(count) - 2], y3 = v[static_cast<size_t>(count) - 1];
    for (int i = 0; i + 1 < count; i += 2) {
        const float x4 = v[static_cast<size_t>(i)], y4 = v[static_cast<size_t>(i) + 1];
        const float det2 = x3 * y4 - y3 * x4;
        const float width34 = x3 - x4, height34 = y3 - y4;
        const float det3 = width12 * height34 - height12 * width34;
        // Zero means the edge and the segment are parallel, with no single crossing point.
        if (det3 != 0) {
            const float x = (det1 * width34 - width12 * det2) / det3;
            const float y = (det1 * height34 - height12 * det2) / det3;
            if (((x >= x3 && x <= x4) || (x >= x4 && x <= x3)) && ((x >= x1 && x <= x2) || (x >= x2 && x <= x1)) &&
                ((y >= y3 && y <= y4) || (y >= y4 && y <= y3)) && ((y >= y1 && y <= y2) || (y >= y2 && y <= y1)))
                return true;
        }
        x3 = x4;
        y3 = y4;
    }
    return false;
}

BoundingBoxAttachment* SkeletonBounds::intersectsSegment(float x1, float y1, float x2, float y2) {
    for (size_t i = 0; i < polygons.size(); ++i)
        if (intersectsSegment(polygons[i], x1, y1, x2, y2)) return boundingBoxes[i];
    return nullptr;
}

Polygon* SkeletonBounds::getPolygon(BoundingBoxAttachment* attachment) {
    for (size_t i = 0; i < boundingBoxes.size(); ++i)
        if (boundingBoxes[i] == attachment) return polygons[i];
    return nullptr;
}

BoundingBoxAttachment* SkeletonBounds::getBoundingBox(Polygon* polygon) {
    for (size_t i = 0; i < polygons.size(); ++i)
        if (polygons[i] == polygon) return boundingBoxes[i];
    return nullptr;
}

} // namespace spine
