// The "spine" namespace: its classes, parents and members as installed, and
// the hand-written and refused arguments of the skeleton animation.
#include <gtest/gtest.h>

#include <string>

#include "EngineFixture.h"
#include "SpineSurfaceRows.h"
#include "scripting/auto/SpineBindings.h"
#include "scripting/kit/JSBTypeRegistry.h"

namespace kestrel::test {
namespace {

using SpineBindingsTest = SpineEngineTest;

TEST_F(SpineBindingsTest, ClassesParentsAndMembers) {
    const SurfaceRow rows[] = {
        {"spine.SkeletonAnimation.prototype",
         "setAnimation addAnimation setEmptyAnimation addEmptyAnimation clearTrack clearTracks getCurrent getState "
         "setMix setAnimationStateData findAnimation setStartListener setInterruptListener setEndListener "
         "setDisposeListener setCompleteListenerNative setEventListener setTrackStartListener "
         "setTrackInterruptListener setTrackEndListener setTrackDisposeListener setTrackCompleteListenerNative "
         "setTrackEventListener ctor findBone findSlot setSkin setAttachment getSkeleton initWithJsonFile "
         "initWithBinaryFile initWithUUID setTimeScale paused setColor"},
        {"spine.SkeletonAnimation", "create createWithJsonFile createWithBinaryFile setGlobalTimeScale"},
        {"spine.TrackEntry.prototype", "getAnimation getTrackIndex getLoop setLoop getTrackTime getNext getMixingFrom"},
        {"spine.AnimationState.prototype", "getCurrent getData getTracks setTimeScale update clearTracks"},
        {"spine.AnimationStateData.prototype", "setMix getMix getDefaultMix setDefaultMix getSkeletonData"},
        {"spine.Skeleton.prototype", "findBone findSlot getBones getSlots setSkin setAttachment getColor getData"},
        {"spine.Bone.prototype", "getX setX getRotation setRotation getWorldX getParent getChildren"},
        {"spine.Bone", "isYDown setYDown"},
        {"spine.Slot.prototype", "getAttachment setAttachment getBone getColor getDarkColor"},
        {"spine.SkeletonData.prototype", "findAnimation getAnimations getName getVersion getEvents"},
        {"spine.Event.prototype", "getData getTime getIntValue getStringValue"},
        {"spine.EventData.prototype", "getName getIntValue setIntValue"},
        {"spine.Animation.prototype", "getName getDuration setDuration hasTimeline"},
    };
    for (const SurfaceRow& row : rows) EXPECT_EQ(eval(missingMembersScript(row)).toString(), "") << row.expression;
    // The animation inherits the renderer's class; the namespace's "Skeleton" ends as the runtime skeleton.
    EXPECT_TRUE(eval("var p = Object.getPrototypeOf(spine.SkeletonAnimation.prototype);"
                     "typeof p.initWithJsonFile === 'function' && p !== spine.Skeleton.prototype &&"
                     "typeof spine.Skeleton.prototype.getBones === 'function'")
                    .toBoolean());
    EXPECT_TRUE(eval("Object.getOwnPropertyDescriptor(spine.Color.prototype, 'r') !== undefined").toBoolean());
}

TEST_F(SpineBindingsTest, RefusesNullEntriesNegativeTracksAndStrayObjects) {
    CapturedScriptLog log;
    eval("var a = new spine.SkeletonAnimation();");
    // A null entry has no listener set; a plain object is no entry.
    EXPECT_TRUE(eval("a.setTrackEndListener(null, function(){}) === undefined").toBoolean());
    EXPECT_TRUE(log.hasErrorLine("js_spine_SkeletonAnimation_setTrackEndListener : Error processing arguments") ||
                log.errorText.find("setTrackEndListener : Error processing arguments") != std::string::npos);
    log.clear();
    eval("a.setTrackEndListener({}, function(){});");
    EXPECT_NE(log.errorText.find("setTrackEndListener : Error processing arguments"), std::string::npos);
    log.clear();
    eval("a.getCurrent(-1);");
    EXPECT_NE(log.errorText.find("getCurrent : Error processing arguments"), std::string::npos);
    log.clear();
    // Without skeleton data every play call gives null, and nothing fails.
    EXPECT_TRUE(eval("a.getCurrent() === null && a.getState() === null").toBoolean());
    EXPECT_TRUE(eval("a.setAnimation(0, 'walk', true) === null").toBoolean());
    // Another class's object is not an animation state data.
    eval("a.setAnimationStateData(new spine.SkeletonAnimation());");
    EXPECT_NE(log.errorText.find("setAnimationStateData : Error processing arguments"), std::string::npos);
    log.clear();
    EXPECT_TRUE(eval("a.setStartListener(function(){}); a.setStartListener(null); true").toBoolean());
    EXPECT_EQ(log.errorText, "");
}

} // namespace
} // namespace kestrel::test
