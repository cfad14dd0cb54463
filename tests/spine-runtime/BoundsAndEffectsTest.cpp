// Skeleton bounds hit tests, and the jitter and swirl vertex effects with their
// interpolations.
#include <gtest/gtest.h>

#include <cmath>

#include "SpineTestSupport.h"

namespace spine::test {
namespace {

// The root bone at x 100 moves both shapes into world space: the square covers x 100 to 110 and y
// 0 to 10, the triangle x 120 to 140 and y 0 to 20. The ten units between them let a point or
// segment lie in the overall box yet miss both polygons.
TEST(SkeletonBounds, HitTestsTheVisibleBoundingBoxes) {
    std::string error;
    auto data = readJson(R"({ "bones": [ { "name": "root", "x": 100 } ],
        "slots": [ { "name": "box", "bone": "root", "attachment": "box" }, { "name": "tri", "bone": "root", "attachment": "tri" } ],
        "skins": [ { "name": "default", "attachments": {
            "box": { "box": { "type": "boundingbox", "vertexCount": 4, "vertices": [ 0, 0, 10, 0, 10, 10, 0, 10 ] } },
            "tri": { "tri": { "type": "boundingbox", "vertexCount": 3, "vertices": [ 20, 0, 40, 0, 20, 20 ] } } } } ] })",
                         &error);
    ASSERT_TRUE(data) << error;
    Skeleton skeleton(data.get());
    skeleton.updateWorldTransform();
    SkeletonBounds bounds;
    // Passing true also refreshes the overall box, which the size getters and the aabb tests below
    // read.
    bounds.update(skeleton, true);
    ASSERT_EQ(bounds.getPolygons().size(), 2u);
    EXPECT_FLOAT_EQ(bounds.getMinX(), 100);
    // From the square's left edge at 100 to the triangle's tip at 140; the height of 20 comes from
    // the triangle alone.
    EXPECT_FLOAT_EQ(bounds.getWidth(), 40);
    EXPECT_FLOAT_EQ(bounds.getHeight(), 20);
    auto* box = static_cast<BoundingBoxAttachment*>(skeleton.findSlot("box")->getAttachment());
    auto* tri = static_cast<BoundingBoxAttachment*>(skeleton.findSlot("tri")->getAttachment());
    EXPECT_EQ(bounds.containsPoint(105, 5), box);
    EXPECT_EQ(bounds.containsPoint(125, 5), tri);
    // The triangle's slanted edge runs along x + y = 140, and 135 + 15 = 150 lies beyond it.
    EXPECT_EQ(bounds.containsPoint(135, 15), nullptr);  // inside the box of both, outside the triangle
    EXPECT_TRUE(bounds.aabbcontainsPoint(135, 15));
    EXPECT_FALSE(bounds.aabbcontainsPoint(95, 15));
    // The segment ends at 115, short of the triangle's left edge at 120, so only the square can be
    // hit.
    EXPECT_EQ(bounds.intersectsSegment(95, 5, 115, 5), box);
    // At x 112 the segment passes through the gap, so it crosses the overall box but no polygon.
    EXPECT_EQ(bounds.intersectsSegment(112, -5, 112, 30), nullptr);
    EXPECT_TRUE(bounds.aabbintersectsSegment(112, -5, 112, 30));
    EXPECT_FALSE(bounds.aabbintersectsSegment(90, -5, 90, 30));
    Polygon* polygon = bounds.getPolygon(tri);
    ASSERT_NE(polygon, nullptr);
    EXPECT_EQ(bounds.getBoundingBox(polygon), tri);
    EXPECT_TRUE(bounds.containsPoint(polygon, 121, 1));
    EXPECT_FALSE(bounds.containsPoint(nullptr, 121, 1));
    EXPECT_FALSE(bounds.intersectsSegment(nullptr, 0, 0, 1, 1));
    EXPECT_EQ(bounds.getPolygon(nullptr), nullptr);
    // The bounds keep the polygons of their last update, so a changed attachment shows only after
    // another one.
    skeleton.findSlot("tri")->setAttachment(nullptr);
    bounds.update(skeleton, true);
    EXPECT_EQ(bounds.getPolygons().size(), 1u);
    EXPECT_EQ(bounds.getPolygon(tri), nullptr);
    EXPECT_FLOAT_EQ(bounds.getWidth(), 10);
}

