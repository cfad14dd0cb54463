// The parts of the 5.x formats beyond the plain export: weights that index the
// file's bone list, linked meshes, the generic timelines of 5.6 with slot
// z-index and alpha, IK timelines of binary files, data of version 4.5,
// animations of another armature, the animation cache, and the bound on what
// one build makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "BinaryWriter.h"
#include "FixtureFiles.h"
#include "HeadlessFactory.h"
#include "dragonbones-runtime/animation/Animation.h"
#include "dragonbones-runtime/armature/Bone.h"
#include "dragonbones-runtime/armature/MeshVertices.h"
#include "dragonbones-runtime/armature/Slot.h"
#include "dragonbones-runtime/core/RuntimeLog.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/DisplayData.h"
#include "dragonbones-runtime/model/DragonBonesData.h"

namespace {

using namespace dbtest;

// The posed (x, y) of every vertex of the mesh the slot shows.
std::vector<Point> posedVertices(Slot* slot) {
    std::vector<Point> points;
    const DeformVertices* deform = slot->getDeformVertices();
    if (!deform || !deform->verticesData) return points;
    MeshRecord record;
    if (!readMeshRecord(*deform->verticesData, record)) return points;
    points.resize(size_t(record.vertexCount));
    const bool posed = poseMeshVertices(*deform->verticesData, *deform, 1.0f, record.vertexCount,
                                        [&](int32_t i, float x, float y) { points[size_t(i)] = {x, y}; });
    if (!posed) {  // unweighted without deform: the setup vertices
        const auto& floats = deform->verticesData->data->floatArray;
        for (size_t i = 0; i < points.size(); ++i)
            points[i] = {floats[record.vertexOffset + 2 * i], floats[record.vertexOffset + 2 * i + 1]};
    }
    return points;
}

std::vector<std::string> slotOrder(const Armature* armature) {
    std::vector<std::string> names;
    for (const Slot* slot : armature->getSlots()) names.push_back(slot->getName());
    return names;
}

// The child bone comes first in the file; the weights index the file's list
// (0 = tip at (110, 20), 1 = base at (10, 20)).
const char* const ChildFirst = R"({"version":"5.5","name":"w","frameRate":10,"armature":[{"name":"a",
 "bone":[{"name":"tip","parent":"base","transform":{"x":100}},{"name":"base","transform":{"x":10,"y":20}}],
 "slot":[{"name":"m","parent":"base"}],
 "skin":[{"slot":[{"name":"m","display":[{"type":"mesh","name":"tri","vertices":[0,0,10,0,10,10],"uvs":[0,0,1,0,1,1],
   "triangles":[0,1,2],"weights":[1,0,1, 1,1,1, 2,0,0.5,1,0.5],"slotPose":[1,0,0,1,0,0],
   "bonePose":[0,1,0,0,1,110,20, 1,1,0,0,1,10,20]}]}]}]}]})";

TEST(Weights, BoneIndicesNameTheBonesInTheFilesOrder) {
    HeadlessFactory factory;
    for (const bool binary : {false, true}) {
        const std::string name = binary ? "binary" : "json";
        DragonBonesData* data = parse(factory, ChildFirst, "source");
        ASSERT_NE(data, nullptr);
        if (binary) data = parse(factory, writeBinary(ChildFirst, *data), name);
        ASSERT_NE(data, nullptr) << name;
        const MeshDisplayData* mesh = data->getArmature("a")->getMesh("default", "m", "tri");
        ASSERT_NE(mesh->vertices.weight, nullptr);
        std::vector<std::string> bones;
        for (const BoneData* bone : mesh->vertices.weight->bones) bones.push_back(bone->name);
        EXPECT_EQ(bones, (std::vector<std::string>{"tip", "base"})) << name;

        Armature* armature = factory.buildArmature("a", binary ? name : "source");
        ASSERT_NE(armature, nullptr);
        armature->getBone("tip")->offset.y = 7.0f;
        armature->invalidUpdate();
        armature->advanceTime(0.0f);
        const std::vector<Point> points = posedVertices(armature->getSlot("m"));
        ASSERT_EQ(points.size(), 3u);
        const float expected[3][2] = {{0, 7}, {10, 0}, {10, 13.5f}};  // tip's vertex moves, base's stays, the shared one half
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(points[i].x, expected[i][0], 1e-4) << name << " vertex " << i;
            EXPECT_NEAR(points[i].y, expected[i][1], 1e-4) << name << " vertex " << i;
        }
        armature->dispose();
        factory.removeDragonBonesData("source");
    }
}

