// Each timeline kind applied on its own: the blend modes, easing, what happens
// before the first key and while mixing out, and the discrete timelines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SpineTestSupport.h"

namespace spine::test {
namespace {

// A small skeleton in JSON, to which the tests apply single timelines directly, without an
// animation or its state. A test typically keys a timeline by hand, applies it at a chosen time
// with a blend mode and alpha, and reads the pose back. Timelines address their targets by index,
// so the order in this text matters: root is bone 0 and b is bone 1, while slots s, m and w are 0,
// 1 and 2. The pose carries over from one apply to the next within a test, so later expectations
// often depend on the calls before them.
const char* const timelineProject = R"({
  "bones": [ { "name": "root" },
             { "name": "b", "parent": "root", "x": 10, "y": 5, "rotation": 10, "scaleX": 2, "scaleY": 1.5 } ],
  "slots": [ { "name": "s", "bone": "b", "color": "80808080", "dark": "102030", "attachment": "one" },
             { "name": "m", "bone": "b", "attachment": "plain" },
             { "name": "w", "bone": "b", "attachment": "weighted" } ],
  "ik": [ { "name": "ik", "bones": [ "b" ], "target": "root", "mix": 0.5, "softness": 2 } ],
  "transform": [ { "name": "tc", "bones": [ "b" ], "target": "root", "rotateMix": 0.2 } ],
  "skins": [ { "name": "default", "attachments": {
      "s": { "one": { "width": 1, "height": 1 }, "two": { "width": 2, "height": 2 } },
      "m": { "plain": { "type": "mesh", "uvs": [ 0, 0, 1, 0, 1, 1 ], "triangles": [ 0, 1, 2 ],
                        "vertices": [ 0, 0, 10, 0, 10, 10 ], "hull": 3 },
             "linked": { "type": "linkedmesh", "parent": "plain", "deform": true },
             "unlinked": { "type": "linkedmesh", "parent": "plain", "deform": false } },
      "w": { "weighted": { "type": "mesh", "uvs": [ 0, 0, 1, 0 ], "triangles": [],
                           "vertices": [ 1, 1, 5, 0, 1, 2, 0, 1, 1, 0.5, 1, 2, 2, 0.5 ], "hull": 2 } } } } ]
})";

class TimelineTest : public testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use the skeleton
    // and bone without checking them.
    void SetUp() override {
        std::string error;
        data = readJson(timelineProject, &error);
        ASSERT_TRUE(data) << error;
        skeleton = std::make_unique<Skeleton>(data.get());
        bone = skeleton->findBone("b");
    }
    // Members are destroyed in reverse order, so the skeleton goes before the data it was built
    // from. The bone pointer is borrowed from the skeleton.
    std::unique_ptr<SkeletonData> data;
    std::unique_ptr<Skeleton> skeleton;
    Bone* bone = nullptr;
};

// x(t) = p solved exactly, y(t) returned.
double exactBezier(double cx1, double cy1, double cx2, double cy2, double p) {
    // The curve runs from (0, 0) to (1, 1), so the first Bezier term drops out and the last is t
    // cubed. With both control x values between 0 and 1, x never falls as t grows, which the
    // bisection below relies on.
    auto x = [&](double t) { return 3 * (1 - t) * (1 - t) * t * cx1 + 3 * (1 - t) * t * t * cx2 + t * t * t; };
    double low = 0, high = 1;
    // The conditional picks the bound to move to the midpoint. For control x values 0.25 and 0.75
    // and p = 0.5, the first midpoint gives x = 0.5, which is not below p, so high becomes 0.5.
    // Eighty halvings go beyond the precision of a double.
    for (int i = 0; i < 80; ++i) (x((low + high) / 2) < p ? low : high) = (low + high) / 2;
    const double t = (low + high) / 2;
    return 3 * (1 - t) * (1 - t) * t * cy1 + 3 * (1 - t) * t * t * cy2 + t * t * t;
}

