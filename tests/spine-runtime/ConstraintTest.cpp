// IK, transform and path constraints on small skeletons whose solutions are
// known: where bones end up, how mixes blend, the order of solving, and which
// constraints a skin switches on.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "SpineTestSupport.h"

namespace spine::test {
namespace {

// Multiply degrees by this to get radians; divide radians by it to get degrees.
constexpr double rad = M_PI / 180;

// Reports a read error as a test failure but still returns, possibly null, since an ASSERT can't
// be used in a function that returns a value. The caller has to keep the data alive as long as the
// skeleton built on its raw pointer.
std::unique_ptr<SkeletonData> project(const std::string& json) {
    std::string error;
    auto data = readJson(json, &error);
    EXPECT_TRUE(data) << error;
    return data;
}

// (A, C) is the bone's x axis in world space, with scale included, so the tip lies length times
// that axis from the bone's origin. A bone of length 100 with a world scale of 1.5 along x ends
// 150 away.
double tipX(const Bone& bone) { return bone.getWorldX() + bone.getData().getLength() * bone.getA(); }
double tipY(const Bone& bone) { return bone.getWorldY() + bone.getData().getLength() * bone.getC(); }
// The direction of the x axis in degrees, from -180 to 180. A positive scale doesn't change it,
// and a flipped y axis doesn't show here.
double angleOf(const Bone& bone) { return std::atan2(bone.getC(), bone.getA()) / rad; }

// An arm of two 100-long bones from the origin and a target.
std::string armProject(const std::string& ikOptions, const std::string& parentExtra = "") {
    // Both extras are pasted into the JSON after an existing member, so they must be empty or
    // begin with a comma. The arm reaches 200, and the target at (120, 80) is about 144 away, so
    // it can be reached with a bent elbow.
    return R"({ "bones": [ { "name": "root" },
        { "name": "upper", "parent": "root", "length": 100 )" + parentExtra + R"( },
        { "name": "lower", "parent": "upper", "x": 100, "length": 100 },
        { "name": "target", "parent": "root", "x": 120, "y": 80 } ],
      "ik": [ { "name": "ik", "bones": [ "upper", "lower" ], "target": "target" )" + ikOptions + " } ] }";
}

TEST(IkConstraint, TwoBonesReachTheTargetOnTheSideTheBendSays) {
    for (const char* bend : {"", R"(, "bendPositive": false)"}) {
        // Mirrored and turned upper bones must give the same world result, since the bend side is
        // judged in world space below.
        for (const char* parent : {"", R"(, "scaleX": -1)", R"(, "scaleY": -1)", R"(, "rotation": 200)"}) {
            auto data = project(armProject(bend, parent));
            ASSERT_TRUE(data);
            Skeleton skeleton(data.get());
            skeleton.updateWorldTransform();
            const Bone& upper = *skeleton.findBone("upper");
            const Bone& lower = *skeleton.findBone("lower");
            const std::string what = std::string("bend ") + bend + " parent " + parent;
            EXPECT_NEAR(tipX(lower), 120, 1e-3) << what;
            EXPECT_NEAR(tipY(lower), 80, 1e-3) << what;
            // The elbow: clockwise of shoulder -> hand for a positive bend.
            const double cross = 120 * lower.getWorldY() - 80 * lower.getWorldX();
            // No option means the default, a positive bend.
            if (bend[0] == '\0')
                EXPECT_LT(cross, 0) << what;
            else
                EXPECT_GT(cross, 0) << what;
            // The elbow stays one bone length from the shoulder, so the target was reached by
            // turning and not by stretching.
            EXPECT_NEAR(std::hypot(lower.getWorldX() - upper.getWorldX(), lower.getWorldY() - upper.getWorldY()), 100, 1e-3);
        }
    }
}