// "src" shows mesh m with a deform; "inherits" a linked mesh of it that plays
// its source's deform, "own" one that does not.
const char* const Linked = R"({"version":"5.5","name":"l","frameRate":10,"armature":[{"name":"a","bone":[{"name":"b"}],
 "slot":[{"name":"src","parent":"b"},{"name":"inherits","parent":"b"},{"name":"own","parent":"b"}],
 "skin":[{"slot":[
  {"name":"src","display":[{"type":"mesh","name":"m","vertices":[0,0,10,0,0,10],"uvs":[0,0,1,0,0,1],"triangles":[0,1,2]}]},
  {"name":"inherits","display":[{"type":"mesh","name":"l1","share":"m"}]},
  {"name":"own","display":[{"type":"mesh","name":"l2","share":"m","inheritDeform":false}]}]}],
 "animation":[{"name":"bend","duration":10,"playTimes":0,"ffd":[{"name":"m","slot":"src",
  "frame":[{"duration":10,"vertices":[0,0,4,2]},{"duration":0,"vertices":[0,0,4,2]}]}]}]}]})";

TEST(LinkedMeshes, ALinkedMeshThatInheritsDeformPlaysItsSourcesDeform) {
    HeadlessFactory factory;
    ASSERT_NE(parse(factory, Linked, "l"), nullptr);
    Armature* armature = factory.buildArmature("a", "l");
    ASSERT_NE(armature, nullptr);
    armature->getAnimation()->play("bend");
    armature->advanceTime(0.3f);
    const std::vector<float> bent{0, 0, 4, 2, 0, 0};
    EXPECT_EQ(armature->getSlot("src")->getDeformVertices()->vertices, bent);
    EXPECT_EQ(armature->getSlot("inherits")->getDeformVertices()->vertices, bent);
    EXPECT_TRUE(armature->getSlot("own")->getDeformVertices()->vertices.empty());
    const std::vector<Point> inherits = posedVertices(armature->getSlot("inherits"));
    ASSERT_EQ(inherits.size(), 3u);
    EXPECT_FLOAT_EQ(inherits[1].x, 14.0f);
    EXPECT_FLOAT_EQ(inherits[1].y, 2.0f);
    armature->dispose();
}

// Slots sort by z-index, then by their place; "back" comes to the front at
// frame 5, "mid" fades in from its setup alpha, and the mesh of "skin" is
// deformed, all by 5.6 generic timelines.
const char* const Generic56 = R"({"version":"5.6","name":"g","frameRate":10,"armature":[{"name":"a","bone":[{"name":"b"}],
 "slot":[{"name":"back","parent":"b"},{"name":"mid","parent":"b","alpha":0.5},{"name":"front","parent":"b","zIndex":10},
         {"name":"skin","parent":"b"}],
 "skin":[{"slot":[{"name":"skin","display":[{"type":"mesh","name":"m","vertices":[0,0,10,0,0,10],"uvs":[0,0,1,0,0,1],
   "triangles":[0,1,2]}]}]}],
 "animation":[{"name":"shuffle","duration":10,"timeline":[
  {"name":"back","type":23,"frame":[{"duration":5,"value":0},{"duration":5,"value":20},{"duration":0,"value":20}]},
  {"name":"mid","type":24,"frame":[{"duration":10,"tweenEasing":0,"value":0.5},{"duration":0,"value":1}]},
  {"name":"skin","type":22,"frame":[{"duration":10,"tweenEasing":0,"offset":2,"value":[4,2]},
                                    {"duration":0,"offset":2,"value":[8,4]}]}]}]}]})";

