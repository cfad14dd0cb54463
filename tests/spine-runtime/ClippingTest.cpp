// Clipping triangles against clipping attachments: the exact triangles of a
// simple case, concave and clockwise polygons, areas kept, and where a clip ends.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "SpineTestSupport.h"

namespace spine::test {
namespace {

// A skeleton with a clipping slot "clip" (polygon given) ending at slot "end".
std::string clipProject(const std::string& vertices, int vertexCount) {
    // The root bone has no offset, turn or scale, so polygon coordinates are also world
    // coordinates until a test moves the bone. Slot "inside" sits between the clip and its end,
    // giving the tests a slot that must not end the clip. vertexCount counts x, y pairs and is
    // passed apart from the text, so the caller has to keep the two in step.
    return R"({ "bones": [ { "name": "root" } ],
      "slots": [ { "name": "clip", "bone": "root", "attachment": "clip" }, { "name": "inside", "bone": "root" },
                 { "name": "end", "bone": "root" }, { "name": "after", "bone": "root" } ],
      "skins": [ { "name": "default", "attachments": { "clip": { "clip": { "type": "clipping", "end": "end",
          "vertexCount": )" + std::to_string(vertexCount) + R"(, "vertices": [ )" + vertices + " ] } } } } ] }";
}

// Loads a project, poses it and starts its clip, so that a test begins with clipping already
// running. A test that wants to call clipStart itself has to call clipEnd first.
struct Clipper {
    // Declared before the skeleton, which is built on a raw pointer to this data: members are
    // destroyed in reverse order, so the data outlives the skeleton.
    std::unique_ptr<SkeletonData> data;
    std::unique_ptr<Skeleton> skeleton;
    SkeletonClipping clipping;
    // The number of parts clipStart reported. It stays 0 when the JSON could not be read, and in
    // that case skeleton is null too.
    size_t parts = 0;

    explicit Clipper(const std::string& json) {
        std::string error;
        data = readJson(json, &error);
        // EXPECT rather than ASSERT, because a gtest ASSERT returns from the function and can't be
        // used in a constructor. The plain return below does the stopping.
        EXPECT_TRUE(data) << error;
        if (!data) return;
        skeleton = std::make_unique<Skeleton>(data.get());
        skeleton->updateWorldTransform();
        Slot& slot = *skeleton->findSlot("clip");
        // The cast is unchecked and relies on clipProject having put a clipping attachment on this
        // slot. World transforms are updated beforehand because the polygon is placed through the
        // slot's bone.
        parts = clipping.clipStart(slot, static_cast<ClippingAttachment*>(slot.getAttachment()));
    }
    // Both xy and uv hold two floats per vertex, and the triangle indices count vertices, not
    // floats. The last argument, 2, is the step between vertices in the float array. Results are
    // read from the clipping member afterwards.
    void clip(const std::vector<float>& xy, const std::vector<float>& uv, const std::vector<unsigned short>& triangles) {
        Vector<float> vertices(xy.begin(), xy.end()), uvs(uv.begin(), uv.end());
        Vector<unsigned short> indices(triangles.begin(), triangles.end());
        clipping.clipTriangles(vertices, indices, uvs, 2);
    }
};

// Adds up half the cross product of two edges per triangle, so counter-clockwise triangles count
// as positive and clockwise ones as negative. For (2,2) (10,2) (10,5.33) that is 8 * 3.33 / 2 =
// 13.3. Overlapping pieces would be counted twice, so a matching total also speaks for pieces that
// tile the shape.
double clippedArea(SkeletonClipping& clipping) {
    const Vector<float>& v = clipping.getClippedVertices();
    const Vector<unsigned short>& t = clipping.getClippedTriangles();
    double area = 0;
    // Written as i + 2 < size rather than i < size - 2, since size is unsigned and would wrap for
    // an empty result. An empty list gives area 0.
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        const size_t a = t[i] * 2u, b = t[i + 1] * 2u, c = t[i + 2] * 2u;
        area += ((v[b] - v[a]) * (v[c + 1] - v[a + 1]) - (v[b + 1] - v[a + 1]) * (v[c] - v[a])) / 2;
    }
    return area;
}

