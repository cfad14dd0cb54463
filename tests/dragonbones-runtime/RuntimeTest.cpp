// Parsing, posing, blending and events of the DragonBones runtime, on the real
// exports in fixtures/ and on small hand-written files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "FixtureFiles.h"
#include "HeadlessFactory.h"
#include "dragonbones-runtime/animation/Animation.h"
#include "dragonbones-runtime/armature/Bone.h"
#include "dragonbones-runtime/armature/Slot.h"
#include "dragonbones-runtime/core/DragonBones.h"
#include "dragonbones-runtime/core/RuntimeLog.h"
#include "dragonbones-runtime/event/EventObject.h"
#include "dragonbones-runtime/model/AnimationData.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/DragonBonesData.h"
#include "dragonbones-runtime/model/UserData.h"

namespace {

using namespace dbtest;

// Names the two files that hold the same export in its two formats.
struct Case {
    const char* json;
    const char* binary;
};

class JsonAndBinary : public ::testing::TestWithParam<Case> {};

// One export read from JSON and from .dbbin gives the same armatures, and the
// same bone poses at every sampled time of every animation.
TEST_P(JsonAndBinary, LoadToEqualDataAndPoses) {
    // Both versions live in one factory under different data names, and buildArmature picks
    // between them by that name.
    HeadlessFactory factory;
    DragonBonesData* fromJson = parse(factory, fixture(GetParam().json), "json");
    DragonBonesData* fromBinary = parse(factory, fixture(GetParam().binary), "binary");
    ASSERT_NE(fromJson, nullptr);
    ASSERT_NE(fromBinary, nullptr);
    ASSERT_EQ(fromJson->armatureNames, fromBinary->armatureNames);
    for (const std::string& armatureName : fromJson->armatureNames) {
        const ArmatureData* a = fromJson->getArmature(armatureName);
        const ArmatureData* b = fromBinary->getArmature(armatureName);
        // The sizes are asserted, not just expected, because the loops below use one index for
        // both sides.
        ASSERT_EQ(a->sortedBones.size(), b->sortedBones.size());
        ASSERT_EQ(a->sortedSlots.size(), b->sortedSlots.size());
        ASSERT_EQ(a->animationNames, b->animationNames);
        // The main timelines index the armature's action list, read from the
        // frames in JSON and from the header in binary.
        ASSERT_EQ(a->actions.size(), b->actions.size()) << armatureName;
        for (size_t i = 0; i < a->actions.size(); ++i) {
            EXPECT_EQ(a->actions[i]->type, b->actions[i]->type);
            EXPECT_EQ(a->actions[i]->name, b->actions[i]->name);
            // An action without a bone compares as an empty name, so a bone present on one side
            // only shows up as a difference.
            EXPECT_EQ(b->actions[i]->bone ? b->actions[i]->bone->name : "", a->actions[i]->bone ? a->actions[i]->bone->name : "");
        }
        for (size_t i = 0; i < a->sortedBones.size(); ++i) {
            EXPECT_EQ(a->sortedBones[i]->name, b->sortedBones[i]->name);
            EXPECT_NEAR(a->sortedBones[i]->transform.x, b->sortedBones[i]->transform.x, 1e-3);
            EXPECT_NEAR(a->sortedBones[i]->transform.rotation, b->sortedBones[i]->transform.rotation, 1e-4);
        }
        // Each animation gets a fresh pair of armatures, so no pose or fade carries over from the
        // one before.
        for (const std::string& animationName : a->animationNames) {
            Armature* left = factory.buildArmature(armatureName, "json");
            Armature* right = factory.buildArmature(armatureName, "binary");
            ASSERT_NE(left, nullptr);
            ASSERT_NE(right, nullptr);
            left->getAnimation()->play(animationName);
            right->getAnimation()->play(animationName);
            // Thirty steps cover 1.11 seconds. At 24 frames a second a step would be about 0.89 of
            // a frame, so the samples also land between key frames, where tweening decides the
            // pose.
            for (int step = 0; step < 30; ++step) {
                left->advanceTime(0.037f);
                right->advanceTime(0.037f);
                for (size_t i = 0; i < left->getBones().size(); ++i) {
                    const Matrix& l = left->getBones()[i]->globalTransformMatrix;
                    const Matrix& r = right->getBones()[i]->globalTransformMatrix;
                    EXPECT_NEAR(l.tx, r.tx, 0.05) << armatureName << " " << animationName << " step " << step;
                    EXPECT_NEAR(l.ty, r.ty, 0.05);
                    EXPECT_NEAR(l.a, r.a, 1e-3);
                    EXPECT_NEAR(l.b, r.b, 1e-3);
                }
                for (size_t i = 0; i < left->getSlots().size(); ++i) {
                    // Display indices are whole numbers and have to match exactly, while the
                    // matrices above are allowed a small rounding difference.
                    EXPECT_EQ(left->getSlots()[i]->getDisplayIndex(), right->getSlots()[i]->getDisplayIndex());
                }
            }
            left->dispose();
            right->dispose();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Exports, JsonAndBinary,
                         ::testing::Values(Case{"HelloDragonBones_mecha_1002_101d_show_mecha_1002_101d_show_ske.json",
                                                "HelloDragonBones_mecha_1002_101d_show_mecha_1002_101d_show_ske.dbbin"},
                                           Case{"core_element_weapon_1000_ske.json", "core_element_weapon_1000_ske.dbbin"}));

// A root bone and a child with a linear translation and a curved rotation.
const char* const TweenedSkeleton = R"({"version":"5.5","name":"t","frameRate":10,"armature":[{"name":"a",
 "bone":[{"name":"root","transform":{"x":10,"y":20}},{"name":"arm","parent":"root","transform":{"x":5,"skX":90,"skY":90}}],
 "slot":[{"name":"s","parent":"arm"}],"skin":[{"slot":[{"name":"s","display":[{"name":"img"}]}]}],
 "animation":[{"name":"move","duration":10,"playTimes":0,
  "bone":[{"name":"root","translateFrame":[{"duration":10,"tweenEasing":0,"x":0},{"duration":0,"x":100}]},
          {"name":"arm","rotateFrame":[{"duration":10,"curve":[0.5,0,0.5,1],"rotate":0},{"duration":0,"rotate":90}]}]}]}]})";