TEST(Generic56, ZIndexAlphaAndDeformTimelinesPlay) {
    HeadlessFactory factory;
    ASSERT_NE(parse(factory, Generic56, "g"), nullptr);
    Armature* armature = factory.buildArmature("a", "g");
    ASSERT_NE(armature, nullptr);
    EXPECT_EQ(slotOrder(armature), (std::vector<std::string>{"back", "mid", "skin", "front"}));
    EXPECT_FLOAT_EQ(armature->getSlot("mid")->getAlpha(), 0.5f);
    armature->getAnimation()->gotoAndStopByFrame("shuffle", 6);
    armature->advanceTime(0.0f);
    armature->advanceTime(0.0f);  // the order changed in the last step is applied at this one
    EXPECT_EQ(armature->getSlot("back")->getZIndex(), 20);
    EXPECT_EQ(slotOrder(armature), (std::vector<std::string>{"mid", "skin", "front", "back"}));
    EXPECT_NEAR(armature->getSlot("mid")->getAlpha(), 0.8f, 1e-3);
    const std::vector<Point> skin = posedVertices(armature->getSlot("skin"));
    ASSERT_EQ(skin.size(), 3u);
    EXPECT_NEAR(skin[1].x, 10 + 6.4f, 1e-3);
    EXPECT_NEAR(skin[1].y, 3.2f, 1e-3);
    EXPECT_NEAR(skin[2].x, 0.0f, 1e-6);

    // Without the animation the setup z-index comes back.
    armature->getAnimation()->reset();
    armature->advanceTime(0.0f);
    armature->advanceTime(0.0f);
    EXPECT_EQ(slotOrder(armature), (std::vector<std::string>{"back", "mid", "skin", "front"}));
    armature->dispose();
}

// A two-bone chain reaching for a target, its IK weight keyed from 0 to 1.
const char* const IKChain = R"({"version":"5.5","name":"k","frameRate":10,"armature":[{"name":"a",
 "bone":[{"name":"root"},{"name":"upper","parent":"root","length":50},{"name":"lower","parent":"upper","length":50,
   "transform":{"x":50}},{"name":"target","parent":"root","transform":{"x":40,"y":60}}],
 "ik":[{"name":"reach","bone":"lower","target":"target","chain":1,"weight":0.2}],
 "animation":[{"name":"reach","duration":10,"ik":[{"name":"reach","frame":[{"duration":10,"tweenEasing":0,"weight":0},
   {"duration":0,"weight":1}]}]}]}]})";

// The armature built from JSON text and from the binary form written from it.
std::pair<Armature*, Armature*> fromJsonAndBinary(HeadlessFactory& factory, const std::string& text, const char* armature) {
    DragonBonesData* json = parse(factory, text, "json");
    if (!json || !parse(factory, writeBinary(text, *json), "binary")) return {nullptr, nullptr};
    return {factory.buildArmature(armature, "json"), factory.buildArmature(armature, "binary")};
}

TEST(BinaryData, IKTimelinesPlayAsInTheJSONTheyWereWrittenFrom) {
    HeadlessFactory factory;
    auto [fromJson, fromBinary] = fromJsonAndBinary(factory, IKChain, "a");
    ASSERT_NE(fromBinary, nullptr);
    fromJson->getAnimation()->play("reach", 1);
    fromBinary->getAnimation()->play("reach", 1);
    Point first, last;
    for (int step = 0; step < 12; ++step) {
        fromJson->advanceTime(0.1f);
        fromBinary->advanceTime(0.1f);
        const Matrix& a = fromJson->getBone("lower")->globalTransformMatrix;
        const Matrix& b = fromBinary->getBone("lower")->globalTransformMatrix;
        EXPECT_NEAR(a.tx, b.tx, 1e-3) << "step " << step;
        EXPECT_NEAR(a.ty, b.ty, 1e-3) << "step " << step;
        EXPECT_NEAR(a.a, b.a, 1e-4) << "step " << step;
        EXPECT_NEAR(a.b, b.b, 1e-4) << "step " << step;
        (step == 0 ? first : last) = {b.tx, b.ty};
    }
    // The chain's elbow swings from near its forward pose to the one reaching the target.
    EXPECT_GT(std::hypot(last.x - first.x, last.y - first.y), 10.0f) << "the keyed weight moved the chain";
    fromJson->dispose();
    fromBinary->dispose();
}