TEST(Clipping, ATriangleAcrossOneEdgeGivesTheDocumentedTriangles) {
    // A 10 x 10 square; the triangle (2,2) (20,2) (2,8) pokes out through x = 10.
    Clipper clipper(clipProject("0, 0, 10, 0, 10, 10, 0, 10", 4));
    ASSERT_EQ(clipper.parts, 1u);
    ASSERT_TRUE(clipper.clipping.isClipping());
    clipper.clip({2, 2, 20, 2, 2, 8}, {0, 0, 1, 0, 0, 1}, {0, 1, 2});
    const Vector<float>& vertices = clipper.clipping.getClippedVertices();
    const Vector<float>& uvs = clipper.clipping.getClippedUVs();
    // The edge from (20,2) to (2,8) falls 18 in x while rising 6 in y. It meets x = 10 after 10 of
    // those 18 units, at y = 2 + 6 * 10 / 18 = 5.33.
    const float y = 2 + 6 * (10.0f / 18);
    const float expectedVertices[] = {2, 2, 10, 2, 10, y, 2, 8};
    // The bottom edge runs from x = 2 to 20 with u from 0 to 1, so at x = 10 u is 8 / 18. The
    // other cut point lies on the edge where u + v = 1, hence its v of 1 - t.
    const float t = 8.0f / 18;
    const float expectedUVs[] = {0, 0, t, 0, t, 1 - t, 0, 1};
    // Four corners of two floats. This has to be an ASSERT because the loop below reads eight
    // entries.
    ASSERT_EQ(vertices.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(vertices[i], expectedVertices[i], 1e-4) << i;
        EXPECT_NEAR(uvs[i], expectedUVs[i], 1e-4) << i;
    }
    // The four-cornered remainder comes out as a fan around its first vertex.
    EXPECT_EQ(clipper.clipping.getClippedTriangles(), Vector<unsigned short>({0, 1, 2, 0, 2, 3}));
}

TEST(Clipping, TrianglesInsideStayAndTrianglesOutsideGo) {
    Clipper clipper(clipProject("0, 0, 10, 0, 10, 10, 0, 10", 4));
    clipper.clip({1, 1, 3, 1, 1, 3, 20, 20, 30, 20, 20, 30}, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, {0, 1, 2, 3, 4, 5});
    // Compared exactly: the first triangle crosses no edge, so its corners must come through
    // unchanged, and the second must leave no stray vertices behind.
    EXPECT_EQ(clipper.clipping.getClippedVertices(), Vector<float>({1, 1, 3, 1, 1, 3}));
    EXPECT_EQ(clipper.clipping.getClippedTriangles(), Vector<unsigned short>({0, 1, 2}));
}

TEST(Clipping, ConcaveAndClockwisePolygonsClipToTheirArea) {
    // An L: the square 0..20 without its top-right quarter, given clockwise.
    for (const char* polygon : {"0, 0, 20, 0, 20, 10, 10, 10, 10, 20, 0, 20", "0, 20, 10, 20, 10, 10, 20, 10, 20, 0, 0, 0"}) {
        Clipper clipper(clipProject(polygon, 6));
        // A concave outline can't be one convex part, so the L needs at least two.
        ASSERT_GE(clipper.parts, 2u) << polygon;
        // A triangle covering all of it keeps exactly the L's area, 300.
        clipper.clip({-50, -50, 100, -50, -50, 100}, {0, 0, 1, 0, 0, 1}, {0, 1, 2});
        EXPECT_NEAR(clippedArea(clipper.clipping), 300, 1e-3) << polygon;
        // A triangle in the missing quarter keeps nothing.
        clipper.clip({12, 12, 19, 12, 12, 19}, {0, 0, 1, 0, 0, 1}, {0, 1, 2});
        // The same clipper just produced triangles for the covering case, so an empty list here
        // also shows that a call replaces the previous result instead of adding to it.
        EXPECT_TRUE(clipper.clipping.getClippedTriangles().empty()) << polygon;
    }
}

TEST(Clipping, DegeneratePolygonsDoNotClip) {
    // Two points, and three points on one line: neither encloses an area, so no clip may start.
    for (const auto& polygon : {std::make_pair(std::string("0, 0, 10, 0"), 2), std::make_pair(std::string("0, 0, 5, 5, 10, 10"), 3)}) {
        Clipper clipper(clipProject(polygon.first, polygon.second));
        EXPECT_EQ(clipper.parts, 0u) << polygon.first;
        EXPECT_FALSE(clipper.clipping.isClipping());
    }
}

