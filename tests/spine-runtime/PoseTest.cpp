// World transforms of bones: composition with the parent for each transform
// mode, the skeleton's position, scale, flip and y-down, and the applied
// transform recovered from a world transform.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "SpineTestSupport.h"

namespace spine::test {
namespace {

// Multiplying by this turns degrees into radians; dividing by it turns the result of atan2 back
// into degrees.
constexpr double rad = M_PI / 180;

// A 2x2 matrix with helpers, apart from the runtime's code.
struct M2 {
    // Row by row, so a point maps to (a * x + b * y, c * x + d * y). The columns (a, c) and (b, d)
    // are where the x and y axes end up, matching the bone's A, B, C and D.
    double a, b, c, d;
    // The right-hand matrix is applied first, so a parent always stands to the left of its child.
    M2 operator*(const M2& o) const { return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d}; }
    // Negative when the matrix mirrors.
    double det() const { return a * d - b * c; }
};
M2 rotation(double degrees) { return {std::cos(degrees * rad), -std::sin(degrees * rad), std::sin(degrees * rad), std::cos(degrees * rad)}; }
M2 scaling(double x, double y) { return {x, 0, 0, y}; }
// The x axis points along rotation plus shearX with length sx, and the y axis along rotation plus
// 90 plus shearY with length sy. Without shear this equals rotation times scaling.
M2 local(double rotationDegrees, double sx, double sy, double shearX = 0, double shearY = 0) {
    return {std::cos((rotationDegrees + shearX) * rad) * sx, std::cos((rotationDegrees + 90 + shearY) * rad) * sy,
            std::sin((rotationDegrees + shearX) * rad) * sx, std::sin((rotationDegrees + 90 + shearY) * rad) * sy};
}

// Compares with a tolerance, because the runtime works in floats and the expected matrix in
// doubles.
void expectMatrix(const Bone& bone, const M2& m, const std::string& what) {
    EXPECT_NEAR(bone.getA(), m.a, 1e-4) << what;
    EXPECT_NEAR(bone.getB(), m.b, 1e-4) << what;
    EXPECT_NEAR(bone.getC(), m.c, 1e-4) << what;
    EXPECT_NEAR(bone.getD(), m.d, 1e-4) << what;
}

// Parent "p" (rotation 30, scale 2 x 3, at 5, 6) with one child per mode; the
// children have local rotation 20, scale 1.5 x 0.5, shear (4, 7), at (10, 0).
std::string modesProject(const char* parentScaleX) {
    std::string json = R"({ "bones": [ { "name": "root" },
        { "name": "p", "parent": "root", "x": 5, "y": 6, "rotation": 30, "scaleX": SX, "scaleY": 3 })";
    const char* modes[] = {"normal", "onlyTranslation", "noRotationOrReflection", "noScale", "noScaleOrReflection"};
    for (const char* mode : modes)
        json += std::string(R"(, { "name": ")") + mode + R"(", "parent": "p", "transform": ")" + mode +
                R"(", "x": 10, "rotation": 20, "scaleX": 1.5, "scaleY": 0.5, "shearX": 4, "shearY": 7 })";
    json += "] }";
    // The search is case-sensitive, so "scaleX" does not match and only the parent's scale is
    // filled in. It comes as text so that the test can parse the same value for its own
    // calculation.
    json.replace(json.find("SX"), 2, parentScaleX);
    return json;
}

// A negative parent scale mirrors through the bones, a negative skeleton scale mirrors the whole
// picture. The modes treat the two differently, so they vary apart.
struct ModeCase {
    const char* parentScaleX;
    double skeletonScaleX, skeletonScaleY;
};

class TransformModes : public testing::TestWithParam<ModeCase> {};