// Gives the height at x of a cubic Bezier curve from (0, 0) to (1, 1), as an independent check on
// the runtime's own curves. Sixty halvings search for the parameter u whose horizontal position is
// x, which needs that position to grow with u, as it does for x1 and x2 between 0 and 1. With
// control points (0.5, 0) and (0.5, 1), x = 0.25 gives u of about 0.202 and a height of about
// 0.106.
double bezierY(double x1, double y1, double x2, double y2, double x) {
    double lo = 0, hi = 1, u = 0;
    for (int i = 0; i < 60; ++i) {
        u = (lo + hi) / 2;
        const double v = 1 - u;
        const double bx = 3 * v * v * u * x1 + 3 * v * u * u * x2 + u * u * u;
        (bx < x ? lo : hi) = u;
    }
    const double v = 1 - u;
    return 3 * v * v * u * y1 + 3 * v * u * u * y2 + u * u * u;
}

TEST(Posing, TweenedAndCurvedFramesGiveTheExpectedGlobalTransforms) {
    HeadlessFactory factory;
    ASSERT_NE(factory.parseDragonBonesData(TweenedSkeleton, "t"), nullptr);
    Armature* armature = factory.buildArmature("a", "t");
    ASSERT_NE(armature, nullptr);
    armature->getAnimation()->play("move");
    double elapsed = 0;
    // The samples fall at 0, 0.25, 0.55 and 0.75 seconds. The zero step applies the first frame,
    // and all of them stay short of the one-second loop, so progress needs no wrapping.
    for (const double step : {0.0, 0.25, 0.3, 0.2}) {
        armature->advanceTime(static_cast<float>(step));
        elapsed += step;
        const double progress = elapsed / 1.0;  // 10 frames at 10 fps
        // Root: x = 10 + 100 p, y = 20. Arm: rotation 90 deg + 90 deg * curve(p), at root + (5, 0).
        const double rootX = 10 + 100 * progress;
        // At 0.25 seconds the curve gives about 0.106, so the arm stands at about 99.5 degrees,
        // with the root at x = 35 and the arm at x = 40.
        const double angle = (90 + 90 * bezierY(0.5, 0, 0.5, 1, progress)) * M_PI / 180;
        const Matrix& root = armature->getBone("root")->globalTransformMatrix;
        const Matrix& arm = armature->getBone("arm")->globalTransformMatrix;
        EXPECT_NEAR(root.tx, rootX, 1e-3) << "at " << elapsed;
        EXPECT_NEAR(root.ty, 20, 1e-4);
        EXPECT_NEAR(arm.tx, rootX + 5, 1e-3);
        // The angle is read back from the matrix. Its largest value here is about 170 degrees,
        // below the 180 at which atan2 would jump to negative angles.
        EXPECT_NEAR(std::atan2(arm.b, arm.a), angle, 2e-3) << "at " << elapsed;
    }
}