TEST(IkConstraint, OutOfReachTheArmPointsStraightAtTheTargetOrStretches) {
    auto data = project(armProject(""));
    Skeleton skeleton(data.get());
    Bone& target = *skeleton.findBone("target");
    // The target hangs from an untransformed root, so its local position is its world position. It
    // has to be moved before the update that solves the constraint.
    target.setX(300);
    target.setY(0);
    skeleton.updateWorldTransform();
    const Bone& lower = *skeleton.findBone("lower");
    EXPECT_NEAR(tipX(lower), 200, 1e-3);
    EXPECT_NEAR(tipY(lower), 0, 1e-3);

    auto stretchy = project(armProject(R"(, "stretch": true)"));
    Skeleton stretched(stretchy.get());
    stretched.findBone("target")->setX(300);
    stretched.findBone("target")->setY(0);
    stretched.updateWorldTransform();
    EXPECT_NEAR(tipX(*stretched.findBone("lower")), 300, 1e-2);
    // 300 to cover with a reach of 200 makes a scale of 300 / 200 = 1.5 on the upper bone.
    EXPECT_NEAR(stretched.findBone("upper")->getAScaleX(), 1.5f, 1e-4);
}

TEST(IkConstraint, SoftnessSlowsTheArmNearFullReach) {
    // At exactly full reach, softness 20 leaves the hand a quarter of it short.
    auto data = project(armProject(R"(, "softness": 20)"));
    Skeleton skeleton(data.get());
    Bone& target = *skeleton.findBone("target");
    // A point exactly 200 from the shoulder, at an angle of 0.3 radians.
    target.setX(200 * std::cos(0.3));
    target.setY(200 * std::sin(0.3));
    skeleton.updateWorldTransform();
    const Bone& lower = *skeleton.findBone("lower");
    // 200 - 20 / 4 = 195. The direction, checked next, must still be the target's: softness
    // shortens the reach without turning the arm away.
    EXPECT_NEAR(std::hypot(tipX(lower), tipY(lower)), 195, 1e-2);
    EXPECT_NEAR(std::atan2(tipY(lower), tipX(lower)), 0.3, 1e-4);
    // Well inside the reach, softness changes nothing.
    target.setX(90);
    // (90, 40) is about 98.5 from the shoulder, far below the full reach of 200.
    target.setY(40);
    skeleton.updateWorldTransform();
    EXPECT_NEAR(tipX(lower), 90, 1e-3);
    EXPECT_NEAR(tipY(lower), 40, 1e-3);
}

TEST(IkConstraint, MixBlendsBetweenTheAnimatedAndTheSolvedRotation) {
    auto data = project(R"({ "bones": [ { "name": "root" }, { "name": "b", "parent": "root", "length": 50 },
        { "name": "t", "parent": "root", "x": 0, "y": 50 } ],
      "ik": [ { "name": "ik", "bones": [ "b" ], "target": "t", "mix": 0.5 } ] })");
    Skeleton skeleton(data.get());
    skeleton.updateWorldTransform();
    // The target is straight above the bone, so the full solution is 90 degrees and half of it,
    // from the bone's own 0, is 45.
    EXPECT_NEAR(angleOf(*skeleton.findBone("b")), 45, 1e-3);
    skeleton.findIkConstraint("ik")->setMix(1);
    skeleton.updateWorldTransform();
    // 90, starting from the bone's own rotation of 0 again: the 45 of the previous update must not
    // leak into this one. The return to 0 at the end of the test shows the same.
    EXPECT_NEAR(angleOf(*skeleton.findBone("b")), 90, 1e-3);
    skeleton.findIkConstraint("ik")->setTarget(nullptr);  // no target: not solved
    skeleton.updateWorldTransform();
    EXPECT_NEAR(angleOf(*skeleton.findBone("b")), 0, 1e-3);
}