// A real export with seven weighted meshes and their deform, written as binary:
// bones, deform offsets and skinned vertices come out as from the JSON.
TEST(BinaryData, WeightedMeshesAndTheirDeformLoadAsFromJSON) {
    HeadlessFactory factory;
    auto [left, right] = fromJsonAndBinary(factory, fixture("ReplaceSkin_you_xin_body_ske.json"), "body");
    ASSERT_NE(right, nullptr);
    left->getAnimation()->play("angry");
    right->getAnimation()->play("angry");
    for (int step = 0; step < 8; ++step) {
        left->advanceTime(0.13f);
        right->advanceTime(0.13f);
        for (size_t i = 0; i < left->getSlots().size(); ++i) {
            Slot* a = left->getSlots()[i];
            Slot* b = right->getSlots()[i];
            ASSERT_EQ(a->getName(), b->getName());
            EXPECT_EQ(a->getDeformVertices()->vertices, b->getDeformVertices()->vertices) << a->getName();
            const std::vector<Point> pa = posedVertices(a), pb = posedVertices(b);
            ASSERT_EQ(pa.size(), pb.size()) << a->getName();
            for (size_t v = 0; v < pa.size(); ++v) {
                EXPECT_NEAR(pa[v].x, pb[v].x, 1e-3) << a->getName() << " vertex " << v;
                EXPECT_NEAR(pa[v].y, pb[v].y, 1e-3) << a->getName() << " vertex " << v;
            }
        }
    }
    left->dispose();
    right->dispose();
}

// 4.5 data in armature space: the child bone listed first, at (100, 50) under
// a root at (100, 0), both turned 90 degrees; the root moves to (200, 0) and
// turns to 180 degrees over 10 frames, and the child's keys keep it rigidly
// 50 px out along the root's axis. A mesh on them has decomposed bind poses
// and weights numbered by vertex, out of order.
const char* const Global45 = R"({"version":"4.5","name":"old","frameRate":10,"armature":[{"name":"a",
 "bone":[{"name":"arm","parent":"root","transform":{"x":100,"y":50,"skX":90,"skY":90}},
         {"name":"root","transform":{"x":100,"y":0,"skX":90,"skY":90}}],
 "slot":[{"name":"m","parent":"arm"}],
 "skin":[{"name":"","slot":[{"name":"m","display":[{"type":"mesh","name":"tri","vertices":[100,0,100,25,100,50],
   "uvs":[0,0,1,0,1,1],"triangles":[0,1,2],"weights":[2,1,0,1, 0,1,1,1, 1,2,0,0.5,1,0.5],
   "slotPose":[0,0,0,0,1,1],"bonePose":[0,100,50,90,90,1,1, 1,100,0,90,90,1,1]}]}]}],
 "animation":[{"name":"turn","duration":10,"playTimes":0,"bone":[
  {"name":"root","frame":[{"duration":10,"tweenEasing":0,"transform":{"x":100,"y":0,"skX":90,"skY":90}},
                          {"duration":0,"transform":{"x":200,"y":0,"skX":180,"skY":180}}]},
  {"name":"arm","frame":[{"duration":10,"tweenEasing":0,"transform":{"x":100,"y":50,"skX":90,"skY":90}},
                         {"duration":0,"transform":{"x":150,"y":0,"skX":180,"skY":180}}]}]}]}]})";