// Works out each mode's world matrix with M2 alone and compares it with the runtime's, then checks
// that the applied transform can be recovered from that world matrix.
TEST_P(TransformModes, ChildrenInheritWhatTheirModeSays) {
    const ModeCase c = GetParam();
    std::string error;
    auto data = readJson(modesProject(c.parentScaleX), &error);
    ASSERT_TRUE(data) << error;
    Skeleton skeleton(data.get());
    skeleton.setPosition(100, 200);
    skeleton.setScaleX(static_cast<float>(c.skeletonScaleX));
    skeleton.setScaleY(static_cast<float>(c.skeletonScaleY));
    skeleton.updateWorldTransform();

    const double psx = std::stod(c.parentScaleX);
    const M2 sk = scaling(c.skeletonScaleX, c.skeletonScaleY);
    const M2 bones = rotation(30) * scaling(psx, 3);  // the parent without the skeleton's scale
    const M2 parent = sk * bones;
    const M2 childLocal = local(20, 1.5, 0.5, 4, 7);
    Bone& p = *skeleton.findBone("p");
    expectMatrix(p, parent, "parent");
    // The root adds nothing of its own, so the parent lies at its local (5, 6), scaled by the
    // skeleton and moved by the skeleton's position, which is not scaled.
    EXPECT_NEAR(p.getWorldX(), 100 + 5 * c.skeletonScaleX, 1e-4);
    EXPECT_NEAR(p.getWorldY(), 200 + 6 * c.skeletonScaleY, 1e-4);

    // Taken without the skeleton's scale: a child that drops reflection drops its parent's, not
    // the skeleton's.
    const bool reflected = bones.det() < 0;
    // With parent scale 2 the x axis points at 30 degrees. With -2 it points at -150, and turning
    // that back leaves scaling(2, -3): the mirroring has moved to the y axis.
    const double parentAngle = std::atan2(bones.c, bones.a) / rad;
    const M2 unrotated = rotation(-parentAngle) * bones;
    M2 noRotation = unrotated;
    // Turning the y column round removes the mirroring, so scaling(2, -3) becomes scaling(2, 3).
    if (reflected) {
        noRotation.b = -noRotation.b;
        noRotation.d = -noRotation.d;
    }
    // Without scale the child keeps the direction its own rotation has through
    // the parent (an uneven parent scale bends it) and drops only the length.
    const double toX = bones.a * std::cos(20 * rad) + bones.b * std::sin(20 * rad);
    const double toY = bones.c * std::cos(20 * rad) + bones.d * std::sin(20 * rad);
    const M2 direction = rotation(std::atan2(toY, toX) / rad);
    M2 noScale = direction;
    // Here the flip puts the parent's mirroring back, since a pure rotation has lost it. The mode
    // without reflection uses the direction as it is.
    if (reflected) {
        noScale.b = -noScale.b;
        noScale.d = -noScale.d;
    }
    // The child's rotation of 20 is already part of the direction, so here it is 0; using it again
    // would turn the child twice.
    const M2 childUnrotated = local(0, 1.5, 0.5, 4, 7);
    // The skeleton's scale stands leftmost in every row, so it reaches even the modes that ignore
    // the parent's matrix.
    struct Expected {
        const char* bone;
        M2 world;
    } expected[] = {
        {"normal", parent * childLocal},
        {"onlyTranslation", sk * childLocal},
        {"noRotationOrReflection", sk * noRotation * childLocal},
        {"noScale", sk * noScale * childUnrotated},
        {"noScaleOrReflection", sk * direction * childUnrotated},
    };
    for (const Expected& e : expected) {
        Bone& bone = *skeleton.findBone(e.bone);
        expectMatrix(bone, e.world, e.bone);
        // Every mode places the child with the parent's full transform.
        EXPECT_NEAR(bone.getWorldX(), p.getWorldX() + parent.a * 10, 1e-3) << e.bone;
        EXPECT_NEAR(bone.getWorldY(), p.getWorldY() + parent.c * 10, 1e-3) << e.bone;
        // And the applied transform read back from the world gives the same world again.
        const World before = worldOf(bone);
        // Recomputes the applied values from the world matrix. Feeding them through the forward
        // calculation must end at the same world, whichever mode has to be undone.
        bone.updateAppliedTransform();
        bone.updateWorldTransform(bone.getAX(), bone.getAY(), bone.getAppliedRotation(), bone.getAScaleX(),
                                  bone.getAScaleY(), bone.getAShearX(), bone.getAShearY());
        const World after = worldOf(bone);
        EXPECT_NEAR(after.a, before.a, 1e-4) << e.bone;
        EXPECT_NEAR(after.b, before.b, 1e-4) << e.bone;
        EXPECT_NEAR(after.c, before.c, 1e-4) << e.bone;
        EXPECT_NEAR(after.d, before.d, 1e-4) << e.bone;
        EXPECT_NEAR(after.x, before.x, 1e-3) << e.bone;
        EXPECT_NEAR(after.y, before.y, 1e-3) << e.bone;
    }
}

// A plain parent, a mirrored parent, a mirrored skeleton, an uneven skeleton scale, and a mirrored
// parent under a mirrored, uneven skeleton.
INSTANTIATE_TEST_SUITE_P(Parents, TransformModes,
                         testing::Values(ModeCase{"2", 1, 1}, ModeCase{"-2", 1, 1}, ModeCase{"2", -1, 1},
                                         ModeCase{"2", 0.5, 2}, ModeCase{"-2", -1.5, 0.75}));