TEST(IkConstraint, OneBoneCompressesAndStretchesToTheTarget) {
    // The bone is 50 long and the target lies on its axis, so the needed scale is targetX / 50: 25
    // gives 0.5 and 80 gives 1.6. Compressing acts on a target nearer than the tip and stretching
    // on one farther away; the two cases that expect 1 check the opposite situation. "uniform"
    // carries the x scale over to y.
    struct Case {
        const char* options;
        double targetX;
        double scaleX, scaleY;
    } cases[] = {
        {R"(, "compress": true)", 25, 0.5, 1},
        {R"(, "compress": true)", 80, 1, 1},
        {R"(, "stretch": true)", 80, 1.6, 1},
        {R"(, "stretch": true, "uniform": true)", 80, 1.6, 1.6},
        {R"(, "stretch": true)", 25, 1, 1},
    };
    for (const Case& c : cases) {
        auto data = project(std::string(R"({ "bones": [ { "name": "root" }, { "name": "b", "parent": "root", "length": 50 },
            { "name": "t", "parent": "root", "x": )") + std::to_string(c.targetX) + R"( } ],
          "ik": [ { "name": "ik", "bones": [ "b" ], "target": "t" )" + c.options + " } ] }");
        ASSERT_TRUE(data);
        Skeleton skeleton(data.get());
        skeleton.updateWorldTransform();
        const Bone& b = *skeleton.findBone("b");
        EXPECT_NEAR(b.getAScaleX(), c.scaleX, 1e-4) << c.options << " " << c.targetX;
        EXPECT_NEAR(b.getAScaleY(), c.scaleY, 1e-4) << c.options << " " << c.targetX;
    }
}

// Target "t" at (50, 60), rotated 30, scale 2 x 1.5; bone "b" at (10, 0).
std::string transformProject(const std::string& options) {
    // The options go after an existing member and so must begin with a comma. Both bones hang from
    // an untransformed root, which makes their local and world values equal before the constraint
    // is applied.
    return R"({ "bones": [ { "name": "root" },
        { "name": "t", "parent": "root", "x": 50, "y": 60, "rotation": 30, "scaleX": 2, "scaleY": 1.5 },
        { "name": "b", "parent": "root", "x": 10, "rotation": 5 } ],
      "transform": [ { "name": "tc", "bones": [ "b" ], "target": "t" )" + options + " } ] }";
}

TEST(TransformConstraint, WorldAbsoluteCopiesTheTargetWithOffsetsAndMixes) {
    auto data = project(transformProject(R"(, "rotation": 10, "x": 4, "y": 0, "scaleX": 0.5, "shearMix": 0)"));
    Skeleton skeleton(data.get());
    skeleton.updateWorldTransform();
    const Bone& b = *skeleton.findBone("b");
    // The target's 30 degrees plus the offset of 10.
    EXPECT_NEAR(angleOf(b), 40, 1e-3);
    EXPECT_NEAR(b.getWorldX(), 50 + 4 * 2 * std::cos(30 * rad), 1e-3);  // the offset in the target's space
    EXPECT_NEAR(b.getWorldY(), 60 + 4 * 2 * std::sin(30 * rad), 1e-3);
    // The scale offset is added, not multiplied: 2 + 0.5. The y scale has no offset and is the
    // target's 1.5.
    EXPECT_NEAR(b.getWorldScaleX(), 2.5, 1e-4);
    EXPECT_NEAR(b.getWorldScaleY(), 1.5, 1e-4);

    TransformConstraint& constraint = *skeleton.findTransformConstraint("tc");
    constraint.setRotateMix(0.5f);
    constraint.setTranslateMix(0.5f);
    constraint.setScaleMix(0);
    skeleton.updateWorldTransform();
    // Halfway from the bone's own 5 degrees to the 40 found above, 22.5. A mix works from the
    // unconstrained pose, not from the result of the last update.
    EXPECT_NEAR(angleOf(b), 5 + (40 - 5) * 0.5, 1e-3);
    // The full solution is x = 50 + 8 * cos(30°), about 56.93; halfway from the bone's own 10 that
    // is about 33.46.
    EXPECT_NEAR(b.getWorldX(), 10 + (50 + 8 * std::cos(30 * rad) - 10) * 0.5, 1e-3);
    EXPECT_NEAR(b.getWorldScaleX(), 1, 1e-4);
}