TEST(CurveTimeline, CurveTypesAndPercents) {
    // Four frames have three spans between them, so curves can be set for frames 0 to 2. The curve
    // types read back are 0 for linear, 1 for stepped and 2 for Bezier.
    RotateTimeline timeline(4);
    EXPECT_EQ(timeline.getFrameCount(), 4u);
    timeline.setStepped(0);
    EXPECT_EQ(timeline.getCurveType(0), 1);
    EXPECT_EQ(timeline.getCurvePercent(0, 0.7f), 0);
    timeline.setLinear(0);
    EXPECT_EQ(timeline.getCurveType(0), 0);
    // Percents are clamped to the range 0 to 1, and a NaN counts as 0, so a bad time cannot spread
    // into the pose.
    EXPECT_EQ(timeline.getCurvePercent(0, 1.5f), 1);
    EXPECT_EQ(timeline.getCurvePercent(0, 0.25f), 0.25f);
    EXPECT_EQ(timeline.getCurvePercent(0, NAN), 0);
    timeline.setCurve(1, 0.25f, 0, 0.75f, 1);
    EXPECT_EQ(timeline.getCurveType(1), 2);
    // The last frame has no curve, and frames beyond stay linear and safe.
    timeline.setStepped(3);
    timeline.setCurve(99, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(timeline.getCurveType(3), 0);
    EXPECT_EQ(timeline.getCurvePercent(99, 0.3f), 0.3f);
    // One control value that is not a number is enough to leave the span linear.
    timeline.setCurve(2, NAN, 0, 1, 1);
    EXPECT_EQ(timeline.getCurveType(2), 0);
}

TEST(CurveTimeline, BezierPercentsFollowTheCurve) {
    // The set includes hard shapes: {0, 1, 0, 1} gives x = t cubed and so rises almost vertically
    // at the start, {1, 0, 1, 0} does so at the end, and the last one dips below 0 and overshoots
    // 1.
    const float curves[][4] = {{0.25f, 0, 0.75f, 1}, {0.196f, 0.86f, 0.75f, 1}, {0.9f, 0.1f, 0.1f, 0.9f},
                               {0, 1, 0, 1},         {1, 0, 1, 0},             {0.5f, -0.5f, 0.5f, 1.5f}};
    for (const auto& c : curves) {
        TranslateTimeline timeline(2);
        timeline.setCurve(0, c[0], c[1], c[2], c[3]);
        // Repeated steps of 0.05 pick up rounding error, so the limit lies slightly above 1 to
        // keep the end point in the loop.
        for (double p = 0; p <= 1.0001; p += 0.05) {
            const double expected = exactBezier(c[0], c[1], c[2], c[3], p);
            EXPECT_NEAR(timeline.getCurvePercent(0, static_cast<float>(p)), expected, 2e-4)
                << c[0] << " " << c[1] << " " << c[2] << " " << c[3] << " at " << p;
        }
    }
}

// Translate keyed offset 20 (setup x 10, pose x 30), alpha 0.5, for each blend.
TEST_F(TimelineTest, BlendModesCombineKeyedSetupAndPose) {
    struct Case {
        MixBlend blend;
        float time;
        float expected;
    };
    // Setup ignores the pose and gives 20, while Add builds on it and gives 40. Before the first
    // key, First fades the pose halfway back to setup, from 30 to 20, and Replace and Add leave it
    // alone.
    const Case cases[] = {
        {MixBlend_Setup, 1, 10 + 20 * 0.5f},          // setup + offset * alpha
        {MixBlend_First, 1, 30 + (30 - 30) * 0.5f},   // pose toward setup + offset (30): stays 30
        {MixBlend_Replace, 1, 30},                    // the same keyed value, from the pose
        {MixBlend_Add, 1, 30 + 20 * 0.5f},            // pose + offset * alpha
        {MixBlend_Setup, 0, 10},                      // before the first key: setup
        {MixBlend_First, 0, 30 + (10 - 30) * 0.5f},   // toward setup
        {MixBlend_Replace, 0, 30},                    // unchanged
        {MixBlend_Add, 0, 30},
    };
    TranslateTimeline timeline(2);
    timeline.setBoneIndex(1);
    // Both keys hold the same offset, so interpolation plays no part in the results. The first key
    // is at 0.5, which makes time 0 fall before it.
    timeline.setFrame(0, 0.5f, 20, 0);
    timeline.setFrame(1, 2, 20, 0);
    for (const Case& c : cases) {
        // Each case needs the pose at 30 again, because the apply before it has changed x.
        bone->setX(30);
        timeline.apply(*skeleton, 0, c.time, nullptr, 0.5f, c.blend, MixDirection_In);
        EXPECT_FLOAT_EQ(bone->getX(), c.expected) << "blend " << c.blend << " at " << c.time;
    }
}

TEST_F(TimelineTest, RotationsAreRelativeToSetupAndTurnTheShortWay) {
    RotateTimeline timeline(2);
    timeline.setBoneIndex(1);
    timeline.setFrame(0, 0, 170);
    timeline.setFrame(1, 1, -170);  // 20 degrees the short way, through 180
    // The keys turn from 170 to 190, so halfway is 180, and the setup rotation of 10 makes 190.
    // The remainder removes whole turns, so a result of -170 passes as well.
    timeline.apply(*skeleton, 0, 0.5f, nullptr, 1, MixBlend_Setup, MixDirection_In);
    EXPECT_NEAR(std::remainder(bone->getRotation() - (10 + 180), 360.0f), 0, 1e-4);
    bone->setRotation(100);
    timeline.apply(*skeleton, 0, 0, nullptr, 0.5f, MixBlend_Replace, MixDirection_In);
    // From 100 toward 180 (setup 10 + 170), the short way: 140.
    EXPECT_NEAR(bone->getRotation(), 140, 1e-4);
    timeline.apply(*skeleton, 0, -1, nullptr, 1, MixBlend_Setup, MixDirection_In);
    EXPECT_FLOAT_EQ(bone->getRotation(), 10);
}

TEST_F(TimelineTest, ScaleKeysAreFactorsAndKeepTheirSignWhileMixingOut) {
    ScaleTimeline timeline(1);
    timeline.setBoneIndex(1);
    timeline.setFrame(0, 0, -1, 2);
    // Y is the keyed 2 times the setup 1.5, which is 3.
    timeline.apply(*skeleton, 0, 0, nullptr, 1, MixBlend_Setup, MixDirection_In);
    EXPECT_FLOAT_EQ(bone->getScaleX(), -2);  // -1 x setup 2
    EXPECT_FLOAT_EQ(bone->getScaleY(), 3);
    // Mixing out toward setup: the keyed -2 counts as +2, so x does not pass 0.
    bone->setScaleX(2);
    timeline.apply(*skeleton, 0, 0, nullptr, 0.5f, MixBlend_Setup, MixDirection_Out);
    EXPECT_FLOAT_EQ(bone->getScaleX(), 2);
    // Mixing in keeps the keyed sign: halfway from setup 2 to -2 is 2 + (-2 - 2) * 0.5 = 0.
    timeline.apply(*skeleton, 0, 0, nullptr, 0.5f, MixBlend_Setup, MixDirection_In);
    EXPECT_FLOAT_EQ(bone->getScaleX(), 0);
}

TEST_F(TimelineTest, ShearKeysAreOffsetsOfTheSetupShear) {
    ShearTimeline timeline(2);
    timeline.setBoneIndex(1);
    timeline.setFrame(0, 0, 10, 20);
    timeline.setFrame(1, 1, 30, 40);
    // A quarter of the way gives 10 + 20 * 0.25 = 15 and 20 + 20 * 0.25 = 25. The JSON gives b no
    // shear, so the setup adds 0.
    timeline.apply(*skeleton, 0, 0.25f, nullptr, 1, MixBlend_Setup, MixDirection_In);
    EXPECT_FLOAT_EQ(bone->getShearX(), 15);
    EXPECT_FLOAT_EQ(bone->getShearY(), 25);
}

TEST_F(TimelineTest, ColorTimelinesInterpolateLightAndDark) {
    Slot* slot = skeleton->findSlot("s");
    EXPECT_TRUE(slot->hasDarkColor());
    TwoColorTimeline timeline(2);
    timeline.setSlotIndex(0);
    // After the frame index and time come red, green, blue and alpha of the light colour, then
    // red, green and blue of the dark one.
    timeline.setFrame(0, 0, 1, 0, 0, 1, 0, 0, 0);
    timeline.setFrame(1, 1, 0, 1, 0, 0, 1, 1, 1);
    timeline.apply(*skeleton, 0, 0.25f, nullptr, 1, MixBlend_Setup, MixDirection_In);
    EXPECT_FLOAT_EQ(slot->getColor().r, 0.75f);
    EXPECT_FLOAT_EQ(slot->getColor().g, 0.25f);
    EXPECT_FLOAT_EQ(slot->getColor().a, 0.75f);
    EXPECT_FLOAT_EQ(slot->getDarkColor().r, 0.25f);
    EXPECT_FLOAT_EQ(slot->getDarkColor().b, 0.25f);
    // Half mixed from the setup colour 0x80 / 255.
    timeline.apply(*skeleton, 0, 0, nullptr, 0.5f, MixBlend_Setup, MixDirection_In);
    EXPECT_NEAR(slot->getColor().r, (128 / 255.0f + 1) / 2, 1e-6);
    // The setup dark colour 102030 has green 0x20, about 0.125; halfway to the keyed 0 leaves
    // about 0.063.
    EXPECT_NEAR(slot->getDarkColor().g, (0x20 / 255.0f) / 2, 1e-6);
    ColorTimeline single(1);
    single.setFrame(0, 0, 0.1f, 0.2f, 0.3f, 0.4f);
    // Time 5 is past the only key, whose value is held. No slot index was set, so the timeline
    // works on slot 0, which is s.
    single.apply(*skeleton, 0, 5, nullptr, 1, MixBlend_Replace, MixDirection_In);
    EXPECT_FLOAT_EQ(slot->getColor().b, 0.3f);
    single.apply(*skeleton, 0, -1, nullptr, 1, MixBlend_Setup, MixDirection_In);
    EXPECT_FLOAT_EQ(slot->getColor().a, 128 / 255.0f);
}

TEST_F(TimelineTest, AttachmentKeysShowByNameAndRestoreSetup) {
    Slot* slot = skeleton->findSlot("s");
    AttachmentTimeline timeline(3);
    timeline.setSlotIndex(0);
    timeline.setFrame(0, 1, "two");
    timeline.setFrame(1, 2, String());  // no name: nothing shown
    timeline.setFrame(2, 3, "missing");
    // Gives "none" for an empty slot, so that one string comparison covers both states.
    auto shown = [&] { return slot->getAttachment() ? slot->getAttachment()->getName().str() : std::string("none"); };
    // Attachments are not blended: the last key at or before the time counts, so 1.5 still shows
    // the key of time 1.
    timeline.apply(*skeleton, 0, 1.5f, nullptr, 1, MixBlend_Replace, MixDirection_In);
    EXPECT_EQ(shown(), "two");
    timeline.apply(*skeleton, 0, 2, nullptr, 1, MixBlend_Replace, MixDirection_In);
    EXPECT_EQ(shown(), "none");
    timeline.apply(*skeleton, 0, 0.5f, nullptr, 1, MixBlend_Replace, MixDirection_In);
    EXPECT_EQ(shown(), "none");  // before the first key, replace changes nothing
    timeline.apply(*skeleton, 0, 0.5f, nullptr, 1, MixBlend_First, MixDirection_In);
    EXPECT_EQ(shown(), "one");
    timeline.apply(*skeleton, 0, 9, nullptr, 1, MixBlend_Replace, MixDirection_In);
    EXPECT_EQ(shown(), "none");  // a name no skin holds
    // Mixing out with Setup restores the setup attachment, even though the key in force at 1.5
    // names "two".
    timeline.apply(*skeleton, 0, 1.5f, nullptr, 1, MixBlend_Setup, MixDirection_Out);
    EXPECT_EQ(shown(), "one");
    EXPECT_EQ(timeline.getFrameCount(), 3u);
    EXPECT_TRUE(timeline.getAttachmentNames()[1].isNull());
}

TEST_F(TimelineTest, DeformKeysOffsetThePlainMeshAndItsLinkedMeshes) {
    Slot* slot = skeleton->findSlot("m");
    auto* plain = static_cast<MeshAttachment*>(slot->getAttachment());
    DeformTimeline timeline(2);
    timeline.setSlotIndex(1);
    timeline.setAttachment(plain);
    Vector<float> first{0, 0, 0, 0, 0, 0}, second{2, 4, 0, 0, -2, 0};
    timeline.setFrame(0, 0, first);
    timeline.setFrame(1, 1, second);
    // Halfway between the keys the offsets are 1, 2, 0, 0, -1, 0. Added to the mesh's own vertices
    // 0, 0, 10, 0, 10, 10, they give the positions expected below.
    timeline.apply(*skeleton, 0, 0.5f, nullptr, 1, MixBlend_Replace, MixDirection_In);
    // Unweighted: the deform holds positions.
    EXPECT_EQ(slot->getDeform(), Vector<float>({1, 2, 10, 0, 9, 10}));
    // Before the first key, First at alpha 0.5 fades the deform left by the last call halfway to
    // the setup vertices: x of vertex 0 goes from 1 to 0.5, x of vertex 2 from 9 to 9.5.
    timeline.apply(*skeleton, 0, -1, nullptr, 0.5f, MixBlend_First, MixDirection_In);
    EXPECT_EQ(slot->getDeform(), Vector<float>({0.5f, 1, 10, 0, 9.5f, 10}));
    // Setup before the first key empties the deform, which means the mesh's own vertices are used.
    timeline.apply(*skeleton, 0, -1, nullptr, 1, MixBlend_Setup, MixDirection_In);
    EXPECT_TRUE(slot->getDeform().empty());

    // A linked mesh that inherits deform takes the parent's keys; one that does not, ignores them.
    Skin* skin = data->getDefaultSkin();
    slot->setAttachment(skin->getAttachment(1, "linked"));
    timeline.apply(*skeleton, 0, 1, nullptr, 1, MixBlend_Setup, MixDirection_In);
    EXPECT_EQ(slot->getDeform().size(), 6u);
    slot->setAttachment(skin->getAttachment(1, "unlinked"));
    EXPECT_TRUE(slot->getDeform().empty());  // a new attachment empties the deform
    timeline.apply(*skeleton, 0, 1, nullptr, 1, MixBlend_Setup, MixDirection_In);
    EXPECT_TRUE(slot->getDeform().empty());
}

TEST_F(TimelineTest, DeformKeysOfWeightedMeshesOffsetEachInfluence) {
    Slot* slot = skeleton->findSlot("w");
    auto* mesh = static_cast<MeshAttachment*>(slot->getAttachment());
    // In the JSON each vertex is a bone count followed by bone index, x, y and weight per
    // influence. One influence for the first vertex and two for the second make three, with an x
    // and y offset each.
    ASSERT_EQ(mesh->getDeformLength(), 6u);  // three influences
    DeformTimeline timeline(1);
    timeline.setSlotIndex(2);
    timeline.setAttachment(mesh);
    Vector<float> key{1, 0, 0, 1, 0, 2};
    timeline.setFrame(0, 0, key);
    // The deform starts empty, so Add at alpha 0.5 leaves half of every key value. For a weighted
    // mesh the deform holds offsets, not positions.
    timeline.apply(*skeleton, 0, 0, nullptr, 0.5f, MixBlend_Add, MixDirection_In);
    EXPECT_EQ(slot->getDeform(), Vector<float>({0.5f, 0, 0, 0.5f, 0, 1}));
    // Both the computed vertices and the expected values read the bones' world matrices, which
    // this call brings up to date.
    skeleton->updateWorldTransform();
    float world[4];
    mesh->computeWorldVertices(*slot, 0, 4, world, 0, 2);
    // Vertex 0: bone b at bind (5 + 0.5, 0); vertex 1: half the root at (1, 1 + 0.5),
    // half b at (2, 2 + 1).
    Bone& b = *skeleton->findBone("b");
    // The ik and tc constraints can move b as well, so the expectation uses its matrix after the
    // update and not fixed numbers.
    EXPECT_NEAR(world[0], 5.5f * b.getA() + b.getWorldX(), 1e-4);
    EXPECT_NEAR(world[1], 5.5f * b.getC() + b.getWorldY(), 1e-4);
    EXPECT_NEAR(world[2], 0.5f * 1 + 0.5f * (2 * b.getA() + 3 * b.getB() + b.getWorldX()), 1e-4);
    EXPECT_NEAR(world[3], 0.5f * 1.5f + 0.5f * (2 * b.getC() + 3 * b.getD() + b.getWorldY()), 1e-4);
    // Keys made for other vertices are ignored.
    Vector<float> wrong{1, 2};
    timeline.setFrame(0, 0, wrong);
    // Starting from an empty deform makes any write by the mismatched key visible: it holds 2
    // values where the mesh needs 6.
    slot->getDeform().clear();
    timeline.apply(*skeleton, 0, 0, nullptr, 1, MixBlend_Setup, MixDirection_In);
    EXPECT_TRUE(slot->getDeform().empty());
}

TEST_F(TimelineTest, DrawOrderKeysReorderSlotsAndRestoreTheSetupOrder) {
    DrawOrderTimeline timeline(2);
    // A draw order key lists slot indices from first drawn to last, so 2, 1, 0 draws w, m, s. An
    // empty list stands for the setup order.
    Vector<int> reversed{2, 1, 0}, setup;
    timeline.setFrame(0, 1, reversed);
    timeline.setFrame(1, 2, setup);
    auto order = [&] {
        std::string names;
        for (Slot* slot : skeleton->getDrawOrder()) names += slot->getData().getName().str();
        return names;
    };
    timeline.apply(*skeleton, 0, 1, nullptr, 1, MixBlend_Replace, MixDirection_In);
    EXPECT_EQ(order(), "wms");
    timeline.apply(*skeleton, 0, 0, nullptr, 1, MixBlend_Replace, MixDirection_In);
    EXPECT_EQ(order(), "wms");  // before the first key, replace leaves it
    timeline.apply(*skeleton, 0, 2.5f, nullptr, 1, MixBlend_Replace, MixDirection_In);
    EXPECT_EQ(order(), "smw");
    // Reverses the order again, so that the mix-out on the next line has something to undo. That
    // call restores setup although the key at time 1 asks for the reversed order.
    timeline.apply(*skeleton, 0, 1, nullptr, 1, MixBlend_Replace, MixDirection_In);
    timeline.apply(*skeleton, 0, 1, nullptr, 1, MixBlend_Setup, MixDirection_Out);
    EXPECT_EQ(order(), "smw");
    Vector<int> broken{0, 5, 1};  // an index out of range: the key is not used
    timeline.setFrame(0, 1, broken);
    timeline.apply(*skeleton, 0, 1, nullptr, 1, MixBlend_Replace, MixDirection_In);
    EXPECT_EQ(order(), "smw");
}

TEST_F(TimelineTest, EventKeysFireInTheirWindowAndAcrossTheLoop) {
    EventData data("e");
    EventTimeline timeline(3);
    timeline.setFrame(0, new Event(0, data));
    timeline.setFrame(1, new Event(0.5f, data));
    timeline.setFrame(2, new Event(0.5f, data));
    // Collects the times of the events fired when moving from last to time. The window leaves out
    // last and includes time, so consecutive calls that share a boundary fire a key on it once.
    auto fired = [&](float last, float time) {
        Vector<Event*> events;
        timeline.apply(*skeleton, last, time, &events, 1, MixBlend_Replace, MixDirection_In);
        std::vector<float> times;
        for (Event* event : events) times.push_back(event->getTime());
        return times;
    };
    // A last time of -1 lies before the first key, which is what lets the event at 0 fire.
    EXPECT_EQ(fired(-1, 0), std::vector<float>({0}));
    EXPECT_EQ(fired(0, 0.4f), std::vector<float>());
    // Two keys at the same time both fire, and a key exactly at the end of the window counts.
    EXPECT_EQ(fired(0.4f, 0.5f), std::vector<float>({0.5f, 0.5f}));
    EXPECT_EQ(fired(0.5f, 0.9f), std::vector<float>());
    EXPECT_EQ(fired(0.9f, 0.1f), std::vector<float>({0}));  // wrapped
    // When time is below last, the animation has looped: first the keys after 0.4 fire up to the
    // end, then those from the start up to 0.2. The events therefore come out as 0.5, 0.5, 0.
    EXPECT_EQ(fired(0.4f, 0.2f), std::vector<float>({0.5f, 0.5f, 0}));
    EXPECT_EQ(timeline.getFrames(), Vector<float>({0, 0.5f, 0.5f}));
}

TEST_F(TimelineTest, ConstraintTimelinesKeyMixesAndTheSwitchesOfTheKeyBefore) {
    IkConstraint* ik = skeleton->findIkConstraint("ik");
    IkConstraintTimeline timeline(2);
    timeline.setFrame(0, 0, 1, 0, -1, true, false);
    timeline.setFrame(1, 1, 0, 4, 1, false, true);
    // Mix and softness are interpolated: 1 toward 0 gives 0.25, and 0 toward 4 gives 3. Bend
    // direction, compress and stretch cannot be, so they come from key 0 although time 0.75 is
    // nearer to key 1.
    timeline.apply(*skeleton, 0, 0.75f, nullptr, 1, MixBlend_Replace, MixDirection_In);
    EXPECT_FLOAT_EQ(ik->getMix(), 0.25f);
    EXPECT_FLOAT_EQ(ik->getSoftness(), 3);
    EXPECT_EQ(ik->getBendDirection(), -1);
    EXPECT_TRUE(ik->getCompress());
    EXPECT_FALSE(ik->getStretch());
    timeline.apply(*skeleton, 0, -1, nullptr, 1, MixBlend_Setup, MixDirection_In);
    EXPECT_FLOAT_EQ(ik->getMix(), 0.5f);
    EXPECT_FLOAT_EQ(ik->getSoftness(), 2);
    EXPECT_EQ(ik->getBendDirection(), 1);

    TransformConstraint* transform = skeleton->findTransformConstraint("tc");
    TransformConstraintTimeline mixes(1);
    mixes.setFrame(0, 0, 0.1f, 0.2f, 0.3f, 0.4f);
    mixes.apply(*skeleton, 0, 0, nullptr, 0.5f, MixBlend_Setup, MixDirection_In);
    EXPECT_FLOAT_EQ(transform->getRotateMix(), 0.15f);  // from setup 0.2 halfway to 0.1
    // The JSON sets no shear mix for tc, so its setup value is 1, and halfway to the keyed 0.4 is
    // 0.7.
    EXPECT_FLOAT_EQ(transform->getShearMix(), 0.7f);
}

TEST(TimelineIds, EachKindAndTargetHasItsOwnPropertyId) {
    std::vector<std::unique_ptr<Timeline>> timelines;
    // Hands each timeline to a unique_ptr, which frees it at the end of the test.
    auto add = [&](Timeline* timeline) { timelines.emplace_back(timeline); };
    // Two rounds with different indices show that the id depends on the target as well as on the
    // kind.
    for (int index = 0; index < 2; ++index) {
        auto* rotate = new RotateTimeline(1);
        rotate->setBoneIndex(index);
        add(rotate);
        auto* translate = new TranslateTimeline(1);
        translate->setBoneIndex(index);
        add(translate);
        auto* scale = new ScaleTimeline(1);
        scale->setBoneIndex(index);
        add(scale);
        auto* shear = new ShearTimeline(1);
        shear->setBoneIndex(index);
        add(shear);
        auto* color = new ColorTimeline(1);
        color->setSlotIndex(index);
        add(color);
        auto* two = new TwoColorTimeline(1);
        two->setSlotIndex(index);
        add(two);
        auto* attachment = new AttachmentTimeline(1);
        attachment->setSlotIndex(static_cast<size_t>(index));
        add(attachment);
        auto* ik = new IkConstraintTimeline(1);
        ik->setIkConstraintIndex(index);
        add(ik);
        auto* transform = new TransformConstraintTimeline(1);
        transform->setTransformConstraintIndex(index);
        add(transform);
        auto* position = new PathConstraintPositionTimeline(1);
        position->setPathConstraintIndex(index);
        add(position);
        auto* spacing = new PathConstraintSpacingTimeline(1);
        spacing->setPathConstraintIndex(index);
        add(spacing);
        auto* mix = new PathConstraintMixTimeline(1);
        mix->setPathConstraintIndex(index);
        add(mix);
    }
    // Events and draw order belong to the whole skeleton and take no index, so there is one of
    // each.
    add(new EventTimeline(1));
    add(new DrawOrderTimeline(1));
    std::set<int> ids;
    for (auto& timeline : timelines) ids.insert(timeline->getPropertyId());
    // Twelve kinds for two targets plus these two make 26 timelines. A set drops duplicates, so
    // any shared id would make it smaller.
    EXPECT_EQ(ids.size(), timelines.size());
}

} // namespace
} // namespace spine::test