// Events reach the proxy at the next step of the DragonBones instance.
std::vector<std::string> eventsOf(HeadlessFactory& factory, Armature* armature) {
    // A step of zero time delivers what is queued without moving any clock forward.
    factory.getDragonBonesInstance()->advanceTime(0.0f);
    // The cast relies on the armature having been built by a HeadlessFactory, whose makeArmature
    // hands out this proxy type.
    auto* proxy = static_cast<RecordingProxy*>(armature->getProxy());
    std::vector<std::string> events;
    // Swapping empties the proxy's list, so each call returns only the events delivered since the
    // call before.
    events.swap(proxy->events);
    return events;
}

TEST(Events, StartFramesLoopCompleteAndCompleteComeInOrder) {
    HeadlessFactory factory;
    ASSERT_NE(parse(factory, fixture("AnimationBase_progress_bar_progress_bar_ske.json"), "bar"), nullptr);
    Armature* armature = factory.buildArmature("progress_bar", "bar");
    ASSERT_NE(armature, nullptr);
    armature->getAnimation()->reset();  // drop the default action's state
    // The result is dropped on purpose: this flushes events already raised while building, so that
    // the first comparison starts from an empty list.
    eventsOf(factory, armature);
    // One play lasts 100 / 24, about 4.17 seconds, and the middle event at frame 50 is due at
    // about 2.08 seconds.
    armature->getAnimation()->play("idle", 1);  // 100 frames at 24 fps, events at frames 0, 50, 100
    armature->advanceTime(1.0f);
    EXPECT_EQ(eventsOf(factory, armature), (std::vector<std::string>{"fadeIn", "fadeInComplete", "start", "frameEvent:startEvent"}));
    // The time goes from 1 to 3 seconds, or from frame 24 to frame 72, and so passes only frame
    // 50.
    armature->advanceTime(2.0f);
    EXPECT_EQ(eventsOf(factory, armature), (std::vector<std::string>{"frameEvent:middleEvent"}));
    // At 5 seconds the play is past its end. The event on the last frame comes before the loop and
    // completion events.
    armature->advanceTime(2.0f);
    EXPECT_EQ(eventsOf(factory, armature),
              (std::vector<std::string>{"frameEvent:completeEvent", "loopComplete", "complete"}));
    // A finished animation raises nothing more, but still reports itself as completed.
    armature->advanceTime(1.0f);
    EXPECT_TRUE(eventsOf(factory, armature).empty());
    EXPECT_TRUE(armature->getAnimation()->isCompleted());
}

// The bar's "loading" slot shows the child armature "loading"; its display frames
// play "idle" on the child at frame 0 and "hide" at frame 100, the last one.
TEST(Events, DisplayFrameActionsPlayTheChildArmaturesAnimations) {
    HeadlessFactory factory;
    ASSERT_NE(parse(factory, fixture("AnimationBase_progress_bar_progress_bar_ske.json"), "bar"), nullptr);
    Armature* armature = factory.buildArmature("progress_bar", "bar");
    ASSERT_NE(armature, nullptr);
    Slot* loading = armature->getSlot("loading");
    ASSERT_NE(loading, nullptr);
    Armature* child = loading->getChildArmature();
    ASSERT_NE(child, nullptr);
    armature->getAnimation()->play("idle", 1);
    child->getAnimation()->play("hide");  // so that the frame-0 action visibly switches it back
    // Two short steps reach 0.02 seconds, about half a frame, so only the action of frame 0 is due
    // when the child is checked.
    armature->advanceTime(0.01f);
    armature->advanceTime(0.01f);
    EXPECT_EQ(child->getAnimation()->getLastAnimationName(), "idle");
    // The total of 2.02 seconds is a little over frame 48.
    armature->advanceTime(2.0f);  // frame 48 of 100: no action yet
    EXPECT_EQ(child->getAnimation()->getLastAnimationName(), "idle");
    // The total of 5.02 seconds lies beyond the end at about 4.17. The short step after it gives
    // the child one more update before the check, as at the start.
    armature->advanceTime(3.0f);  // past the end
    armature->advanceTime(0.01f);
    EXPECT_EQ(child->getAnimation()->getLastAnimationName(), "hide");
}