TEST(TransformConstraint, RelativeAndLocalVariants) {
    {
        // In relative mode the target's values are added to the bone's own instead of replacing
        // them, so x becomes 10 + 50 and y 0 + 60.
        auto data = project(transformProject(R"(, "relative": true, "scaleMix": 0, "shearMix": 0)"));
        Skeleton skeleton(data.get());
        skeleton.updateWorldTransform();
        const Bone& b = *skeleton.findBone("b");
        EXPECT_NEAR(angleOf(b), 5 + 30, 1e-3);  // the target's rotation added
        EXPECT_NEAR(b.getWorldX(), 10 + 50, 1e-3);
        EXPECT_NEAR(b.getWorldY(), 60, 1e-3);
    }
    {
        // The local variant works on the applied local values, so the checks read those and not
        // the world matrix. Absolute mode with a translate mix of 0.5 gives x = 10 + 40 * 0.5 =
        // 30.
        auto data = project(transformProject(R"(, "local": true, "translateMix": 0.5)"));
        Skeleton skeleton(data.get());
        skeleton.updateWorldTransform();
        const Bone& b = *skeleton.findBone("b");
        EXPECT_NEAR(b.getAppliedRotation(), 30, 1e-4);
        EXPECT_NEAR(b.getAX(), 10 + (50 - 10) * 0.5, 1e-4);
        EXPECT_NEAR(b.getAScaleX(), 2, 1e-4);
        EXPECT_NEAR(b.getAScaleY(), 1.5, 1e-4);
    }
    {
        // Local and relative together: the target's local rotation and the offset are added to the
        // bone's own, 5 + 30 + 1 = 36.
        auto data = project(transformProject(R"(, "local": true, "relative": true, "rotation": 1)"));
        Skeleton skeleton(data.get());
        skeleton.updateWorldTransform();
        const Bone& b = *skeleton.findBone("b");
        EXPECT_NEAR(b.getAppliedRotation(), 5 + 30 + 1, 1e-4);
        EXPECT_NEAR(b.getAX(), 10 + 50, 1e-4);
        EXPECT_NEAR(b.getAScaleX(), 2, 1e-4);  // 1 x (1 + (2 - 1))
    }
}

TEST(Constraints, AreSolvedInTheirOrderAndChildrenFollow) {
    // Two constraints move "b"; the one with the higher order wins. "c", b's
    // child, is recomputed after both.
    auto data = project(R"({ "bones": [ { "name": "root" },
        { "name": "b", "parent": "root" }, { "name": "c", "parent": "b", "x": 10 },
        { "name": "t1", "parent": "root", "x": 100 }, { "name": "t2", "parent": "root", "y": 100 } ],
      "transform": [
        { "name": "second", "order": 2, "bones": [ "b" ], "target": "t2", "rotateMix": 0, "scaleMix": 0, "shearMix": 0 },
        { "name": "first", "order": 1, "bones": [ "b" ], "target": "t1", "rotateMix": 0, "scaleMix": 0, "shearMix": 0 } ] })");
    // The project lists "second" before "first", so the order has to come from the "order" values
    // and not from the position in the file.
    Skeleton skeleton(data.get());
    skeleton.updateWorldTransform();
    EXPECT_NEAR(skeleton.findBone("b")->getWorldY(), 100, 1e-4);
    // 10 is c's own offset with b at x = 0. Had the x = 100 from "first" survived, or had c been
    // computed between the two constraints, this would be 110.
    EXPECT_NEAR(skeleton.findBone("c")->getWorldX(), 10, 1e-4);
    EXPECT_NEAR(skeleton.findBone("c")->getWorldY(), 100, 1e-4);
    std::vector<std::string> order;
    // The update list mixes bones and constraints behind one base type, so dynamic_cast sorts out
    // which kind an item is.
    for (Updatable* item : skeleton.getUpdateCacheList()) {
        if (auto* constraint = dynamic_cast<TransformConstraint*>(item)) order.push_back(constraint->getData().getName().str());
        if (auto* bone = dynamic_cast<Bone*>(item)) order.push_back(bone->getData().getName().str());
    }
    // A target comes before the constraint that reads it. "c" appears once, after the last
    // constraint on its parent, instead of after each of them.
    EXPECT_EQ(order, std::vector<std::string>({"root", "t1", "b", "first", "t2", "second", "c"}));
}

