#pragma once
// Hit testing against a skeleton's bounding-box attachments: update collects one
// world-space polygon per visible bounding box and, when asked, their common
// axis-aligned box; the queries test points and segments against them.
#include "spine-runtime/Extension.h"
#include "spine-runtime/Vector.h"

namespace spine {

class BoundingBoxAttachment;
class Skeleton;

class Polygon : public SpineObject {
public:
    Vector<float> _vertices;  // x, y pairs
    int _count = 0;           // floats in use
};

class SkeletonBounds : public SpineObject {
public:
    SkeletonBounds() = default;
    ~SkeletonBounds() override;
    SkeletonBounds(const SkeletonBounds&) = delete;
    SkeletonBounds& operator=(const SkeletonBounds&) = delete;

    void update(Skeleton& skeleton, bool updateAabb);

    bool aabbcontainsPoint(float x, float y) const;
    bool aabbintersectsSegment(float x1, float y1, float x2, float y2) const;
    bool aabbIntersectsSkeleton(const SkeletonBounds& other) const;

    // Null polygons contain and cross nothing.
    bool containsPoint(Polygon* polygon, float x, float y) const;
    // The first bounding box containing the point, or null.
    BoundingBoxAttachment* containsPoint(float x, float y);
    bool intersectsSegment(Polygon* polygon, float x1, float y1, float x2, float y2) const;
    BoundingBoxAttachment* intersectsSegment(float x1, float y1, float x2, float y2);

    Polygon* getPolygon(BoundingBoxAttachment* attachment);
    BoundingBoxAttachment* getBoundingBox(Polygon* polygon);
    Vector<Polygon*>& getPolygons() { return polygons; }
    Vector<BoundingBoxAttachment*>& getBoundingBoxes() { return boundingBoxes; }

    float getMinX() const { return minX; }
    float getMinY() const { return minY; }
    float getMaxX() const { return maxX; }
    float getMaxY() const { return maxY; }
    float getWidth() const { return maxX - minX; }
    float getHeight() const { return maxY - minY; }

private:
    Vector<Polygon*> pool;
    Vector<Polygon*> polygons;
    Vector<BoundingBoxAttachment*> boundingBoxes;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
};

} // namespace spine