TEST(Fading, CrossFadeBlendsByWeightAndReportsFadeEvents) {
    HeadlessFactory factory;
    // Each animation holds one constant offset, -10 or 30, so the bone's position depends on the
    // blend weights alone and not on the time within an animation.
    const std::string twoAnimations = R"({"version":"5.5","name":"f","frameRate":10,"armature":[{"name":"a",
     "bone":[{"name":"b"}],"animation":[
      {"name":"left","duration":10,"playTimes":0,"bone":[{"name":"b","translateFrame":[{"duration":10,"x":-10},{"duration":0,"x":-10}]}]},
      {"name":"right","duration":10,"playTimes":0,"bone":[{"name":"b","translateFrame":[{"duration":10,"x":30},{"duration":0,"x":30}]}]}]}]})";
    ASSERT_NE(parse(factory, twoAnimations, "f"), nullptr);
    Armature* armature = factory.buildArmature("a", "f");
    armature->getAnimation()->play("left");
    armature->advanceTime(0.05f);
    // Flushes the events of starting "left", so that the later lists hold only what the cross-fade
    // raises.
    eventsOf(factory, armature);
    EXPECT_NEAR(armature->getBone("b")->globalTransformMatrix.tx, -10, 1e-4);
    armature->getAnimation()->fadeIn("right", 0.4f);
    // A tenth of a second into a fade of 0.4 seconds makes the weight of "right" 0.25.
    armature->advanceTime(0.1f);  // right at 1/4, left at 3/4
    // The two shares are 7.5 and -7.5, so the expected position is 0, which neither animation
    // reaches alone.
    EXPECT_NEAR(armature->getBone("b")->globalTransformMatrix.tx, 0.25 * 30 + 0.75 * -10, 1e-3);
    auto events = eventsOf(factory, armature);
    // The newest state reports first.
    EXPECT_EQ(events, (std::vector<std::string>{"fadeIn", "start", "fadeOut"}));
    // This brings the fade to its full 0.4 seconds, so "right" takes over completely and both
    // fades report their end.
    armature->advanceTime(0.3f);
    EXPECT_NEAR(armature->getBone("b")->globalTransformMatrix.tx, 30, 1e-3);
    EXPECT_EQ(eventsOf(factory, armature), (std::vector<std::string>{"fadeInComplete", "fadeOutComplete"}));
    // The state that faded out has to be removed, not merely left at zero weight.
    EXPECT_EQ(armature->getAnimation()->getStates().size(), 1u);
}

TEST(BadData, TruncatedOrCorruptedFilesGiveNullWithAMessage) {
    std::vector<std::string> messages;
    // The handler holds a reference to the local messages, so it is taken off again before the
    // test returns.
    setLogHandler([&](const std::string& text) { messages.push_back(text); });
    HeadlessFactory factory;
    const std::string binary = fixture("core_element_weapon_1000_ske.dbbin");
    // The file starts with 12 bytes before its JSON header. Lengths 3 and 11 cut into those bytes,
    // 100 cuts into the header, and the last one loses a single byte of the arrays.
    for (const size_t length : {size_t(3), size_t(11), size_t(100), binary.size() - 1}) {
        EXPECT_EQ(parse(factory, binary.substr(0, length), "cut" + std::to_string(length)), nullptr) << length;
    }
    std::string badHeader = binary;
    // On a little-endian machine this is the lowest of the four length bytes. The header length of
    // 7348 used below (0x1CB4) becomes 7423 (0x1CFF), which would draw 75 bytes of the arrays into
    // the header.
    badHeader[8] = '\xff';  // header length past the end
    EXPECT_EQ(parse(factory, badHeader, "h"), nullptr);
    // The bone names a parent "x" that the armature does not have, which has to fail the load as a
    // whole.
    EXPECT_EQ(parse(factory, "{\"version\":\"5.5\",\"armature\":[{\"name\":\"a\",\"bone\":[{\"name\":\"b\",\"parent\":\"x\"}]}]}", "p"), nullptr);
    EXPECT_EQ(parse(factory, "{\"version\":\"9.0\"}", "v"), nullptr);
    EXPECT_EQ(parse(factory, "not json", "n"), nullptr);
    // Flipping each byte of the arrays never crashes, and a file that loads still plays.
    const size_t arrays = 12 + 7348;
    // One byte in seven is changed, which keeps the run short. As 7 is odd, the positions still
    // fall on both low and high bytes of the stored numbers.
    for (size_t i = arrays; i < binary.size(); i += 7) {
        std::string mutated = binary;
        // The exclusive or with a nonzero value always alters the byte, so no round repeats the
        // intact file.
        mutated[i] = static_cast<char>(mutated[i] ^ 0x5a);
        // Both a refused file and a loaded one are acceptable, so nothing is expected of the
        // result; the round only has to get through.
        if (DragonBonesData* data = parse(factory, mutated, "m")) {
            Armature* armature = factory.buildArmature("weapon_1005", "m");
            if (armature) {
                for (const auto& name : armature->getAnimation()->getAnimationNames()) {
                    armature->getAnimation()->play(name);
                    armature->advanceTime(0.1f);
                }
                armature->dispose();
            }
            // Frees the name "m" for the next round. The armature is disposed of first, since it
            // was built from this data.
            factory.removeDragonBonesData("m");
            (void)data;
        }
    }
    setLogHandler(nullptr);
    EXPECT_FALSE(messages.empty());
}