TEST(Constraints, SkinRequiredBonesAndConstraintsFollowTheSkin) {
    auto data = project(R"({ "bones": [ { "name": "root" }, { "name": "extra", "parent": "root", "skin": true, "x": 5 },
        { "name": "b", "parent": "root" }, { "name": "t", "parent": "root", "x": 0, "y": 9 } ],
      "ik": [ { "name": "ik", "skin": true, "bones": [ "b" ], "target": "t" } ],
      "skins": [ { "name": "default" }, { "name": "full", "bones": [ "extra" ], "ik": [ "ik" ] } ] })");
    Skeleton skeleton(data.get());
    skeleton.updateWorldTransform();
    // A bone or constraint marked "skin" stays inactive until a skin that names it is set; the
    // default skin here names neither.
    EXPECT_FALSE(skeleton.findBone("extra")->isActive());
    EXPECT_FALSE(skeleton.findIkConstraint("ik")->isActive());
    EXPECT_FLOAT_EQ(skeleton.findBone("extra")->getWorldX(), 0);  // never updated
    EXPECT_NEAR(angleOf(*skeleton.findBone("b")), 0, 1e-4);
    skeleton.setSkin("full");
    skeleton.updateWorldTransform();
    EXPECT_TRUE(skeleton.findBone("extra")->isActive());
    EXPECT_FLOAT_EQ(skeleton.findBone("extra")->getWorldX(), 5);
    // The target (0, 9) is straight above b, so an active constraint turns b to 90 degrees.
    EXPECT_NEAR(angleOf(*skeleton.findBone("b")), 90, 1e-4);
    // setSkin also takes a name, so the cast picks the overload for a Skin pointer. No update
    // follows before the check: setSkin itself has to refresh what is active.
    skeleton.setSkin(static_cast<Skin*>(nullptr));
    EXPECT_FALSE(skeleton.findIkConstraint("ik")->isActive());
}

// A chain of bones (each 1 along x from its parent) and transform constraints
// on the root that all aim at the tip: each constraint puts the whole chain in
// the order again.
std::string chainUnderConstraints(int bones, int constraints) {
    // The mixes are all 0, so the constraints affect the order of updates but leave the bones
    // where they are. The last bone must therefore end at x = bones - 1.
    std::string json = R"({ "bones": [ { "name": "b0" })";
    for (int i = 1; i < bones; ++i)
        json += R"(, { "name": "b)" + std::to_string(i) + R"(", "parent": "b)" + std::to_string(i - 1) + R"(", "x": 1 })";
    json += R"( ], "transform": [ )";
    for (int i = 0; i < constraints; ++i) {
        if (i > 0) json += ", ";
        json += R"({ "name": "t)" + std::to_string(i) + R"(", "order": )" + std::to_string(i) +
                R"(, "bones": [ "b0" ], "target": "b)" + std::to_string(bones - 1) + R"(", "rotateMix": 0, "translateMix": 0, "scaleMix": 0, "shearMix": 0 })";
    }
    return json + " ] }";
}

TEST(Constraints, ConstraintsOverADeepChainRepeatTheChainInTheOrder) {
    auto data = project(chainUnderConstraints(50, 3));
    // The expected length of the list is 50 + 3 * 50 = 200. Each constraint adds itself and the 49
    // bones below b0, whose positions depend on the bone it has just changed.
    ASSERT_TRUE(data);
    Skeleton skeleton(data.get());
    // The chain up to the target, a constraint, the chain again below b0, ... then once more.
    EXPECT_EQ(skeleton.getUpdateCacheList().size(), 50u + 3 * (1 + 49));
    skeleton.updateWorldTransform();
    EXPECT_FLOAT_EQ(skeleton.findBone("b49")->getWorldX(), 49);
}