TEST(VertexEffects, InterpolationsOfPowers) {
    PowInterpolation pow2(2), pow3(3);
    PowOutInterpolation out2(2);
    // The first half eases in: (0.25 x 2)^2 / 2 = 0.125.
    EXPECT_FLOAT_EQ(pow2.apply(0.25f), 0.125f);
    EXPECT_FLOAT_EQ(pow2.apply(0.75f), 0.875f);
    // The second half mirrors the first for odd powers too: 1 - 0.5^3 / 2 = 0.9375.
    EXPECT_FLOAT_EQ(pow3.apply(0.75f), 0.9375f);
    EXPECT_FLOAT_EQ(out2.apply(0.5f), 0.75f);
    EXPECT_FLOAT_EQ(out2.apply(1), 1);
    // 10 + (20 - 10) x 0.75.
    EXPECT_FLOAT_EQ(out2.interpolate(10, 20, 0.5f), 17.5f);
}

TEST(VertexEffects, JitterMovesVerticesWithinItsRange) {
    JitterVertexEffect jitter(2, 0.5f);
    Color light(1, 1, 1, 1), dark(0, 0, 0, 0);
    bool moved = false;
    for (int i = 0; i < 200; ++i) {
        float x = 10, y = 20, u = 0.5f, v = 0.25f;
        jitter.transform(x, y, u, v, light, dark);
        EXPECT_LE(std::fabs(x - 10), 2);
        EXPECT_LE(std::fabs(y - 20), 0.5f);
        EXPECT_EQ(u, 0.5f);
        EXPECT_EQ(v, 0.25f);
        // Without this, an effect that left every vertex alone would pass the range checks.
        moved = moved || x != 10;
    }
    EXPECT_TRUE(moved);
    jitter.setJitterX(0);
    jitter.setJitterY(0);
    float x = 1, y = 1, u = 0, v = 0;
    jitter.transform(x, y, u, v, light, dark);
    EXPECT_EQ(x, 1);
}

TEST(VertexEffects, SwirlTwistsInsideItsRadiusAroundTheSkeletonsCentre) {
    std::string error;
    auto data = readJson(R"({ "bones": [ { "name": "root" } ] })", &error);
    Skeleton skeleton(data.get());
    skeleton.setPosition(100, 0);
    PowOutInterpolation out2(2);
    SwirlVertexEffect swirl(10, out2);
    swirl.setCenterX(5);
    swirl.setAngle(90);
    EXPECT_DOUBLE_EQ(swirl.getAngle(), 1.5707963705062866);  // kept in radians
    // begin takes in the skeleton's position, 100 + 5 = 105, so it has to come before transform.
    swirl.begin(skeleton);
    EXPECT_FLOAT_EQ(swirl.getWorldX(), 105);
    Color light, dark;
    // At half the radius the angle is 90 x out2(0.5) = 67.5 degrees.
    float x = 110, y = 0, u = 0, v = 0;
    swirl.transform(x, y, u, v, light, dark);
    EXPECT_NEAR(x, 105 + 5 * std::cos(67.5 * M_PI / 180), 1e-4);
    EXPECT_NEAR(y, 5 * std::sin(67.5 * M_PI / 180), 1e-4);
    // 15 from the centre, past the radius of 10.
    float far = 120, fy = 0;
    swirl.transform(far, fy, u, v, light, dark);  // outside the radius: untouched
    EXPECT_FLOAT_EQ(far, 120);
    swirl.end();
}

} // namespace
} // namespace spine::test