// A binary file's timeline kinds far outside what an int holds are kinds this
// runtime does not play: those timelines are left out, the rest loads and plays.
// Kinds 2^32 above or below a played one become that one when converted with
// wrapping, so they are left out too.
TEST(BadData, BinaryTimelineKindsFarOutsideAnIntAreLeftOut) {
    const std::string binary = fixture("core_element_weapon_1000_ske.dbbin");
    uint32_t headerLength = 0;
    // The header's length sits in bytes 8 to 11, its JSON text follows at 12, and the arrays take
    // the rest.
    std::memcpy(&headerLength, binary.data() + 8, 4);
    const std::string arrays = binary.substr(12 + headerLength);
    std::string header = binary.substr(12, headerLength);
    // In each pair the first number is the timeline kind, and only that changes; the second keeps
    // the texts distinct. The value 4294967306 is 2^32 + 10 and -4294967286 is 10 - 2^32, so both
    // would wrap to the played kind 10. The other two, 1e300 and -3e9, are simply out of range for
    // a 32-bit integer.
    const std::pair<std::string, std::string> kinds[] = {{"\"fire\":[10,0]", "\"fire\":[1e300,0]"},
                                                         {"\"root\":[10,6]", "\"root\":[-3e9,6]"},
                                                         {"\"fire\":[10,12]", "\"fire\":[4294967306,12]"},
                                                         {"\"root\":[10,18]", "\"root\":[-4294967286,18]"}};
    for (const auto& [from, to] : kinds) {
        const size_t at = header.find(from);
        // If the fixture changes and a text is no longer found, the test stops here instead of
        // passing on an unedited header.
        ASSERT_NE(at, std::string::npos) << from;
        header.replace(at, from.size(), to);
    }
    // The replacements lengthen the header by 3 + 2 + 8 + 9 = 22 characters. Without the new
    // length, the arrays would be looked for 22 bytes too early.
    headerLength = uint32_t(header.size());
    const std::string mutated =
        binary.substr(0, 8) + std::string(reinterpret_cast<const char*>(&headerLength), 4) + header + arrays;

    HeadlessFactory factory;
    // The unedited file serves as a control: it shows that both bones do have timelines, so their
    // absence in the other data comes from the edited kinds.
    DragonBonesData* intact = parse(factory, binary, "intact");
    ASSERT_NE(intact, nullptr);
    DragonBonesData* data = parse(factory, mutated, "kinds");
    ASSERT_NE(data, nullptr);
    for (const char* animation : {"idle", "prepare_01"}) {
        SCOPED_TRACE(animation);
        AnimationData* intactOne = intact->getArmature("weapon_1005")->getAnimation(animation);
        EXPECT_NE(intactOne->getBoneTimelines("fire"), nullptr);
        EXPECT_NE(intactOne->getBoneTimelines("root"), nullptr);
        AnimationData* one = data->getArmature("weapon_1005")->getAnimation(animation);
        EXPECT_EQ(one->getBoneTimelines("fire"), nullptr);
        EXPECT_EQ(one->getBoneTimelines("root"), nullptr);
    }
    EXPECT_NE(data->getArmature("weapon_1005")->getAnimation("prepare_01")->getSlotTimelines("front"), nullptr)
        << "the timelines of played kinds load";
    // Loading is not enough: the armature also has to play with the bone timelines missing.
    Armature* armature = factory.buildArmature("weapon_1005", "kinds");
    ASSERT_NE(armature, nullptr);
    armature->getAnimation()->play("idle");
    armature->advanceTime(0.1f);
    armature->dispose();
}