// The parent's scale is positive here, so the skeleton is the only source of mirroring and a
// negative determinant must come from it.
TEST(Pose, ANegativeSkeletonScaleFlipsBonesThatDoNotInheritReflection) {
    std::string error;
    auto data = readJson(modesProject("2"), &error);
    ASSERT_TRUE(data) << error;
    Skeleton skeleton(data.get());
    skeleton.setScaleX(-1);
    skeleton.updateWorldTransform();
    for (const char* name : {"onlyTranslation", "noRotationOrReflection", "noScaleOrReflection"}) {
        const Bone& bone = *skeleton.findBone(name);
        EXPECT_LT(bone.getA() * bone.getD() - bone.getB() * bone.getC(), 0) << name;
    }
}

TEST(Pose, YDownNegatesEverySkeletonsYScale) {
    std::string error;
    auto data = readJson(R"({ "bones": [ { "name": "root", "y": 10 }, { "name": "child", "parent": "root", "y": 5 } ] })", &error);
    ASSERT_TRUE(data) << error;
    Skeleton skeleton(data.get());
    skeleton.setScaleY(2);
    // The switch is static and applies to every skeleton, so it is turned off again below. The
    // checks in between are EXPECTs, which do not leave the test before that.
    Bone::setYDown(true);
    EXPECT_TRUE(Bone::isYDown());
    EXPECT_FLOAT_EQ(skeleton.getScaleY(), -2);
    skeleton.updateWorldTransform();
    Bone::setYDown(false);
    EXPECT_FLOAT_EQ(skeleton.getScaleY(), 2);
    // The world transform was computed while y-down was on and stays until the next update: (10 +
    // 5) * -2 = -30.
    EXPECT_FLOAT_EQ(skeleton.findBone("child")->getWorldY(), -30);
    EXPECT_FLOAT_EQ(skeleton.getRootBone()->getD(), -2);
}

TEST(Pose, LocalAndWorldConversionsAreInverse) {
    std::string error;
    auto data = readJson(modesProject("2"), &error);
    ASSERT_TRUE(data);
    Skeleton skeleton(data.get());
    skeleton.updateWorldTransform();
    Bone& bone = *skeleton.findBone("normal");
    float x, y, back, backY;
    bone.localToWorld(3, -4, x, y);
    bone.worldToLocal(x, y, back, backY);
    EXPECT_NEAR(back, 3, 1e-4);
    EXPECT_NEAR(backY, -4, 1e-4);
    EXPECT_NEAR(bone.localToWorldRotation(bone.worldToLocalRotation(75)), 75, 1e-3);
    // The root's rotation in its parent's space is its applied rotation.
    EXPECT_FLOAT_EQ(skeleton.getRootBone()->getWorldToLocalRotationX(), skeleton.getRootBone()->getAppliedRotation());
    Bone& p = *skeleton.findBone("p");
    // Turns the world matrix directly, from 30 to 45 degrees. The applied values are then out of
    // date, which isAppliedValid() reports, until updateAppliedTransform() works them out again.
    p.rotateWorld(15);
    EXPECT_FALSE(p.isAppliedValid());
    EXPECT_NEAR(p.getWorldRotationX(), 45, 1e-3);
    p.updateAppliedTransform();
    EXPECT_NEAR(p.getAppliedRotation(), 45, 1e-3);
    // The rotation must not leak into the scale, which is still the parent's 2 x 3.
    EXPECT_NEAR(p.getAScaleX(), 2, 1e-4);
    EXPECT_NEAR(p.getAScaleY(), 3, 1e-4);
}

TEST(Pose, SetupPoseResetsBonesSlotsAndDrawOrder) {
    auto project = loadProject("coin.atlas", "coin-pro.json");
    ASSERT_TRUE(project->data);
    Skeleton skeleton(project->data.get());
    Bone& shine = *skeleton.findBone("shine");
    shine.setX(5);
    // Reversed, so that the order differs from the setup order and the reset has something to
    // undo.
    skeleton.getDrawOrder().assign(skeleton.getSlots().rbegin(), skeleton.getSlots().rend());
    Slot& slot = *skeleton.findSlot("coin-front-shine");
    slot.getColor().set(0, 0, 0, 0);
    slot.getDarkColor().set(1, 1, 1, 1);
    slot.setAttachment(nullptr);
    skeleton.setToSetupPose();
    EXPECT_FLOAT_EQ(shine.getX(), 243.14f);
    // In the setup pose the draw order equals the slot list.
    EXPECT_EQ(skeleton.getDrawOrder(), skeleton.getSlots());
    EXPECT_NEAR(slot.getColor().r, 0x88 / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(slot.getDarkColor().r, 0);  // the setup dark colour is black
    ASSERT_NE(slot.getAttachment(), nullptr);
    EXPECT_EQ(slot.getAttachment()->getName().str(), "coin-front-shine-logo");
}

} // namespace
} // namespace spine::test