TEST(Clipping, EndsAtItsEndSlot) {
    Clipper clipper(clipProject("0, 0, 10, 0, 10, 10, 0, 10", 4));
    clipper.clipping.clipEnd(*clipper.skeleton->findSlot("inside"));
    EXPECT_TRUE(clipper.clipping.isClipping());
    clipper.clipping.clipEnd(*clipper.skeleton->findSlot("end"));
    EXPECT_FALSE(clipper.clipping.isClipping());
    Slot& slot = *clipper.skeleton->findSlot("clip");
    auto* clip = static_cast<ClippingAttachment*>(slot.getAttachment());
    // A clip that has ended can be started again with the same slot and attachment.
    EXPECT_EQ(clipper.clipping.clipStart(slot, clip), 1u);
    EXPECT_EQ(clipper.clipping.clipStart(slot, clip), 0u);  // one clip at a time
    clipper.clipping.clipEnd();
    EXPECT_FALSE(clipper.clipping.isClipping());
}

// A star of n points (radius 100 and 60 by turns, counter-clockwise): concave
// with n reflex corners.
std::string star(int corners) {
    // The corner count has to be even. With an odd one the last and first points would both be
    // outer points, and polygonArea would no longer describe the same shape.
    std::string vertices;
    for (int i = 0; i < corners; ++i) {
        const double angle = 2 * M_PI * i / corners, radius = i % 2 == 0 ? 100 : 60;
        vertices += (i > 0 ? ", " : "") + std::to_string(radius * std::cos(angle)) + ", " +
                    std::to_string(radius * std::sin(angle));
    }
    return vertices;
}

// Sums the triangles between the centre and two neighbouring points, r0 * r1 * sin(angle) / 2
// each. For 8 corners that is 8 * 100 * 60 * sin(45°) / 2, about 16971.
double polygonArea(int corners) {
    double area = 0;
    for (int i = 0; i < corners; ++i) {
        const double a0 = 2 * M_PI * i / corners, a1 = 2 * M_PI * (i + 1) / corners;
        const double r0 = i % 2 == 0 ? 100 : 60, r1 = (i + 1) % 2 == 0 ? 100 : 60;
        area += r0 * r1 * std::sin(a1 - a0) / 2;
    }
    return area;
}

TEST(Clipping, PolygonsOfAnySizeClipToTheirArea) {
    for (int corners : {8, 300, 2000}) {
        Clipper clipper(clipProject(star(corners), corners));
        ASSERT_GT(clipper.parts, 0u) << corners;
        clipper.clip({-1000, -1000, 3000, -1000, -1000, 3000}, {0, 0, 1, 0, 0, 1}, {0, 1, 2});
        EXPECT_NEAR(clippedArea(clipper.clipping), polygonArea(corners), polygonArea(corners) * 1e-4) << corners;
    }
}

TEST(Clipping, ThePolygonIsSplitOncePerChangeNotPerFrame) {
    Clipper clipper(clipProject(star(40), 40));
    ASSERT_GT(clipper.parts, 0u);
    Slot& slot = *clipper.skeleton->findSlot("clip");
    auto* clip = static_cast<ClippingAttachment*>(slot.getAttachment());
    Bone& root = *clipper.skeleton->getRootBone();
    for (int frame = 0; frame < 10; ++frame) {
        // The constructor or the previous round left a clip running, and clipStart returns 0 while
        // one is active.
        clipper.clipping.clipEnd();
        // The bone moves and turns: the same parts, carried along.
        root.setRotation(float(frame * 7));
        root.setX(float(frame * 3));
        clipper.skeleton->updateWorldTransform();
        ASSERT_GT(clipper.clipping.clipStart(slot, clip), 0u);
        clipper.clip({-1000, -1000, 3000, -1000, -1000, 3000}, {0, 0, 1, 0, 0, 1}, {0, 1, 2});
        EXPECT_NEAR(clippedArea(clipper.clipping), polygonArea(40), 0.05) << frame;
    }
    // One split covers the constructor's clipStart and the ten in the loop, although the bone
    // moved in between.
    EXPECT_EQ(clipper.clipping.getTriangulationCount(), 1u);
    // New vertices are a new polygon: a square now.
    clipper.clipping.clipEnd();
    clip->getVertices() = {0, 0, 10, 0, 10, 10, 0, 10};
    // The length counts floats, not points: four corners make 8. It must be set along with the
    // vertices, as it still holds the star's 80.
    clip->setWorldVerticesLength(8);
    ASSERT_EQ(clipper.clipping.clipStart(slot, clip), 1u);
    EXPECT_EQ(clipper.clipping.getTriangulationCount(), 2u);
    clipper.clip({-1000, -1000, 3000, -1000, -1000, 3000}, {0, 0, 1, 0, 0, 1}, {0, 1, 2});
    EXPECT_NEAR(clippedArea(clipper.clipping), 100, 1e-3);
}