TEST(Version45, GlobalTransformsDecomposedPosesAndNumberedWeightsAreConverted) {
    HeadlessFactory factory;
    DragonBonesData* data = parse(factory, Global45, "old");
    ASSERT_NE(data, nullptr);
    const BoneData* arm = data->getArmature("a")->getBone("arm");
    EXPECT_NEAR(arm->transform.x, 50.0f, 1e-3) << "local to the root";
    EXPECT_NEAR(arm->transform.y, 0.0f, 1e-3);
    EXPECT_NEAR(arm->transform.rotation, 0.0f, 1e-5);

    Armature* armature = factory.buildArmature("a", "old");
    ASSERT_NE(armature, nullptr);
    armature->advanceTime(0.0f);
    const Matrix& armSetup = armature->getBone("arm")->globalTransformMatrix;
    EXPECT_NEAR(armSetup.tx, 100.0f, 1e-3);
    EXPECT_NEAR(armSetup.ty, 50.0f, 1e-3);
    std::vector<Point> points = posedVertices(armature->getSlot("m"));
    ASSERT_EQ(points.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(points[i].x, 100.0f, 1e-3) << "at its bind pose the mesh is where the file puts it, vertex " << i;
        EXPECT_NEAR(points[i].y, 25.0f * float(i), 1e-3) << i;
    }

    armature->getAnimation()->gotoAndStopByFrame("turn", 5);
    armature->advanceTime(0.0f);
    const float angle = 135.0f * DegToRad;
    const Matrix& root = armature->getBone("root")->globalTransformMatrix;
    const Matrix& moved = armature->getBone("arm")->globalTransformMatrix;
    EXPECT_NEAR(root.tx, 150.0f, 1e-3);
    EXPECT_NEAR(std::atan2(root.b, root.a), angle, 1e-4);
    EXPECT_NEAR(moved.tx, 150.0f + 50.0f * std::cos(angle), 1e-3);
    EXPECT_NEAR(moved.ty, 50.0f * std::sin(angle), 1e-3);
    EXPECT_NEAR(std::atan2(moved.b, moved.a), angle, 1e-4);
    points = posedVertices(armature->getSlot("m"));
    // Vertex 0 rides on the root's origin, vertex 2 on the arm's, vertex 1
    // half-way, 25 px out along the turned axis.
    EXPECT_NEAR(points[0].x, 150.0f, 1e-3);
    EXPECT_NEAR(points[0].y, 0.0f, 1e-3);
    EXPECT_NEAR(points[1].x, 150.0f + 25.0f * std::cos(angle), 1e-3);
    EXPECT_NEAR(points[1].y, 25.0f * std::sin(angle), 1e-3);
    EXPECT_NEAR(points[2].x, moved.tx, 1e-3);
    EXPECT_NEAR(points[2].y, moved.ty, 1e-3);
    armature->dispose();
}

