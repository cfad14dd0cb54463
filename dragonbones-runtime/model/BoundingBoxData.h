#pragma once
// Bounding boxes that skins attach to slots for hit tests: rectangles and
// ellipses centred on the display origin, and polygons. The segment tests return
// 0 for no intersection, 1 when only the end point is inside, 2 when only the
// start point is inside, 3 for two crossings with both end points outside, and -1
// when both end points are inside. The crossing nearest the start goes to
// intersectionPointA, the one nearest the end to intersectionPointB (the same
// point for one crossing); their normal angles (radians) to normalRadians.x, .y.
#include <vector>

#include "dragonbones-runtime/core/BaseObject.h"
#include "dragonbones-runtime/core/DragonBonesEnums.h"
#include "dragonbones-runtime/geom/Geometry.h"

namespace dragonBones {

class WeightData;

class BoundingBoxData : public BaseObject {
public:
    BoundingBoxType type = BoundingBoxType::Rectangle;
    unsigned color = 0;
    float width = 0.0f;
    float height = 0.0f;

    virtual bool containsPoint(float pX, float pY) = 0;
    virtual int intersectsSegment(float xA, float yA, float xB, float yB, Point* intersectionPointA = nullptr,
                                  Point* intersectionPointB = nullptr, Point* normalRadians = nullptr) = 0;

    int getType() const { return static_cast<int>(type); }
    void setType(int value) { type = static_cast<BoundingBoxType>(value); }

protected:
    void _onClear() override {
        color = 0;
        width = 0.0f;
        height = 0.0f;
    }
};

class RectangleBoundingBoxData : public BoundingBoxData {
    DRAGONBONES_TYPE_INDEX(RectangleBoundingBoxData)
public:
    RectangleBoundingBoxData() { _onClear(); }
    ~RectangleBoundingBoxData() override = default;

    static int rectangleIntersectsSegment(float xA, float yA, float xB, float yB, float xMin, float yMin, float xMax,
                                          float yMax, Point* intersectionPointA = nullptr,
                                          Point* intersectionPointB = nullptr, Point* normalRadians = nullptr);
    bool containsPoint(float pX, float pY) override;
    int intersectsSegment(float xA, float yA, float xB, float yB, Point* intersectionPointA = nullptr,
                          Point* intersectionPointB = nullptr, Point* normalRadians = nullptr) override;

protected:
    void _onClear() override {
        BoundingBoxData::_onClear();
        type = BoundingBoxType::Rectangle;
    }
};

class EllipseBoundingBoxData : public BoundingBoxData {
    DRAGONBONES_TYPE_INDEX(EllipseBoundingBoxData)
public:
    EllipseBoundingBoxData() { _onClear(); }
    ~EllipseBoundingBoxData() override = default;

    static int ellipseIntersectsSegment(float xA, float yA, float xB, float yB, float xC, float yC, float widthH,
                                        float heightH, Point* intersectionPointA = nullptr,
                                        Point* intersectionPointB = nullptr, Point* normalRadians = nullptr);
    bool containsPoint(float pX, float pY) override;
    int intersectsSegment(float xA, float yA, float xB, float yB, Point* intersectionPointA = nullptr,
                          Point* intersectionPointB = nullptr, Point* normalRadians = nullptr) override;

protected:
    void _onClear() override {
        BoundingBoxData::_onClear();
        type = BoundingBoxType::Ellipse;
    }
};

class PolygonBoundingBoxData : public BoundingBoxData {
    DRAGONBONES_TYPE_INDEX(PolygonBoundingBoxData)
public:
    // Bounds of the vertices.
    float x = 0.0f;
    float y = 0.0f;
    std::vector<float> vertices;  // x, y pairs, display-local
    WeightData* weight = nullptr;  // not used by polygons of 5.x data

    PolygonBoundingBoxData() { _onClear(); }
    ~PolygonBoundingBoxData() override = default;

    static int polygonIntersectsSegment(float xA, float yA, float xB, float yB, const std::vector<float>& vertices,
                                        Point* intersectionPointA = nullptr, Point* intersectionPointB = nullptr,
                                        Point* normalRadians = nullptr);
    bool containsPoint(float pX, float pY) override;
    int intersectsSegment(float xA, float yA, float xB, float yB, Point* intersectionPointA = nullptr,
                          Point* intersectionPointB = nullptr, Point* normalRadians = nullptr) override;
    std::vector<float>* getVertices() { return &vertices; }

protected:
    void _onClear() override {
        BoundingBoxData::_onClear();
        type = BoundingBoxType::Polygon;
        x = y = 0.0f;
        vertices.clear();
        weight = nullptr;
    }
};

} // namespace dragonBones
