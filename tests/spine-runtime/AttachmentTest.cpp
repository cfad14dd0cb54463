// Attachment geometry and copies: region corners with stripped whitespace and
// turned regions, mesh UVs mapped onto the page, linked meshes, copies and the
// point attachment's world position.
#include <gtest/gtest.h>

#include <cmath>

#include "SpineTestSupport.h"

namespace spine::test {
namespace {

TEST(RegionAttachment, CornersSpanTheOriginalImageAndSkipTheStrippedEdges) {
    // A 100 x 80 image packed as 60 x 40, stripped 10 from the left and 20 from the bottom.
    RegionAttachment region("r");
    region.setWidth(100);
    region.setHeight(80);
    region.setRegionOriginalWidth(100);
    region.setRegionOriginalHeight(80);
    region.setRegionWidth(60);
    region.setRegionHeight(40);
    region.setRegionOffsetX(10);
    region.setRegionOffsetY(20);
    region.updateOffset();
    EXPECT_EQ(region.getOffset(), Vector<float>({-40, -20, -40, 20, 20, 20, 20, -20}));
    // Turned 90 degrees, moved and doubled.
    region.setRotation(90);
    region.setX(5);
    region.setScaleX(2);
    region.setWidth(50);  // half the original: each pixel is 0.5 wide, then doubled
    region.updateOffset();
    const float expected[8] = {20 + 5, -40, -20 + 5, -40, -20 + 5, 20, 20 + 5, 20};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(region.getOffset()[i], expected[i], 1e-4) << i;
}

TEST(RegionAttachment, UVsFollowTheCornersAndTheirTurn) {
    RegionAttachment region("r");
    region.setUVs(0.1f, 0.2f, 0.3f, 0.4f, false);
    EXPECT_EQ(region.getUVs(), Vector<float>({0.1f, 0.4f, 0.1f, 0.2f, 0.3f, 0.2f, 0.3f, 0.4f}));
    // Stored turned counter-clockwise: the image's top-left is the footprint's bottom-left.
    region.setUVs(0.1f, 0.2f, 0.3f, 0.4f, true);
    EXPECT_EQ(region.getUVs(), Vector<float>({0.3f, 0.4f, 0.1f, 0.4f, 0.1f, 0.2f, 0.3f, 0.2f}));
}

TEST(RegionAttachment, WorldVerticesUseTheBoneAndTheStride) {
    std::string error;
    auto data = readJson(R"({ "bones": [ { "name": "root", "x": 3, "y": 4, "rotation": 90, "scaleX": 2 } ] })", &error);
    ASSERT_TRUE(data);
    Skeleton skeleton(data.get());
    skeleton.updateWorldTransform();
    RegionAttachment region("r");
    region.getOffset() = {1, 0, 0, 1, -1, 0, 0, -1};
    float vertices[20] = {};
    region.computeWorldVertices(*skeleton.getRootBone(), vertices, 1, 5);
    EXPECT_NEAR(vertices[1], 3, 1e-5);  // (1, 0) -> turned onto y, scaled by 2
    EXPECT_NEAR(vertices[2], 6, 1e-5);
    EXPECT_NEAR(vertices[6], 2, 1e-5);  // (0, 1) -> -x
    EXPECT_NEAR(vertices[7], 4, 1e-5);
    EXPECT_EQ(vertices[0], 0);  // untouched between strides
}

TEST(MeshAttachment, UVsMapTheOriginalImageOntoThePackedRegion) {
    // A 40 x 20 image packed unstripped at (100, 50) on a 200 x 100 page, turned:
    // its footprint is 20 wide and 40 tall.
    MeshAttachment mesh("m");
    mesh.setRegionU(100 / 200.0f);
    mesh.setRegionV(50 / 100.0f);
    mesh.setRegionU2(120 / 200.0f);
    mesh.setRegionV2(90 / 100.0f);
    mesh.setRegionWidth(40);
    mesh.setRegionHeight(20);
    mesh.setRegionOriginalWidth(40);
    mesh.setRegionOriginalHeight(20);
    mesh.setRegionRotate(true);
    mesh.setRegionDegrees(90);
    mesh.getRegionUVs() = {0, 0, 1, 0, 1, 1, 0, 1};  // top-left, top-right, bottom-right, bottom-left
    mesh.updateUVs();
    // Turned counter-clockwise: top-left -> (u, v2), top-right -> (u, v), bottom-right -> (u2, v).
    const float expected[8] = {0.5f, 0.9f, 0.5f, 0.5f, 0.6f, 0.5f, 0.6f, 0.9f};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(mesh.getUVs()[i], expected[i], 1e-6) << i;

    // Unturned and stripped: 30 x 10 packed pixels of a 40 x 20 image, 5 from the
    // left and 4 from the bottom, at (0, 0) of a 100 x 100 page.
    mesh.setRegionRotate(false);
    mesh.setRegionDegrees(0);
    mesh.setRegionU(0);
    mesh.setRegionV(0);
    mesh.setRegionU2(0.3f);
    mesh.setRegionV2(0.1f);
    mesh.setRegionWidth(30);
    mesh.setRegionHeight(10);
    mesh.setRegionOffsetX(5);
    mesh.setRegionOffsetY(4);
    mesh.getRegionUVs() = {5 / 40.0f, 6 / 20.0f, 35 / 40.0f, 16 / 20.0f};  // the packed pixels' corners
    mesh.updateUVs();
    EXPECT_NEAR(mesh.getUVs()[0], 0, 1e-6);
    EXPECT_NEAR(mesh.getUVs()[1], 0, 1e-6);
    EXPECT_NEAR(mesh.getUVs()[2], 0.3f, 1e-6);
    EXPECT_NEAR(mesh.getUVs()[3], 0.1f, 1e-6);
}

TEST(MeshAttachment, LinkedMeshesShareTheParentsGeometry) {
    MeshAttachment parent("p");
    parent.getVertices() = {0, 0, 1, 0, 0, 1};
    parent.setWorldVerticesLength(6);
    parent.getRegionUVs() = {0, 0, 1, 0, 0, 1};
    parent.getTriangles() = {0, 1, 2};
    parent.getEdges() = {0, 2};
    parent.setHullLength(3);
    parent.setWidth(7);
    parent.getColor().set(1, 0, 0, 1);
    MeshAttachment* linked = parent.newLinkedMesh();
    EXPECT_EQ(linked->getParentMesh(), &parent);
    EXPECT_EQ(linked->getDeformAttachment(), &parent);
    EXPECT_EQ(linked->getTriangles(), parent.getTriangles());
    EXPECT_EQ(linked->getUVs().size(), 6u);
    EXPECT_FLOAT_EQ(linked->getColor().g, 0);
    MeshAttachment* second = linked->newLinkedMesh();  // linked to the parent, not to linked
    EXPECT_EQ(second->getParentMesh(), &parent);
    auto* copied = static_cast<MeshAttachment*>(linked->copy());
    EXPECT_EQ(copied->getParentMesh(), &parent);
    linked->setParentMesh(nullptr);  // unlinked, the geometry stays
    EXPECT_EQ(linked->getParentMesh(), nullptr);
    EXPECT_EQ(linked->getHullLength(), 3);
    auto* plainCopy = static_cast<MeshAttachment*>(parent.copy());
    EXPECT_EQ(plainCopy->getParentMesh(), nullptr);
    EXPECT_EQ(plainCopy->getVertices(), parent.getVertices());
    EXPECT_EQ(plainCopy->getDeformAttachment(), &parent);
    EXPECT_NE(plainCopy->getId(), parent.getId());
    EXPECT_EQ(plainCopy->getRefCount(), 0);
    for (Attachment* attachment : {static_cast<Attachment*>(linked), static_cast<Attachment*>(second),
                                   static_cast<Attachment*>(copied), static_cast<Attachment*>(plainCopy)})
        delete attachment;
}

TEST(Attachments, CopiesKeepTheirKindAndSettings) {
    PointAttachment point("p");
    point.setX(3);
    point.setRotation(40);
    auto* pointCopy = dynamic_cast<PointAttachment*>(point.copy());
    ASSERT_NE(pointCopy, nullptr);
    EXPECT_FLOAT_EQ(pointCopy->getX(), 3);
    pointCopy->setX(9);
    EXPECT_FLOAT_EQ(point.getX(), 3);
    ClippingAttachment clip("c");
    SlotData* end = reinterpret_cast<SlotData*>(&clip);  // only compared
    clip.setEndSlot(end);
    clip.getVertices() = {0, 0, 1, 0, 0, 1};
    auto* clipCopy = dynamic_cast<ClippingAttachment*>(clip.copy());
    EXPECT_EQ(clipCopy->getEndSlot(), end);
    EXPECT_EQ(clipCopy->getVertices(), clip.getVertices());
    EXPECT_EQ(clipCopy->getDeformAttachment(), &clip);
    PathAttachment path("path");
    path.setClosed(true);
    path.getLengths() = {1, 2};
    auto* pathCopy = dynamic_cast<PathAttachment*>(path.copy());
    EXPECT_TRUE(pathCopy->isClosed());
    EXPECT_EQ(pathCopy->getLengths(), path.getLengths());
    BoundingBoxAttachment box("b");
    box.reference();
    box.reference();
    box.dereference();
    EXPECT_EQ(box.getRefCount(), 1);
    delete pointCopy;
    delete clipCopy;
    delete pathCopy;
}

TEST(Attachments, APointFollowsItsBone) {
    std::string error;
    auto data = readJson(R"({ "bones": [ { "name": "root", "x": 10, "rotation": 90 } ] })", &error);
    Skeleton skeleton(data.get());
    skeleton.updateWorldTransform();
    PointAttachment point("p");
    point.setX(5);
    point.setRotation(30);
    float x, y;
    point.computeWorldPosition(*skeleton.getRootBone(), x, y);
    EXPECT_NEAR(x, 10, 1e-4);
    EXPECT_NEAR(y, 5, 1e-4);
    EXPECT_NEAR(point.computeWorldRotation(*skeleton.getRootBone()), 120, 1e-3);
}

} // namespace
} // namespace spine::test