// The real animal export of 5.0 and the same setup pose written by
// fixtures/sheep_to_45.py in the 4.5 layout (global bone transforms, children
// first, decomposed bind poses, vertex-numbered weights in reverse order):
// bones and the eight weighted meshes come out alike, also once a bone of the
// chain that three meshes hang on is turned.
TEST(Version45, ARealExportInThe45LayoutPosesLikeTheFileItWasMadeFrom) {
    HeadlessFactory factory;
    ASSERT_NE(parse(factory, fixture("Sheep_Anim_ske.json"), "v50"), nullptr);
    ASSERT_NE(parse(factory, fixture("Sheep_Anim_45_ske.json"), "v45"), nullptr);
    Armature* original = factory.buildArmature("Armature", "v50");
    Armature* converted = factory.buildArmature("Armature", "v45");
    ASSERT_NE(converted, nullptr);
    original->getAnimation()->reset();  // the setup pose: no default animation
    for (const float turn : {0.0f, 0.6f}) {
        for (Armature* armature : {original, converted}) {
            armature->getBone("neck_bone")->offset.rotation = turn;
            armature->invalidUpdate();
            armature->advanceTime(0.0f);
        }
        ASSERT_EQ(original->getBones().size(), converted->getBones().size());
        for (Bone* bone : original->getBones()) {
            const Matrix& a = bone->globalTransformMatrix;
            const Matrix& b = converted->getBone(bone->getName())->globalTransformMatrix;
            EXPECT_NEAR(a.tx, b.tx, 0.02) << bone->getName() << " turned " << turn;
            EXPECT_NEAR(a.ty, b.ty, 0.02) << bone->getName();
            EXPECT_NEAR(a.a, b.a, 1e-4) << bone->getName();
            EXPECT_NEAR(a.c, b.c, 1e-4) << bone->getName();
        }
        int weighted = 0;
        for (Slot* slot : original->getSlots()) {
            auto* a = static_cast<HeadlessSlot*>(slot);
            auto* b = static_cast<HeadlessSlot*>(converted->getSlot(slot->getName()));
            const DeformVertices* deform = a->getDeformVertices();
            if (!deform->verticesData || !deform->verticesData->weight) continue;
            ++weighted;
            ASSERT_EQ(a->meshVertices.size(), b->meshVertices.size()) << slot->getName();
            for (size_t v = 0; v < a->meshVertices.size(); ++v) {
                EXPECT_NEAR(a->meshVertices[v].x, b->meshVertices[v].x, 0.02) << slot->getName() << " vertex " << v;
                EXPECT_NEAR(a->meshVertices[v].y, b->meshVertices[v].y, 0.02) << slot->getName() << " vertex " << v;
            }
        }
        EXPECT_EQ(weighted, 8);
    }
    original->dispose();
    converted->dispose();
}

// "walker" walks along x; "dancer", with a bone of the same name, spins and
// has a walk of its own along y.
const char* const TwoArmatures = R"({"version":"5.5","name":"r","frameRate":10,"armature":[
 {"name":"walker","bone":[{"name":"b"}],"animation":[{"name":"walk","duration":10,
   "bone":[{"name":"b","translateFrame":[{"duration":10,"tweenEasing":0,"x":0},{"duration":0,"x":10}]}]}]},
 {"name":"dancer","bone":[{"name":"b"}],"animation":[
  {"name":"spin","duration":10,"bone":[{"name":"b","rotateFrame":[{"duration":10,"tweenEasing":0,"rotate":0},
                                                                   {"duration":0,"rotate":90}]}]},
  {"name":"walk","duration":10,"bone":[{"name":"b","translateFrame":[{"duration":10,"tweenEasing":0,"y":0},
                                                                      {"duration":0,"y":10}]}]}]}]})";

TEST(ReplaceAnimation, AnArmaturePlaysAnotherArmaturesAnimationsReplacedOrMerged) {
    struct Case {
        bool replaceAll;
        std::vector<std::string> names;
    };
    for (const Case& c : {Case{true, {"spin", "walk"}}, Case{false, {"walk", "spin"}}}) {
        HeadlessFactory factory;
        DragonBonesData* data = parse(factory, TwoArmatures, "r");
        ASSERT_NE(data, nullptr);
        Armature* walker = factory.buildArmature("walker", "r");
        ASSERT_TRUE(factory.replaceAnimation(walker, data->getArmature("dancer"), c.replaceAll));
        EXPECT_EQ(walker->getAnimation()->getAnimationNames(), c.names);
        walker->getAnimation()->gotoAndStopByFrame("spin", 5);
        walker->advanceTime(0.0f);
        const Matrix& b = walker->getBone("b")->globalTransformMatrix;
        EXPECT_NEAR(std::atan2(b.b, b.a), 45.0f * DegToRad, 1e-4);
        // A shared name plays the other armature's animation either way.
        walker->getAnimation()->gotoAndStopByFrame("walk", 5);
        walker->advanceTime(0.0f);
        EXPECT_NEAR(b.tx, 0.0f, 1e-4);
        EXPECT_NEAR(b.ty, 5.0f, 1e-4);
        EXPECT_FALSE(factory.replaceAnimation(walker, nullptr, true));
        walker->dispose();
    }
}