TEST(Clipping, AWorldLengthPastTheVerticesClipsWithTheVerticesThereAre) {
    Clipper clipper(clipProject("0, 0, 10, 0, 10, 10, 0, 10", 4));
    Slot& slot = *clipper.skeleton->findSlot("clip");
    auto* clip = static_cast<ClippingAttachment*>(slot.getAttachment());
    clipper.clipping.clipEnd();
    // Two huge lengths whose low 32 bits are zero, so cutting them to 32 bits would give an empty
    // polygon, and 9, one float past the eight there are. The shift by 40 needs a 64-bit size_t.
    for (size_t length : {size_t(1) << 40, size_t(0xffffffff) + 1, size_t(9)}) {
        clip->setWorldVerticesLength(length);
        ASSERT_EQ(clipper.clipping.clipStart(slot, clip), 1u) << length;
        clipper.clip({-50, -50, 100, -50, -50, 100}, {0, 0, 1, 0, 0, 1}, {0, 1, 2});
        EXPECT_NEAR(clippedArea(clipper.clipping), 100, 1e-3) << length;
        clipper.clipping.clipEnd();
    }
}

TEST(Clipping, TheCoinsClippingPolygonKeepsItsAreaOfACoveringQuad) {
    auto project = loadProject("coin.atlas", "coin-pro.json");
    ASSERT_TRUE(project->data);
    Skeleton skeleton(project->data.get());
    skeleton.updateWorldTransform();
    Slot& slot = *skeleton.findSlot("clipping");
    // This attachment comes from a project file rather than from clipProject, so its type is
    // checked.
    auto* clip = dynamic_cast<ClippingAttachment*>(slot.getAttachment());
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->getEndSlot(), project->data->findSlot("clipping"));
    std::vector<float> polygon(clip->getWorldVerticesLength());
    clip->computeWorldVertices(slot, 0, polygon.size(), polygon.data(), 0, 2);
    double area = 0;
    // The shoelace formula. j starts at the last point so that the closing edge is included, and
    // fabs below makes the result independent of the polygon's direction.
    for (size_t i = 0, j = polygon.size() - 2; i < polygon.size(); j = i, i += 2)
        area += polygon[j] * polygon[i + 1] - polygon[i] * polygon[j + 1];
    area = std::fabs(area) / 2;
    SkeletonClipping clipping;
    EXPECT_GT(clipping.clipStart(slot, clip), 0u);
    // The quad has to cover the whole polygon for the areas to match. Both triangles below run
    // counter-clockwise, which keeps clippedArea positive.
    Vector<float> quad{-500, -500, 500, -500, 500, 500, -500, 500}, uvs{0, 1, 1, 1, 1, 0, 0, 0};
    Vector<unsigned short> triangles{0, 1, 2, 2, 3, 0};
    clipping.clipTriangles(quad, triangles, uvs, 2);
    EXPECT_NEAR(clippedArea(clipping), area, area * 1e-4);
    // UVs follow the positions: u = (x + 500) / 1000.
    for (size_t i = 0; i < clipping.getClippedVertices().size(); i += 2)
        EXPECT_NEAR(clipping.getClippedUVs()[i], (clipping.getClippedVertices()[i] + 500) / 1000, 1e-4);
}

} // namespace
} // namespace spine::test