// An armature shown as a child of itself stops at a bounded depth instead of
// recursing without end, and the whole tree is returned when disposed.
TEST(BadData, ArmatureHoldingItselfIsBuiltToABoundedDepth) {
    std::vector<std::string> messages;
    setLogHandler([&](const std::string& text) { messages.push_back(text); });
    {
        // The inner block ends the factory's life while the log handler is still set and messages
        // still exists.
        HeadlessFactory factory;
        // Two slots hold the same armature, so the tree doubles at every level: ten levels would
        // already be 1023 armatures. This makes a loose depth limit costly, not just a missing
        // one.
        ASSERT_NE(parse(factory, R"({"version":"5.5","name":"r","armature":[{"name":"self","bone":[{"name":"b"}],
          "slot":[{"name":"s","parent":"b"},{"name":"t","parent":"b"}],
          "skin":[{"slot":[{"name":"s","display":[{"type":"armature","path":"self"}]},
                           {"name":"t","display":[{"type":"armature","path":"self"}]}]}]}]})", "r"), nullptr);
        Armature* armature = factory.buildArmature("self", "r");
        ASSERT_NE(armature, nullptr);
        int depth = 0;
        // Follows the slot "s" down the tree and counts the outermost armature as 1.
        for (Armature* level = armature; level; ++depth) {
            Slot* slot = level->getSlot("s");
            level = slot ? slot->getChildArmature() : nullptr;
        }
        // A depth of 2 proves that at least one child was built, so refusing nested armatures
        // altogether does not pass. The upper bound leaves the runtime some freedom in its exact
        // limit.
        EXPECT_GE(depth, 2);
        EXPECT_LE(depth, 10);
        armature->advanceTime(0.1f);
        armature->dispose();
        // Disposed armatures are handed back at the instance's next step, so this one releases the
        // whole tree.
        factory.getDragonBonesInstance()->advanceTime(0.0f);
    }
    setLogHandler(nullptr);
    EXPECT_NE(std::find_if(messages.begin(), messages.end(),
                           [](const std::string& m) { return m.find("nest too deep") != std::string::npos; }),
              messages.end());
}

// Every export of the fixtures (the editor's real files).
const char* const RealExports[] = {
    "AnimationBase_progress_bar_progress_bar_ske.json",
    "BoneOffset_bullet_01_bullet_01_ske.json",
    "HelloDragonBones_mecha_1002_101d_show_mecha_1002_101d_show_ske.json",
    "ReplaceSkin_you_xin_body_ske.json",
    "Sheep_Anim_ske.json",
    "core_element_weapon_1000_ske.json",
};

// Counts the transform objects of an armature and of the armatures its slots
// show whose global position differs from their matrix's.
size_t misplacedGlobals(Armature* armature, const std::string& where, size_t depth = 0) {
    size_t misplaced = 0;
    auto check = [&](TransformObject* object, const std::string& name) {
        const Transform& global = *object->getGlobal();
        const Matrix& matrix = *object->getGlobalTransformMatrix();
        // The comparison is exact, without a tolerance: the position has to be the matrix's own
        // value, not one worked out separately. A coordinate that is not a number equals nothing
        // and so counts as misplaced.
        if (global.x == matrix.tx && global.y == matrix.ty) return;
        // Counting goes on after the third report, so one broken armature does not flood the
        // output but still gives a nonzero total.
        if (++misplaced <= 3)
            ADD_FAILURE() << where << " " << name << ": global (" << global.x << ", " << global.y << "), matrix ("
                          << matrix.tx << ", " << matrix.ty << ")";
    };
    for (Bone* bone : armature->getBones()) check(bone, "bone " + bone->getName());
    for (Slot* slot : armature->getSlots()) {
        check(slot, "slot " + slot->getName());
        // The outermost call has depth 0, so the walk covers at most five levels and ends even
        // where armatures nest deeply.
        if (Armature* child = slot->getChildArmature(); child && depth < 4)
            misplaced += misplacedGlobals(child, where + " > " + slot->getName(), depth + 1);
    }
    return misplaced;
}