// A root bone moving linearly and a child turning on a curve, at 10 fps.
const char* const Tweened = R"({"version":"5.5","name":"t","frameRate":10,"armature":[{"name":"a",
 "bone":[{"name":"root","transform":{"x":10,"y":20}},{"name":"arm","parent":"root","transform":{"x":5}}],
 "animation":[{"name":"move","duration":10,"playTimes":0,
  "bone":[{"name":"root","translateFrame":[{"duration":10,"tweenEasing":0,"x":0},{"duration":0,"x":100}]},
          {"name":"arm","rotateFrame":[{"duration":10,"curve":[0.5,0,0.5,1],"rotate":0},{"duration":0,"rotate":90}]}]}]}]})";

TEST(AnimationCache, CachedArmaturesArePosedAtCacheFramesAndShareTheCache) {
    HeadlessFactory factory;
    DragonBonesData* cachedData = parse(factory, Tweened, "cached");
    ASSERT_NE(parse(factory, Tweened, "reference"), nullptr);
    Armature* first = factory.buildArmature("a", "cached");
    Armature* second = factory.buildArmature("a", "cached");
    Armature* reference = factory.buildArmature("a", "reference");
    first->setCacheFrameRate(4);
    EXPECT_EQ(second->getCacheFrameRate(), 4u) << "the cache belongs to the armature data";
    first->getAnimation()->play("move");
    second->getAnimation()->play("move");
    auto expectPosedAt = [&](Armature* armature, float time) {
        reference->getAnimation()->gotoAndStopByTime("move", time);
        reference->advanceTime(0.0f);
        for (const char* bone : {"root", "arm"}) {
            const Matrix& a = armature->getBone(bone)->globalTransformMatrix;
            const Matrix& r = reference->getBone(bone)->globalTransformMatrix;
            EXPECT_NEAR(a.tx, r.tx, 1e-4) << bone << " at " << time;
            EXPECT_NEAR(a.a, r.a, 1e-5) << bone << " at " << time;
            EXPECT_NEAR(a.b, r.b, 1e-5) << bone << " at " << time;
        }
    };
    // Four cache frames a second: 0.6 s is posed as 0.5 s, 0.9 s as 0.75 s.
    first->advanceTime(0.6f);
    expectPosedAt(first, 0.5f);
    first->advanceTime(0.3f);
    expectPosedAt(first, 0.75f);
    const size_t cached = cachedData->cachedFrames.size();
    EXPECT_GT(cached, 0u);
    second->advanceTime(0.6f);
    expectPosedAt(second, 0.5f);
    second->advanceTime(0.3f);
    expectPosedAt(second, 0.75f);
    EXPECT_EQ(cachedData->cachedFrames.size(), cached) << "the second armature reads the frames the first cached";
    first->dispose();
    second->dispose();
    reference->dispose();
}