TEST(Constraints, AnOrderPastTheLimitUpdatesEachBoneAndConstraintOnce) {
    const int boneCount = 2000;
    // Each constraint would add 2000 entries, itself and 1999 bones. Dividing the limit by 2000
    // and adding 5 therefore passes the limit whatever the division's remainder.
    const int constraintCount = static_cast<int>(Skeleton::maxUpdateCache / boneCount) + 5;
    auto data = project(chainUnderConstraints(boneCount, constraintCount));
    ASSERT_TRUE(data);
    Skeleton skeleton(data.get());
    Vector<Updatable*>& order = skeleton.getUpdateCacheList();
    // Past the limit the list falls back to one entry per bone and constraint. The ASSERT also
    // guards the indexing below.
    ASSERT_EQ(order.size(), static_cast<size_t>(boneCount + constraintCount));
    // The bones come first, in the skeleton's own order, and the constraints follow. A parent
    // comes before its child in this chain, so a single pass still places the last bone correctly.
    for (int i = 0; i < boneCount; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], skeleton.getBones()[static_cast<size_t>(i)]);
    for (int i = 0; i < constraintCount; ++i)
        EXPECT_EQ(order[static_cast<size_t>(boneCount + i)], skeleton.getTransformConstraints()[static_cast<size_t>(i)]);
    skeleton.updateWorldTransform();
    EXPECT_FLOAT_EQ(skeleton.findBone("b1999")->getWorldX(), 1999);
}

