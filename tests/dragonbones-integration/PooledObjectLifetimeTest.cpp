// Pooled runtime objects that something else still names, over frames of the
// shared factory as the render flow runs them: a child armature disposed of
// while its parent's slot shows it (with the pools capped, so it is deleted,
// and with the default pools, so it is handed to the next build), and the
// animation state an event names, which its fade-out ends in the step
// before the event is dispatched; and a slot asked to show an armature that
// holds it. Run under the sanitizer, a use of freed memory fails the run;
// each test also checks what the normal build can see.
#include "BindingsFixture.h"

#include "core/Ref.h"
#include "dragonbones-runtime/core/BaseObject.h"
#include "scripting/kit/NativeMapAudit.h"

#include <string>

namespace {

using dragonBones::BaseObject;
using kestrel::dbbindingtest::DragonBonesBindingsTest;

class PooledObjectLifetimeTest : public DragonBonesBindingsTest {
protected:
    void TearDown() override {
        eval("parent = child = next = shown = heard = held = built = null;");
        for (int pass = 0; pass < 3; ++pass) engine->collectGarbage();
        kestrel::drainCurrentReleasePool();
        DragonBonesBindingsTest::TearDown();
        BaseObject::setMaxCount(0, BaseObject::DefaultMaxCount);
    }
    // A playing progress bar whose slot 'track' shows a loading armature.
    void parentShowingChild() {
        ASSERT_TRUE(eval("var next = null, heard = [];"
                         "var parent = factory.buildArmatureDisplay('progress_bar', 'pb'); factory.add(parent.armature());"
                         "var child = factory.buildArmatureDisplay('loading', 'pb');"
                         "var shown = parent.armature().getSlot('track');"
                         "shown.setChildArmature(child.armature());"
                         "shown.getChildArmature() === child.armature()")
                        .toBoolean())
            << log.errorText;
        advanceFrames(2);
    }
};

// The child disposed of leaves its parent's slot at once: the parent advances,
// draws and is disposed of without meeting it again.
TEST_F(PooledObjectLifetimeTest, AChildArmatureDisposedOfLeavesItsParentSlot) {
    struct Case {
        const char* name;
        bool cappedPools;
    };
    for (const Case& c : {Case{"capped pools: the child is deleted", true}, Case{"default pools", false}}) {
        SCOPED_TRACE(c.name);
        if (c.cappedPools) eval("dragonBones.BaseObject.setMaxCount(0, 0);");
        parentShowingChild();
        EXPECT_TRUE(eval("child.dispose(); shown.getChildArmature() === null").toBoolean()) << log.errorText;
        advanceFrames(3);
        EXPECT_TRUE(eval("shown.getChildArmature() === null && parent.armature().getSlot('track') === shown")
                        .toBoolean())
            << log.errorText;
        EXPECT_TRUE(eval("parent.dispose(); parent.armature() === null").toBoolean()) << log.errorText;
        advanceFrames(3);
        BaseObject::setMaxCount(0, BaseObject::DefaultMaxCount);
    }
}

// With the default pools the disposed child's armature is handed to the next
// build; disposing of the old parent then leaves the new display its armature.
TEST_F(PooledObjectLifetimeTest, TheNextBuildGetsAnArmatureNoOldParentStillHolds) {
    parentShowingChild();
    eval("child.dispose();");
    advanceFrames(2);
    ASSERT_TRUE(eval("next = factory.buildArmatureDisplay('loading', 'pb'); factory.add(next.armature());"
                     "next.armature() !== null")
                    .toBoolean())
        << log.errorText;
    eval("parent.dispose();");
    advanceFrames(3);
    EXPECT_TRUE(eval("next.armature() !== null && next.armature().getName() === 'loading' &&"
                     "next.getAnimation().play('hide', 1) !== null")
                    .toBoolean())
        << log.errorText;
    advanceFrames(3);
}

// A parent disposed of takes the child its slot shows with it at the next
// step, once: the child's display loses its armature, nothing is returned twice.
TEST_F(PooledObjectLifetimeTest, AParentDisposedOfTakesItsChildOnce) {
    eval("dragonBones.BaseObject.setMaxCount(0, 0);");
    parentShowingChild();
    eval("parent.dispose();");
    advanceFrames(3);
    EXPECT_TRUE(eval("child.armature() === null").toBoolean()) << log.errorText;
    advanceFrames(3);
}

// The default action plays 'idle'; playing it again fades that state out at
// once, which ends its fade in the same step. Its fade-out events are
// dispatched at the next step and still name it as it was.
TEST_F(PooledObjectLifetimeTest, AnEventNamesItsAnimationStateUntilItIsDispatched) {
    struct Case {
        const char* name;
        bool cappedPools;
        const char* callback;  // what the callback does after reading the state
    };
    const Case cases[] = {
        {"default pools", false, ""},
        {"capped pools", true, ""},
        {"the callback resets the animation: the step's other events still read theirs", true,
         "a.getAnimation().reset();"},
        {"the callback empties the pools", true, "dragonBones.BaseObject.clearPool(0);"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.cappedPools) eval("dragonBones.BaseObject.setMaxCount(0, 0);");
        ASSERT_TRUE(eval(std::string("var heard = [];"
                                     "var a = factory.buildArmatureDisplay('loading', 'pb'); factory.add(a.armature());"
                                     "['fadeOut', 'fadeOutComplete'].forEach(function (t) { a.addDBEventListener(t, null); });"
                                     "a.setDBEventCallback(function (ev) {"
                                     "  var state = ev.getAnimationState();"
                                     "  heard.push(ev.type + ' ' + (state ? state.getName() : 'none'));") +
                         c.callback +
                         "});"
                         "a.getAnimation().play('idle', 1) !== null")
                        .toBoolean())
            << log.errorText;
        advanceFrames(4);
        const std::string heard = eval("heard.join()").toString();
        EXPECT_NE(heard.find("fadeOutComplete idle"), std::string::npos) << heard << log.errorText;
        EXPECT_EQ(eval("heard.filter(function (h) { return !/ idle$/.test(h); }).join()").toString(), "") << heard;
        eval("a.dispose(); a = null;");
        advanceFrames(2);
        BaseObject::setMaxCount(0, BaseObject::DefaultMaxCount);
    }
}

// A slot refuses to show its own armature, one above it, or one another slot
// shows, as setDisplay does: the tree would hold itself, and walking up to
// its root (getRootDisplay, convertToRootSpace) would never end.
TEST_F(PooledObjectLifetimeTest, ASlotRefusesAChildArmatureThatHoldsIt) {
    parentShowingChild();
    struct Case {
        const char* name;
        const char* call;
    };
    const Case cases[] = {
        {"its own armature", "parent.armature().getSlot('bar').setChildArmature(parent.armature())"},
        {"the armature above it", "child.armature().getSlots()[0].setChildArmature(parent.armature())"},
        {"an armature another slot shows", "parent.armature().getSlot('bar').setChildArmature(child.armature())"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        ASSERT_TRUE(eval((std::string("try { ") + c.call + "; } catch (e) {} parent.armature().getParent() === null")
                             .c_str())
                        .toBoolean());
        EXPECT_NE(log.errorText.find("setChildArmature: the armature is shown by a slot already or holds this slot"),
                  std::string::npos)
            << log.errorText;
    }
    EXPECT_TRUE(eval("parent.armature().getSlot('bar').getChildArmature() === null &&"
                     "child.getRootDisplay() === parent && parent.getRootDisplay() === parent")
                    .toBoolean())
        << log.errorText;
    EXPECT_TRUE(eval("shown.setChildArmature(null); shown.getChildArmature() === null").toBoolean()) << log.errorText;
    advanceFrames(2);
    EXPECT_TRUE(eval("child.armature() === null").toBoolean()) << "a child armature set aside is disposed of";
}

} // namespace

namespace {

// A child armature set aside by setChildArmature(null) while script holds its
// armature, slots, bones and animation: with the pools capped its objects are
// deleted, and the armatures built next reuse their addresses. The old objects
// report a missing native, the new ones are of their own class, and no entry
// of the native-object map names an object of another class than the live
// native behind it.
TEST_F(PooledObjectLifetimeTest, AChildArmatureSetAsideLeavesItsObjectsMissingAndTheNextBuildsTheirOwn) {
    eval("dragonBones.BaseObject.setMaxCount(0, 0);");
    parentShowingChild();
    ASSERT_TRUE(eval("var a = child.armature();"
                     "var held = [a, a.getAnimation()].concat(a.getSlots(), a.getBones());"
                     "held.length > 4")
                    .toBoolean())
        << log.errorText;
    EXPECT_EQ(kit::auditNativeMap(), "");
    EXPECT_TRUE(eval("shown.setChildArmature(null); shown.getChildArmature() === null").toBoolean()) << log.errorText;
    advanceFrames(2);
    EXPECT_EQ(kit::auditNativeMap(), "");
    ASSERT_TRUE(eval("var built = [];"
                     "for (var i = 0; i < 6; i++) {"
                     "  var d = factory.buildArmatureDisplay(i % 2 ? 'loading' : 'progress_bar', 'pb');"
                     "  var b = d.armature();"
                     "  built = built.concat([b, b.getAnimation()], b.getSlots(), b.getBones());"
                     "}"
                     "built.length > 20")
                    .toBoolean())
        << log.errorText;
    EXPECT_EQ(kit::auditNativeMap(), "");
    EXPECT_TRUE(eval("built.every(function (o) { return held.indexOf(o) < 0; }) &&"
                     "built.every(function (o) { return o instanceof dragonBones.Armature || o instanceof dragonBones.Animation ||"
                     "  (o instanceof dragonBones.Slot && typeof o.getName() === 'string') ||"
                     "  (o instanceof dragonBones.Bone && typeof o.getName() === 'string'); })")
                    .toBoolean())
        << log.errorText;
    log.clear();
    EXPECT_TRUE(eval("held.slice(2).every(function (o) { return o.getName() === undefined; })").toBoolean())
        << log.errorText;
    EXPECT_NE(log.errorText.find("Invalid Native Object"), std::string::npos) << log.errorText;
    EXPECT_EQ(log.errorText.find("freed native's object"), std::string::npos) << log.errorText;
}

} // namespace