// Numbers of a mesh that are no index of what they name (far past any int,
// far below 0, or a fraction below 0, which becomes index 0 when converted
// before it is checked) refuse the mesh by name; a pose of a bone the file
// does not have is never used, so it leaves the mesh as it is.
TEST(BadData, MeshIndicesOutsideTheirRangeAreRefused) {
    const std::string mesh = ChildFirst;
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string file = mesh;
        const size_t at = file.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return file.replace(at, from.size(), to);
    };
    // A pose of bone 0 first, then one of the bone the number names.
    const std::string firstPose = "\"bonePose\":[0,1,0,0,1,110,20,";
    const auto posedAlso = [&](const std::string& bone) {
        return replaced(firstPose, firstPose + " " + bone + ",1,0,0,1,50,50,");
    };
    struct Case {
        std::string file;
        const char* message;  // null: the skeleton loads, its mesh as without the number
    };
    const Case cases[] = {
        {replaced("\"triangles\":[0,1,2]", "\"triangles\":[0,1,1e300]"), "has a bad triangle index"},
        {replaced("\"triangles\":[0,1,2]", "\"triangles\":[0,1,-3e9]"), "has a bad triangle index"},
        {replaced("\"triangles\":[0,1,2]", "\"triangles\":[0,1,-0.5]"), "has a bad triangle index"},
        {replaced("\"weights\":[1,0,1,", "\"weights\":[1e12,0,1,"), "has bad weights"},
        {replaced("\"weights\":[1,0,1,", "\"weights\":[-0.5,"), "has bad weights"},
        {replaced("\"weights\":[1,0,1,", "\"weights\":[1,5e9,1,"), "weights an unknown bone"},
        {replaced("\"weights\":[1,0,1,", "\"weights\":[1,-0.5,1,"), "weights an unknown bone"},
        {posedAlso("1e20"), nullptr},
        {posedAlso("-0.5"), nullptr},
    };
    HeadlessFactory intactFactory;
    const DragonBonesData* intact = parse(intactFactory, mesh, "intact");
    ASSERT_NE(intact, nullptr);
    for (const Case& test : cases) {
        std::vector<std::string> messages;
        setLogHandler([&](const std::string& text) { messages.push_back(text); });
        HeadlessFactory factory;
        DragonBonesData* data = parse(factory, test.file, "w");
        setLogHandler(nullptr);
        std::string logged;
        for (const std::string& message : messages) logged += message + "\n";
        if (test.message == nullptr) {
            ASSERT_NE(data, nullptr) << logged;
            EXPECT_EQ(data->floatArray, intact->floatArray) << test.file;
        } else {
            EXPECT_EQ(data, nullptr) << test.message;
            EXPECT_NE(logged.find(std::string("mesh tri ") + test.message), std::string::npos) << logged;
        }
    }
}

TEST(BadData, OneBuildMakesABoundedNumberOfBonesAndSlots) {
    // 40 slots, each showing a child armature of 1000 bones: 40 040 parts.
    std::string file = R"({"version":"5.5","name":"big","armature":[{"name":"crowd","bone":[{"name":"b"}],"slot":[)";
    std::string skin;
    for (int i = 0; i < 40; ++i) {
        file += std::string(i ? "," : "") + "{\"name\":\"s" + std::to_string(i) + "\",\"parent\":\"b\"}";
        skin += std::string(i ? "," : "") + "{\"name\":\"s" + std::to_string(i) +
                "\",\"display\":[{\"type\":\"armature\",\"path\":\"member\"}]}";
    }
    file += "],\"skin\":[{\"slot\":[" + skin + "]}]},{\"name\":\"member\",\"bone\":[";
    for (int i = 0; i < 1000; ++i) file += std::string(i ? "," : "") + "{\"name\":\"m" + std::to_string(i) + "\"}";
    file += "]}]}";

    std::vector<std::string> messages;
    setLogHandler([&](const std::string& text) { messages.push_back(text); });
    {
        HeadlessFactory factory;
        ASSERT_NE(parse(factory, file, "big"), nullptr);
        const size_t before = BaseObject::getLiveObjectCount();
        EXPECT_EQ(factory.buildArmature("crowd", "big"), nullptr);
        factory.getDragonBonesInstance()->advanceTime(0.0f);  // returns what the refused build made
        EXPECT_LE(BaseObject::getLiveObjectCount(), before + 34000) << "stopped near the bound";
        Armature* member = factory.buildArmature("member", "big");
        ASSERT_NE(member, nullptr) << "an armature within the bound builds";
        member->dispose();
        factory.getDragonBonesInstance()->advanceTime(0.0f);
    }
    setLogHandler(nullptr);
    EXPECT_NE(std::find_if(messages.begin(), messages.end(),
                           [](const std::string& m) { return m.find("bones and slots") != std::string::npos; }),
              messages.end());
}

} // namespace