// A path on slot "path": knots at (0, 0) and (300, 0) (handles on the line), or
// a closed square, followed by three 50-long bones.
std::string pathProject(const std::string& constraint, bool closed = false) {
    // A knot takes three vertices: the handle before it, the knot and the handle after it. The
    // lengths are running totals, one per knot, so the square's sides of 100 give 100, 200, 300
    // and 400.
    const char* straight = R"("vertexCount": 6, "vertices": [ -100, 0, 0, 0, 100, 0, 200, 0, 300, 0, 400, 0 ], "lengths": [ 300, 600 ])";
    const char* square = R"("closed": true, "vertexCount": 12,
        "vertices": [ 0, 10, 0, 0, 10, 0,  90, 0, 100, 0, 100, 10,  100, 90, 100, 100, 90, 100,  10, 100, 0, 100, 0, 90 ],
        "lengths": [ 100, 200, 300, 400 ])";
    return std::string(R"({ "bones": [ { "name": "root" },
        { "name": "b1", "parent": "root", "length": 50 }, { "name": "b2", "parent": "b1", "x": 50, "length": 50 },
        { "name": "b3", "parent": "b2", "x": 50, "length": 50 } ],
      "slots": [ { "name": "path", "bone": "root", "attachment": "path" } ],
      "path": [ { "name": "follow", "bones": [ "b1", "b2", "b3" ], "target": "path" )") + constraint + R"( } ],
      "skins": [ { "name": "default", "attachments": { "path": { "path": { "type": "path", )" +
           (closed ? square : straight) + " } } } } ] }";
}

TEST(PathConstraint, BonesArePlacedAlongThePathByLengthAndPosition) {
    auto data = project(pathProject(R"(, "positionMode": "fixed", "position": 20, "rotateMode": "tangent")"));
    Skeleton skeleton(data.get());
    skeleton.updateWorldTransform();
    // The first bone sits at the fixed position 20, and the following ones are spaced by the bone
    // length of 50.
    const double expected[] = {20, 70, 120};
    const char* names[] = {"b1", "b2", "b3"};
    for (int i = 0; i < 3; ++i) {
        const Bone& bone = *skeleton.findBone(names[i]);
        // Places along a curve are found approximately, hence the wider tolerance for x than for y
        // and the angle.
        EXPECT_NEAR(bone.getWorldX(), expected[i], 0.05) << names[i];
        EXPECT_NEAR(bone.getWorldY(), 0, 1e-3) << names[i];
        EXPECT_NEAR(angleOf(bone), 0, 1e-3) << names[i];
    }
    PathConstraint& constraint = *skeleton.findPathConstraint("follow");
    constraint.setPosition(-30);  // before the start: along the start's direction
    skeleton.updateWorldTransform();
    EXPECT_NEAR(skeleton.findBone("b1")->getWorldX(), -30, 0.05);
    constraint.setTranslateMix(0.5f);
    constraint.setPosition(100);
    skeleton.updateWorldTransform();
    // The path puts b1 at 100, and a translate mix of 0.5 blends that with the bone's own x of 0.
    EXPECT_NEAR(skeleton.findBone("b1")->getWorldX(), 50, 0.05);
}

// An open straight path along x with a knot every 100 and handles a third of the
// way to the neighbours (so each curve is walked at an even speed), followed by
// one bone at a fixed position.
std::string straightPath(int knots, const std::string& options) {
    std::string vertices;
    for (int i = 0; i < knots; ++i) {
        const double x = 100.0 * i;
        // The three vertices of one knot: handle, knot, handle. The path has 3 * knots vertices
        // but only knots - 1 curves, so its length is 100 * (knots - 1).
        for (double point : {x - 100.0 / 3, x, x + 100.0 / 3})
            vertices += (vertices.empty() ? "" : ", ") + std::to_string(point) + ", 0";
    }
    return R"({ "bones": [ { "name": "root" }, { "name": "b", "parent": "root" } ],
      "slots": [ { "name": "path", "bone": "root", "attachment": "path" } ],
      "path": [ { "name": "follow", "bones": [ "b" ], "target": "path", "positionMode": "fixed" } ],
      "skins": [ { "name": "default", "attachments": { "path": { "path": { "type": "path", "vertexCount": )" +
           std::to_string(3 * knots) + R"(, "vertices": [ )" + vertices + " ], " + options + " } } } } ] }";
}

TEST(PathConstraint, ManyCurvesFindTheCurveOfEachPosition) {
    std::string lengths;
    // Running totals of one entry per knot, 100 up to 40000. The open path ends at 39900, so the
    // last entry lies past its end.
    for (int i = 1; i <= 400; ++i) lengths += (i > 1 ? ", " : "") + std::to_string(100 * i);
    auto data = project(straightPath(400, R"("constantSpeed": true, "lengths": [ )" + lengths + " ]"));
    ASSERT_TRUE(data);
    Skeleton skeleton(data.get());
    PathConstraint& constraint = *skeleton.findPathConstraint("follow");
    // The start, a point inside the first curve, a position exactly on a knot, points further
    // along, and the last curve just before and exactly at its end, 399 * 100.
    for (float position : {0.0f, 5.0f, 100.0f, 150.5f, 12345.0f, 39899.0f, 39900.0f}) {
        constraint.setPosition(position);
        skeleton.updateWorldTransform();
        EXPECT_NEAR(skeleton.findBone("b")->getWorldX(), position, 0.05) << position;
    }
}

TEST(PathConstraint, WithoutConstantSpeedTheFirstCurveWhoseLengthReachesThePositionIsTaken) {
    // Setup lengths that do not grow: 150, 100, 300 for curves of 100 each (one
    // length per knot; an open path's last one is not used).
    auto data = project(straightPath(4, R"("constantSpeed": false, "lengths": [ 150, 100, 300, 400 ])"));
    ASSERT_TRUE(data);
    Skeleton skeleton(data.get());
    PathConstraint& constraint = *skeleton.findPathConstraint("follow");
    // 120 is within the first length: 120 / 150 of the first curve.
    constraint.setPosition(120);
    skeleton.updateWorldTransform();
    // 120 / 150 = 0.8 of a curve that runs from x = 0 to 100.
    EXPECT_NEAR(skeleton.findBone("b")->getWorldX(), 80, 0.05);
    // 200 passes 150 and 100 and is reached by the third: half of it, (200 - 100) / (300 - 100).
    constraint.setPosition(200);
    skeleton.updateWorldTransform();
    // The third curve runs from x = 200 to 300, so its middle is 250. The total before it is 100,
    // the second entry, even though the first one is larger.
    EXPECT_NEAR(skeleton.findBone("b")->getWorldX(), 250, 0.05);
}

TEST(PathConstraint, PercentPositionAndSpacing) {
    auto data = project(pathProject(R"(, "position": 0.5, "spacingMode": "percent", "spacing": 0.1, "rotateMode": "tangent")"));
    Skeleton skeleton(data.get());
    skeleton.updateWorldTransform();
    // Percentages are taken of the path's length of 300: 0.5 puts the first bone at 150, and a
    // spacing of 0.1 puts the next ones 30 apart. The bones' own length of 50 plays no part in the
    // spacing.
    EXPECT_NEAR(skeleton.findBone("b1")->getWorldX(), 150, 0.05);
    EXPECT_NEAR(skeleton.findBone("b2")->getWorldX(), 180, 0.05);
    EXPECT_NEAR(skeleton.findBone("b3")->getWorldX(), 210, 0.05);
}

TEST(PathConstraint, ChainModesPointEachBoneAtTheNextOnAClosedPath) {
    auto data = project(pathProject(R"(, "positionMode": "fixed", "position": 380, "spacingMode": "fixed", "spacing": 40, "rotateMode": "chainScale")", true));
    Skeleton skeleton(data.get());
    skeleton.updateWorldTransform();
    const Bone& b1 = *skeleton.findBone("b1");
    const Bone& b2 = *skeleton.findBone("b2");
    const Bone& b3 = *skeleton.findBone("b3");
    // 380 is on the square's last side (0, 100) -> (0, 0); 420 wraps to 20 on the first.
    EXPECT_NEAR(b1.getWorldX(), 0, 0.5);
    // The last side starts at a running total of 300, so 380 is 80 down from (0, 100), at y = 20.
    EXPECT_NEAR(b1.getWorldY(), 20, 0.5);
    EXPECT_NEAR(b2.getWorldX(), 20, 0.5);
    EXPECT_NEAR(b2.getWorldY(), 0, 0.5);
    // b1 points at b2 and is scaled to reach it; b2 at b3.
    EXPECT_NEAR(angleOf(b1), std::atan2(b2.getWorldY() - b1.getWorldY(), b2.getWorldX() - b1.getWorldX()) / rad, 0.01);
    // The two bones are about 28.3 apart, so the 50-long b1 has to shrink to about 0.57 of its
    // length for its tip to land on b2.
    EXPECT_NEAR(std::hypot(tipX(b1) - b2.getWorldX(), tipY(b1) - b2.getWorldY()), 0, 0.5);
    EXPECT_NEAR(angleOf(b2), std::atan2(b3.getWorldY() - b2.getWorldY(), b3.getWorldX() - b2.getWorldX()) / rad, 0.01);
}

TEST(PathConstraint, AWorldLengthPastThePathsVerticesFollowsTheVerticesThereAre) {
    auto data = project(pathProject(R"(, "positionMode": "fixed", "position": 20, "rotateMode": "tangent")"));
    Skeleton skeleton(data.get());
    auto* path = static_cast<PathAttachment*>(skeleton.findSlot("path")->getAttachment());
    // The path holds 12 floats, and this length claims vastly more. The bones must land where they
    // do with the right length, at 70 and 120.
    path->setWorldVerticesLength(size_t(1) << 40);
    skeleton.updateWorldTransform();
    EXPECT_NEAR(skeleton.findBone("b2")->getWorldX(), 70, 0.05);
    EXPECT_NEAR(skeleton.findBone("b3")->getWorldX(), 120, 0.05);
}

TEST(PathConstraint, WithoutAPathAttachmentNothingMoves) {
    auto data = project(pathProject(R"(, "position": 0.5)"));
    Skeleton skeleton(data.get());
    // The slot remains the constraint's target but holds no path, so the bones keep their own
    // places, with b2 at 50. The second half of the test takes the target itself away.
    skeleton.findSlot("path")->setAttachment(nullptr);
    skeleton.updateWorldTransform();
    EXPECT_FLOAT_EQ(skeleton.findBone("b2")->getWorldX(), 50);
    skeleton.findPathConstraint("follow")->setTarget(nullptr);
    skeleton.updateWorldTransform();
    EXPECT_FLOAT_EQ(skeleton.findBone("b3")->getWorldX(), 100);
}

} // namespace
} // namespace spine::test