// Games place effects by the global position of bones and slots: after every
// update it is the matrix's, on each armature of the real exports, playing
// every animation live and from the animation cache.
TEST(GlobalTransforms, EveryUpdateLeavesTheGlobalPositionOfBonesAndSlotsOnTheirMatrix) {
    size_t armatures = 0;
    for (const char* file : RealExports) {
        HeadlessFactory factory;
        const std::string bytes = fixture(file);
        ASSERT_NE(parse(factory, bytes, "live"), nullptr) << file;
        // The same bytes are parsed again under a second name, so that the armatures playing from
        // the cache and the live ones share no data.
        DragonBonesData* cachedData = parse(factory, bytes, "cached");
        ASSERT_NE(cachedData, nullptr) << file;
        for (const std::string& armatureName : cachedData->armatureNames) {
            // Counted once for each name, not once for each of the two sources.
            ++armatures;
            for (const char* source : {"live", "cached"}) {
                Armature* armature = factory.buildArmature(armatureName, source);
                ASSERT_NE(armature, nullptr) << file << " " << armatureName;
                if (std::string(source) == "cached") armature->setCacheFrameRate(24);
                // A step of zero time computes the matrices before any animation has been chosen
                // by the test.
                armature->advanceTime(0.0f);  // the setup pose
                ASSERT_EQ(misplacedGlobals(armature, std::string(file) + " " + armatureName + " setup"), 0u);
                const std::vector<std::string> animations = armature->getArmatureData()->animationNames;
                for (const std::string& animationName : animations) {
                    armature->getAnimation()->play(animationName);
                    for (int step = 0; step < 12; ++step) {
                        // At 24 frames a second a step is about 1.03 frames, so the samples drift
                        // slowly against the cached frames instead of always meeting them exactly.
                        armature->advanceTime(0.043f);
                        const std::string where = std::string(file) + " " + armatureName + " (" + source + ") " +
                                                  animationName + " step " + std::to_string(step);
                        ASSERT_EQ(misplacedGlobals(armature, where), 0u);
                    }
                }
                armature->dispose();
            }
        }
        // Lets the instance hand back the disposed armatures before the factory is destroyed at
        // the end of the round.
        factory.getDragonBonesInstance()->advanceTime(0.0f);
    }
    // Pins the number of armatures visited, so loops that run over too few or no armatures cannot
    // pass unnoticed.
    EXPECT_EQ(armatures, 12u);
}

// The script engine's clean-up returns every live object and clears the pools
// before the shared instance goes. The instance's queued events and objects
// are deleted by then; it returns only what is still alive (one event queued
// after the clearing), so no freed object comes back into a pool.
TEST(Pools, AnInstanceGoingAfterThePoolsWereClearedReturnsOnlyLiveObjects) {
    using dragonBones::BaseObject;
    using dragonBones::EventObject;
    // The limit is off while the test counts pooled objects, so that it cannot affect the result;
    // it is turned on again at the end.
    BaseObject::setPoolLimitEnabled(false);
    auto* instance = new dragonBones::DragonBones(nullptr);
    EventObject* queued[] = {BaseObject::borrowObject<EventObject>(), BaseObject::borrowObject<EventObject>()};
    // One object goes into each of the instance's two queues, so its destructor is tested on both.
    instance->bufferEvent(queued[0]);
    instance->bufferObject(queued[1]);

    // The events are returned while the instance still has them queued, which is the situation its
    // destructor has to cope with.
    for (EventObject* event : queued) event->returnToPool();
    BaseObject::clearPool();
    // Starting from zero is what gives the final count its meaning: whatever is in the pool later
    // came from the instance's destructor.
    ASSERT_EQ(BaseObject::getPooledObjectCount(EventObject::getTypeIndex()), 0u);
    EventObject* late = BaseObject::borrowObject<EventObject>();
    instance->bufferEvent(late);

    delete instance;
    // Exactly one means that the late event came back alone. A higher count would mean that one of
    // the deleted events was returned as well.
    EXPECT_EQ(BaseObject::getPooledObjectCount(EventObject::getTypeIndex()), 1u);
    EXPECT_TRUE(late->isInPool());
    // Empties the pool again, so the late event does not carry over into another test.
    BaseObject::clearPool();
    BaseObject::setPoolLimitEnabled(true);
}

} // namespace
