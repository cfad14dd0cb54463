// Cameras and views: matrices for a target size, the view they fill, and the
// conversions between screen and world, with and without a node.
#include "render/scene/Camera.h"
#include "render/scene/View.h"
#include "render/tree/NodeProxy.h"

#include "NodeUnits.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrel::renderer {
namespace {

// The rect is given in fractions of the target: x 0.5 * 800 = 400 and width 0.5 * 800 = 400, at
// the full height of 600. The colour is not set here, so 0.47 is the camera's own default for
// blue.
TEST(CameraTest, ViewRectangleIsTheCameraRectOfTheTarget) {
    Camera camera;
    camera.setRect(0.5f, 0, 0.5f, 1);
    camera.setDepth(0.5f);
    camera.setStages({"opaque"});
    camera.setCullingMask(6);
    View view;
    camera.extractView(view, 800, 600);
    EXPECT_EQ(view.rect[0], 400);
    EXPECT_EQ(view.rect[1], 0);
    EXPECT_EQ(view.rect[2], 400);
    EXPECT_EQ(view.rect[3], 600);
    EXPECT_EQ(view.depth, 0) << "the clear depth is truncated";
    EXPECT_EQ(view.stages, std::vector<std::string>{"opaque"});
    EXPECT_EQ(view.cullingMask, 6);
    EXPECT_EQ(view.frameBuffer, nullptr);
    EXPECT_EQ(view.color[2], 0.47f);
}

// The view matrix is the inverse of the world matrix, so a camera at (1, 2, 3) shows -1 and -3 in
// the translation slots m[12] and m[14]. The view turns this back into the position.
TEST(CameraTest, WithoutANodeTheCameraStandsWhereItsWorldMatrixPutsIt) {
    Camera camera;
    camera.updateMatrices(100, 100);
    EXPECT_TRUE(camera.getViewMatrix().isIdentity());
    Mat4 placed;
    Mat4::translation(1, 2, 3, placed);
    camera.setWorldMatrix(placed);
    camera.updateMatrices(100, 100);
    EXPECT_EQ(camera.getViewMatrix().m[12], -1);
    EXPECT_EQ(camera.getViewMatrix().m[14], -3);
    View view;
    camera.extractView(view, 100, 100);
    Vec3 position;
    view.getPosition(position);
    EXPECT_FLOAT_EQ(position.y, 2);
    Vec3 forward;
    view.getForward(forward);
    // getForward returns the camera's +z axis, although the camera looks down -z, as the points
    // used in the tests below show.
    EXPECT_FLOAT_EQ(forward.z, 1);
}

// The rect starts at 0.25 * 800 = 200 and is 400 wide, so its centre is at 200 + 200 = 400. The
// result is in pixels of the whole target, not of the rect. The point lies between the near and
// far planes, so its depth falls strictly between 0 and 1.
TEST(CameraTest, WorldToScreenOfThePointOnTheAxisIsTheRectCentre) {
    Camera camera;
    camera.setRect(0.25f, 0, 0.5f, 1);
    camera.setNear(1);
    camera.setFar(101);
    Vec3 screen;
    camera.worldToScreen(screen, Vec3(0, 0, -51), 800, 600);
    EXPECT_NEAR(screen.x, 400, 1e-3);
    EXPECT_NEAR(screen.y, 300, 1e-3);
    EXPECT_GT(screen.z, 0);
    EXPECT_LT(screen.z, 1);
}

// A screen z of 0 lies on the near plane and 1 on the far plane; both come out negative because
// the camera looks down -z. The far point gets a wider tolerance, as float depth is coarser there.
TEST(CameraTest, PerspectiveScreenToWorldRunsFromTheNearToTheFarPoint) {
    Camera camera;
    camera.setNear(1);
    camera.setFar(100);
    Vec3 nearPoint;
    Vec3 farPoint;
    camera.screenToWorld(nearPoint, Vec3(400, 300, 0), 800, 600);
    camera.screenToWorld(farPoint, Vec3(400, 300, 1), 800, 600);
    EXPECT_NEAR(nearPoint.z, -1, 1e-4);
    EXPECT_NEAR(farPoint.z, -100, 1e-2);
    EXPECT_NEAR(farPoint.x, 0, 1e-3);
}

// The ortho height is measured from the centre to the top edge: 300 units cover half of 600
// pixels, one unit per pixel. Pixel (600, 450) is 200 right of and 150 above the centre (400,
// 300).
TEST(CameraTest, OrthographicRoundTripAndAnEmptyRectDividesByNothing) {
    Camera camera;
    camera.setType(Camera::Orthographic);
    camera.setOrthoHeight(300);
    Vec3 world;
    camera.screenToWorld(world, Vec3(600, 450, 0.5f), 800, 600);
    EXPECT_NEAR(world.x, 200, 1e-3);
    EXPECT_NEAR(world.y, 150, 1e-3);
    Vec3 back;
    camera.worldToScreen(back, world, 800, 600);
    EXPECT_NEAR(back.x, 600, 1e-3);

    // An empty rect and, further down, a target of height 0 both put a zero where a divisor is
    // needed. The results need not mean anything, but they must be finite.
    camera.setRect(0, 0, 0, 0);
    camera.screenToWorld(world, Vec3(10, 10, 0), 800, 600);
    EXPECT_TRUE(std::isfinite(world.x) && std::isfinite(world.y) && std::isfinite(world.z));
    camera.updateMatrices(800, 0);
    EXPECT_TRUE(std::isfinite(camera.getProjectionMatrix().m[0]));
}

// The parent stands at x 10 with scale 2 and the child at 5, so the camera is at 10 + 2 * 5 = 20.
// The view translation must be -20: if the scale stayed in the camera's frame, the inverse would
// halve it to -10.
TEST(CameraTest, NodePlacesTheCameraByItsWorldRotationAndTranslation) {
    NodeMemPool pool;
    treetest::NodeUnit unit(2);
    unit.bind(pool, 0);
    unit.setPosition(0, 10, 0, 0);
    unit.setScale(0, 2, 2, 2);  // scale moves children, not the camera's own frame
    unit.setPosition(1, 5, 0, 0);
    unit.setParent(1, 0, 0);
    auto* parent = new NodeProxy(0, 0, "p", "parent");
    auto* child = new NodeProxy(0, 1, "c", "child");
    unit.setParent(1, 0, 0);  // the proxy cleared it when it took the slot
    // The proxy learns of its parent through this call, so it has to come after the parent index
    // has been written again.
    child->notifyUpdateParent();
    ASSERT_EQ(child->getParent(), parent);

    Camera camera;
    camera.setNode(child);
    // One reference belongs to the test, one to the parent and one to the camera; clearing the
    // camera's node gives the last one back.
    EXPECT_EQ(child->referenceCount(), 3);
    camera.updateMatrices(100, 100);
    EXPECT_FLOAT_EQ(camera.getWorldPosition().x, 20);
    EXPECT_FLOAT_EQ(camera.getViewMatrix().m[12], -20);
    camera.setNode(nullptr);
    EXPECT_EQ(child->referenceCount(), 2);
    parent->dropReference();
    child->dropReference();
}

} // namespace
} // namespace kestrel::renderer
