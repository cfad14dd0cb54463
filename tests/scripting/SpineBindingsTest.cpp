// The "spine" namespace: its classes, parents and members as installed, and
// the hand-written and refused arguments of the skeleton animation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "SpineScriptSupport.h"
#include "core/Ref.h"
#include "SpineSurfaceRows.h"
#include "scripting/auto/SpineBindings.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "scripting/kit/Kit.h"
#include "scripting/manual/SpineManualBindings.h"
#include "spine-integration/SkeletonCacheAnimation.h"
#include "spine-integration/SkeletonDataGlue.h"

namespace kestrel::test {
namespace {

using SpineBindingsTest = SpineEngineTest;

// One class of the namespace: where its prototype and constructor are reached,
// its parent's prototype, and the members it defines itself (properties,
// prototype functions, static functions), in the order the class installs them.
struct OwnMembers {
    // Appears in failure messages and nowhere else, so it may be a description such as "Skeleton
    // (renderer)" that no script could look up.
    const char* name;
    // A JavaScript expression pasted into the script as code, not a plain name. This lets the
    // renderer's prototype be reached through the animation's prototype chain.
    const char* prototype;
    // Also an expression, used to look up statics. "null" means there is no constructor to look
    // at; the script would then report any static listed in the row as missing.
    const char* constructor;
    // An expression for the expected direct parent. "null" stands for a class without a bound
    // parent, whose prototype must then inherit straight from Object.prototype.
    const char* parent;
    // Names separated by exactly one space, as in the two lists below, because the script splits
    // on ' '. These are checked for being present on the prototype, not for being functions.
    const char* properties;
    // The one list that is checked both ways: a listed function that is missing and an own
    // function that is not listed are both reported.
    const char* functions;
    // Looked up on the constructor. An unlisted static is not reported, so a new one has to be
    // added to its row by hand.
    const char* statics;
};

// A script that lists what the class lacks of its own or has besides: each
// member must be an own property of the prototype (or of the constructor for
// statics), so one lost from the class and found on a parent still counts as
// lost; the prototype's own functions must be exactly the listed ones.
std::string ownMembersScript(const OwnMembers& row) {
    // Pastes the row into a function that is called at once and returns its findings joined by
    // spaces, or '' when all is as listed. The lists go inside single quotes, so no name may
    // contain one. names() treats an empty list separately because ''.split(' ') gives [''], which
    // would count as a missing member. Reading the descriptor's value rather than the property
    // avoids running a getter on the prototype, and ownership is tested first because a missing
    // property has no descriptor.
    return std::string("(function(){ var proto = ") + row.prototype + ", ctor = " + row.constructor +
           ", parent = " + row.parent + R"(; var problems = [];
        function names(text) { return text ? text.split(' ') : []; }
        function own(object, name) { return Object.prototype.hasOwnProperty.call(object, name); }
        if (Object.getPrototypeOf(proto) !== (parent || Object.prototype)) problems.push('parent');
        names(')" + row.functions + R"(').forEach(function(n) {
            if (!own(proto, n) || typeof Object.getOwnPropertyDescriptor(proto, n).value !== 'function') problems.push(n); });
        names(')" + row.properties + R"(').forEach(function(n) {
            if (!own(proto, n)) problems.push('property ' + n); });
        names(')" + row.statics + R"(').forEach(function(n) {
            if (!ctor || !own(ctor, n) || typeof ctor[n] !== 'function') problems.push('static ' + n); });
        var listed = names(')" + row.functions + R"(');
        Object.getOwnPropertyNames(proto).forEach(function(n) {
            var d = Object.getOwnPropertyDescriptor(proto, n);
            if (n !== 'constructor' && typeof d.value === 'function' && listed.indexOf(n) < 0) problems.push('extra ' + n); });
        return problems.join(' '); })())";
}

// Compares the installed prototypes with the table below, one script per class, without creating
// any object of these classes.
TEST_F(SpineBindingsTest, EveryClassDefinesItsOwnMembers) {
    // A row lists what the class installs itself, not what it inherits. ShearTimeline has just
    // getPropertyId, because its setFrame comes from TranslateTimeline, while getPropertyId
    // appears again in each timeline class that replaces it. Moving a function between a class and
    // its parent therefore means editing both rows.
    const OwnMembers classes[] = {
        {"Slot", "spine.Slot.prototype", "spine.Slot", "null",
         "",
         "getBone setAttachmentTime getDarkColor getColor setToSetupPose getAttachment getAttachmentTime "
         "setAttachment hasDarkColor getDeform getSkeleton getData",
         ""},
        {"AttachUtilBase", "spine.AttachUtilBase.prototype", "spine.AttachUtilBase", "null",
         "",
         "associateAttachedNode",
         ""},
        {"RealTimeAttachUtil", "spine.RealTimeAttachUtil.prototype", "spine.RealTimeAttachUtil", "spine.AttachUtilBase.prototype",
         "",
         "",
         ""},
        {"ConstraintData", "spine.ConstraintData.prototype", "spine.ConstraintData", "null",
         "",
         "setOrder getName setSkinRequired getOrder isSkinRequired",
         ""},
        {"Polygon", "spine.Polygon.prototype", "spine.Polygon", "null",
         "",
         "",
         ""},
        {"SkeletonCacheAnimation", "spine.SkeletonCacheAnimation.prototype", "spine.SkeletonCacheAnimation", "null",
         "",
         "setUseTint setTimeScale findAnimation setAttachUtil paused setAttachment setAnimation "
         "setBonesToSetupPose onEnable setStartListener setEffect isOpacityModifyRGB setToSetupPose "
         "setOpacityModifyRGB setSlotsToSetupPose setEndListener beginSchedule updateAllAnimationCache "
         "addAnimation update getAttachment setCompleteListener updateAnimationCache getTimeScale findBone "
         "onDisable setColor bindNodeProxy setBatchEnabled setSkin findSlot getSkeleton stopSchedule",
         ""},
        {"Attachment", "spine.Attachment.prototype", "spine.Attachment", "null",
         "",
         "getRefCount reference getName dereference copy",
         ""},
        {"VertexAttachment", "spine.VertexAttachment.prototype", "spine.VertexAttachment", "spine.Attachment.prototype",
         "",
         "getVertices getDeformAttachment getId copyTo setDeformAttachment getWorldVerticesLength "
         "setWorldVerticesLength",
         ""},
        {"SkeletonDataMgr", "spine.SkeletonDataMgr.prototype", "spine.SkeletonDataMgr", "null",
         "",
         "setDestroyCallback",
         "getInstance"},
        {"VertexEffect", "spine.VertexEffect.prototype", "spine.VertexEffect", "null",
         "",
         "",
         ""},
        {"JitterVertexEffect", "spine.JitterVertexEffect.prototype", "spine.JitterVertexEffect", "spine.VertexEffect.prototype",
         "",
         "setJitterX setJitterY getJitterX getJitterY",
         ""},
        {"SkeletonCacheMgr", "spine.SkeletonCacheMgr.prototype", "spine.SkeletonCacheMgr", "null",
         "",
         "removeSkeletonCache buildSkeletonCache",
         "destroyInstance getInstance"},
        {"Timeline", "spine.Timeline.prototype", "spine.Timeline", "null",
         "",
         "getPropertyId",
         ""},
        {"CurveTimeline", "spine.CurveTimeline.prototype", "spine.CurveTimeline", "spine.Timeline.prototype",
         "",
         "setCurve getPropertyId setLinear getFrameCount setStepped getCurvePercent getCurveType",
         ""},
        {"IkConstraintTimeline", "spine.IkConstraintTimeline.prototype", "spine.IkConstraintTimeline", "spine.CurveTimeline.prototype",
         "",
         "getPropertyId setFrame",
         ""},
        {"Skeleton (renderer)", "Object.getPrototypeOf(spine.SkeletonAnimation.prototype)", "null", "null",
         "",
         "setUseTint setTimeScale render initWithUUID setAttachUtil setOpacityModifyRGB paused "
         "setAttachment setBonesToSetupPose onEnable setEffect stopSchedule isOpacityModifyRGB "
         "setDebugSlotsEnabled initWithJsonFile setToSetupPose setSlotsToSetupPose initWithBinaryFile "
         "initWithSkeleton getBoundingBox getDebugData findBone update getAttachment setDebugMeshEnabled "
         "beginSchedule initialize setDebugBonesEnabled getTimeScale setSlotsRange onDisable setColor "
         "bindNodeProxy setBatchEnabled setSkin findSlot updateWorldTransform getSkeleton "
         "setVertexEffectDelegate",
         ""},
        {"Animation", "spine.Animation.prototype", "spine.Animation", "null",
         "",
         "getTimelines hasTimeline getName getDuration setDuration",
         ""},
        {"MeshAttachment", "spine.MeshAttachment.prototype", "spine.MeshAttachment", "spine.VertexAttachment.prototype",
         "",
         "setRegionOriginalHeight setRegionOffsetY setRegionOffsetX copy getRegionOriginalWidth getWidth "
         "setParentMesh setWidth setRegionRotate setRegionDegrees getUVs getRegionDegrees getRegionHeight "
         "getRegionU2 getHeight getPath setRegionV2 setRegionWidth setRegionV setPath setRegionU "
         "setHullLength getColor getRegionOriginalHeight getEdges getRegionUVs getRegionV2 getRegionWidth "
         "setHeight setRegionOriginalWidth newLinkedMesh updateUVs setRegionU2 getHullLength "
         "setRegionHeight getTriangles getRegionOffsetY getRegionOffsetX getRegionV getRegionRotate "
         "getParentMesh getRegionU",
         ""},
        {"TranslateTimeline", "spine.TranslateTimeline.prototype", "spine.TranslateTimeline", "spine.CurveTimeline.prototype",
         "",
         "getPropertyId setFrame",
         ""},
        {"ShearTimeline", "spine.ShearTimeline.prototype", "spine.ShearTimeline", "spine.TranslateTimeline.prototype",
         "",
         "getPropertyId",
         ""},
        {"AttachmentTimeline", "spine.AttachmentTimeline.prototype", "spine.AttachmentTimeline", "spine.Timeline.prototype",
         "",
         "getAttachmentNames setSlotIndex getPropertyId setFrame getSlotIndex getFrameCount getFrames",
         ""},
        {"PathConstraintMixTimeline", "spine.PathConstraintMixTimeline.prototype", "spine.PathConstraintMixTimeline", "spine.CurveTimeline.prototype",
         "",
         "getPropertyId",
         ""},
        {"PathConstraintPositionTimeline", "spine.PathConstraintPositionTimeline.prototype", "spine.PathConstraintPositionTimeline", "spine.CurveTimeline.prototype",
         "",
         "getPropertyId setFrame",
         ""},
        {"PathConstraintSpacingTimeline", "spine.PathConstraintSpacingTimeline.prototype", "spine.PathConstraintSpacingTimeline", "spine.PathConstraintPositionTimeline.prototype",
         "",
         "getPropertyId",
         ""},
        {"SkeletonAnimation", "spine.SkeletonAnimation.prototype", "spine.SkeletonAnimation", "Object.getPrototypeOf(spine.SkeletonAnimation.prototype)",
         "",
         "setAnimation findAnimation setTrackEventListener setMix setTrackStartListener addEmptyAnimation "
         "setDisposeListener setTrackInterruptListener setTrackCompleteListenerNative "
         "setAnimationStateData setEndListener getState setCompleteListenerNative setTrackDisposeListener "
         "getCurrent setEventListener setEmptyAnimation clearTrack setInterruptListener addAnimation "
         "setEmptyAnimations clearTracks setTrackEndListener setStartListener ctor",
         "createWithBinaryFile create createWithJsonFile setGlobalTimeScale"},
        {"IkConstraintData", "spine.IkConstraintData.prototype", "spine.IkConstraintData", "spine.ConstraintData.prototype",
         "",
         "getMix setUniform setStretch getUniform getBones setTarget getTarget setCompress "
         "getBendDirection setBendDirection getSoftness getStretch setMix getCompress setSoftness",
         ""},
        {"SwirlVertexEffect", "spine.SwirlVertexEffect.prototype", "spine.SwirlVertexEffect", "spine.VertexEffect.prototype",
         "",
         "setRadius getAngle getCenterY getCenterX setAngle setWorldX setWorldY getWorldY getWorldX "
         "setCenterY setCenterX getRadius",
         ""},
        {"AnimationStateData", "spine.AnimationStateData.prototype", "spine.AnimationStateData", "null",
         "",
         "getMix getDefaultMix setMix setDefaultMix getSkeletonData",
         ""},
        {"PointAttachment", "spine.PointAttachment.prototype", "spine.PointAttachment", "spine.Attachment.prototype",
         "",
         "getX getY getRotation setRotation copy setX setY",
         ""},
        {"AnimationState", "spine.AnimationState.prototype", "spine.AnimationState", "null",
         "",
         "getData addAnimation setEmptyAnimations getCurrent enableQueue clearTracks update disableQueue "
         "setEmptyAnimation setTimeScale getTracks clearTrack setAnimation addEmptyAnimation getTimeScale",
         ""},
        {"TrackEntry", "spine.TrackEntry.prototype", "spine.TrackEntry", "null",
         "",
         "getNext getAttachmentThreshold setTimeScale getMixDuration setAnimationEnd setEventThreshold "
         "getMixingTo setTrackEnd getMixBlend getTrackEnd setDelay getAnimationEnd setAttachmentThreshold "
         "setMixTime isComplete getMixingFrom setAlpha getDrawOrderThreshold getMixTime setTrackTime "
         "setMixDuration resetRotationDirections setHoldPrevious getLoop getTrackTime getAnimationStart "
         "getAnimationLast setAnimationStart setLoop getTrackIndex getTimeScale getDelay getAnimation "
         "getHoldPrevious getAnimationTime getEventThreshold setDrawOrderThreshold setAnimationLast "
         "getAlpha setMixBlend",
         ""},
        {"BoneData", "spine.BoneData.prototype", "spine.BoneData", "null",
         "",
         "getX getY getRotation isSkinRequired getIndex getScaleY getScaleX getLength getName setLength "
         "setRotation setShearX setShearY setScaleY setScaleX getShearX getShearY setX setY "
         "setSkinRequired getParent getTransformMode setTransformMode",
         ""},
        {"ScaleTimeline", "spine.ScaleTimeline.prototype", "spine.ScaleTimeline", "spine.TranslateTimeline.prototype",
         "",
         "getPropertyId",
         ""},
        {"SkeletonData", "spine.SkeletonData.prototype", "spine.SkeletonData", "null",
         "",
         "findEvent findAnimation getX findTransformConstraint setFps findIkConstraint getFps getSkins "
         "setWidth setVersion setHash findBoneIndex getDefaultSkin getHeight setDefaultSkin getHash "
         "getAnimations setImagesPath getIkConstraints getImagesPath getEvents findBone setName "
         "getPathConstraints getAudioPath getVersion setX setY setHeight getWidth getSlots findSkin getY "
         "getBones findPathConstraintIndex findSlotIndex getTransformConstraints findSlot setAudioPath "
         "findPathConstraint getName",
         ""},
        {"PathAttachment", "spine.PathAttachment.prototype", "spine.PathAttachment", "spine.VertexAttachment.prototype",
         "",
         "isConstantSpeed isClosed setConstantSpeed setClosed getLengths copy",
         ""},
        {"TransformConstraint", "spine.TransformConstraint.prototype", "spine.TransformConstraint", "null",
         "",
         "setActive getScaleMix setRotateMix getRotateMix getBones setTarget getTranslateMix setShearMix "
         "update getTarget setScaleMix getOrder getShearMix apply getData isActive setTranslateMix",
         ""},
        {"BoundingBoxAttachment", "spine.BoundingBoxAttachment.prototype", "spine.BoundingBoxAttachment", "spine.VertexAttachment.prototype",
         "",
         "copy",
         ""},
        {"ClippingAttachment", "spine.ClippingAttachment.prototype", "spine.ClippingAttachment", "spine.VertexAttachment.prototype",
         "",
         "setEndSlot copy getEndSlot",
         ""},
        {"DeformTimeline", "spine.DeformTimeline.prototype", "spine.DeformTimeline", "spine.CurveTimeline.prototype",
         "",
         "setSlotIndex getPropertyId getSlotIndex getAttachment setAttachment getFrames",
         ""},
        {"SkeletonBounds", "spine.SkeletonBounds.prototype", "spine.SkeletonBounds", "null",
         "",
         "getHeight aabbintersectsSegment getWidth aabbcontainsPoint intersectsSegment containsPoint "
         "getPolygon",
         ""},
        {"TransformConstraintData", "spine.TransformConstraintData.prototype", "spine.TransformConstraintData", "spine.ConstraintData.prototype",
         "",
         "getOffsetRotation getRotateMix isLocal getBones isRelative getTranslateMix getTarget "
         "getOffsetScaleX getOffsetScaleY getOffsetShearY getOffsetY getOffsetX getShearMix getScaleMix",
         ""},
        {"ColorTimeline", "spine.ColorTimeline.prototype", "spine.ColorTimeline", "spine.CurveTimeline.prototype",
         "",
         "setSlotIndex getPropertyId setFrame getSlotIndex getFrames",
         ""},
        {"PathConstraint", "spine.PathConstraint.prototype", "spine.PathConstraint", "null",
         "",
         "setSpacing setRotateMix getRotateMix setActive getBones setTarget getTranslateMix update "
         "getTarget getSpacing getOrder isActive apply setPosition getData getPosition setTranslateMix",
         ""},
        {"TransformConstraintTimeline", "spine.TransformConstraintTimeline.prototype", "spine.TransformConstraintTimeline", "spine.CurveTimeline.prototype",
         "",
         "getPropertyId setFrame",
         ""},
        {"Bone", "spine.Bone.prototype", "spine.Bone", "null",
         "",
         "setD setAppliedRotation setAScaleY setAScaleX getB getC getD getWorldScaleY getX getY "
         "getChildren setWorldX setAppliedValid getRotation getAShearX getAShearY getWorldRotationY "
         "isAppliedValid getScaleY getScaleX setToSetupPose getWorldToLocalRotationX "
         "getWorldToLocalRotationY getAScaleX getA setRotation getAX getData setShearX setShearY setScaleY "
         "setScaleX setA setB getAScaleY getWorldScaleX getWorldRotationX getShearX update getShearY "
         "setAShearX setAShearY setActive setC setWorldY setX setY setAX setAY isActive getAY rotateWorld "
         "getParent getAppliedRotation updateWorldTransform getWorldY getWorldX getSkeleton",
         "isYDown setYDown"},
        {"EventTimeline", "spine.EventTimeline.prototype", "spine.EventTimeline", "spine.Timeline.prototype",
         "",
         "getPropertyId setFrame getFrameCount getFrames getEvents",
         ""},
        {"Skeleton", "spine.Skeleton.prototype", "spine.Skeleton", "null",
         "",
         "setToSetupPose getSkin getX findTransformConstraint setAttachment findIkConstraint "
         "setBonesToSetupPose getScaleY getScaleX findBoneIndex setSlotsToSetupPose getDrawOrder getTime "
         "getColor getIkConstraints getData getUpdateCacheList setScaleY setScaleX getPathConstraints "
         "getSlots printUpdateCache update getAttachment setTime setPosition setX setY findBone getY "
         "getBones getRootBone updateCache findSlotIndex getTransformConstraints setSkin findSlot "
         "updateWorldTransform findPathConstraint",
         ""},
        {"TwoColorTimeline", "spine.TwoColorTimeline.prototype", "spine.TwoColorTimeline", "spine.CurveTimeline.prototype",
         "",
         "setSlotIndex getPropertyId setFrame getSlotIndex",
         ""},
        {"Color", "spine.Color.prototype", "spine.Color", "null",
         "r g b a",
         "clamp",
         ""},
        {"DrawOrderTimeline", "spine.DrawOrderTimeline.prototype", "spine.DrawOrderTimeline", "spine.Timeline.prototype",
         "",
         "getPropertyId getFrameCount getFrames",
         ""},
        {"RegionAttachment", "spine.RegionAttachment.prototype", "spine.RegionAttachment", "spine.Attachment.prototype",
         "",
         "setRegionOriginalHeight setRegionOffsetY setRegionOffsetX getRegionOriginalWidth setUVs getWidth "
         "getY getRotation setWidth setRegionWidth getUVs getRegionHeight getScaleY getScaleX getHeight "
         "getPath setRotation setPath getRegionWidth setScaleY setScaleX setRegionOriginalWidth getColor "
         "copy setX setY setHeight getX getOffset setRegionHeight updateOffset getRegionOriginalHeight "
         "getRegionOffsetY getRegionOffsetX",
         ""},
        {"IkConstraint", "spine.IkConstraint.prototype", "spine.IkConstraint", "null",
         "",
         "getMix getStretch getCompress setStretch setActive getBones setTarget setBendDirection update "
         "getTarget setCompress getBendDirection getOrder getSoftness setMix getData setSoftness isActive",
         ""},
        {"RotateTimeline", "spine.RotateTimeline.prototype", "spine.RotateTimeline", "spine.CurveTimeline.prototype",
         "",
         "getPropertyId setFrame getFrames setBoneIndex getBoneIndex",
         ""},
        {"SlotData", "spine.SlotData.prototype", "spine.SlotData", "null",
         "",
         "getIndex getDarkColor getAttachmentName getColor getName setBlendMode getBlendMode hasDarkColor "
         "setHasDarkColor setAttachmentName getBoneData",
         ""},
        {"CacheModeAttachUtil", "spine.CacheModeAttachUtil.prototype", "spine.CacheModeAttachUtil", "spine.AttachUtilBase.prototype",
         "",
         "",
         ""},
        {"Skin", "spine.Skin.prototype", "spine.Skin", "null",
         "",
         "findNamesForSlot getConstraints removeAttachment getBones getName getAttachment addSkin "
         "setAttachment copySkin findAttachmentsForSlot",
         ""},
        {"VertexEffectDelegate", "spine.VertexEffectDelegate.prototype", "spine.VertexEffectDelegate", "null",
         "",
         "getEffectType initSwirlWithPowOut initSwirlWithPow initJitter getSwirlVertexEffect "
         "getVertexEffect getJitterVertexEffect clear",
         ""},
        {"EventData", "spine.EventData.prototype", "spine.EventData", "null",
         "",
         "getAudioPath getIntValue getStringValue getFloatValue getName setFloatValue setIntValue "
         "getVolume setBalance setVolume setStringValue getBalance setAudioPath",
         ""},
        {"Event", "spine.Event.prototype", "spine.Event", "null",
         "",
         "getFloatValue getIntValue getStringValue getTime getBalance setFloatValue setIntValue getVolume "
         "setBalance getData setStringValue setVolume",
         ""},
        {"PathConstraintData", "spine.PathConstraintData.prototype", "spine.PathConstraintData", "spine.ConstraintData.prototype",
         "",
         "setOffsetRotation setSpacing getOffsetRotation setSpacingMode getRotateMix getPositionMode "
         "getBones setTarget getTranslateMix getSpacing getTarget getRotateMode setRotateMode "
         "getSpacingMode setRotateMix setPosition setPositionMode getPosition setTranslateMix",
         ""},
    };
    size_t functions = 0;
    for (const OwnMembers& row : classes) {
        // An empty result means no findings. EXPECT lets the loop go on, so one run shows the
        // differences of all classes.
        EXPECT_EQ(eval(ownMembersScript(row)).toString(), "") << row.name;
        // A list of k names has k - 1 spaces: "getPropertyId setFrame" has one space and counts as
        // 2. An empty list needs its own case, or it would count as 1. Properties and statics are
        // not counted.
        functions += std::string(row.functions).empty() ? 0 : 1 + std::count(row.functions, row.functions + std::strlen(row.functions), ' ');
    }
    // The loop can only check the rows it is given, so dropping a class or a function together
    // with its row would go unnoticed. The fixed total catches that and must be changed whenever a
    // prototype function is added or removed.
    EXPECT_EQ(functions, 682u) << "the table lists every function of the namespace";
    // The namespace's "Skeleton" ends as the runtime skeleton, not the renderer.
    EXPECT_TRUE(eval("Object.getPrototypeOf(spine.SkeletonAnimation.prototype) !== spine.Skeleton.prototype").toBoolean());
}

// Uses an animation that was given no skeleton data, which separates two outcomes: arguments of
// the wrong kind are refused with a message, while well-formed calls that have nothing to work on
// quietly give null.
TEST_F(SpineBindingsTest, RefusesNullEntriesNegativeTracksAndStrayObjects) {
    CapturedScriptLog log;
    eval("var a = new spine.SkeletonAnimation();");
    // A null entry has no listener set; a plain object is no entry.
    EXPECT_TRUE(eval("a.setTrackEndListener(null, function(){}) === undefined").toBoolean());
    EXPECT_TRUE(log.hasErrorLine("js_spine_SkeletonAnimation_setTrackEndListener : Error processing arguments") ||
                log.errorText.find("setTrackEndListener : Error processing arguments") != std::string::npos);
    // The messages pile up in one log, and the next search looks for the same text, so the old
    // message must go first.
    log.clear();
    // An empty object is not null but has no track entry behind it, so it takes a different path
    // from the case above to the same refusal.
    eval("a.setTrackEndListener({}, function(){});");
    EXPECT_NE(log.errorText.find("setTrackEndListener : Error processing arguments"), std::string::npos);
    log.clear();
    // A negative track index is refused as an argument. Below, getCurrent without an argument is
    // accepted and gives null.
    eval("a.getCurrent(-1);");
    EXPECT_NE(log.errorText.find("getCurrent : Error processing arguments"), std::string::npos);
    log.clear();
    // Without skeleton data every play call gives null, and nothing fails.
    EXPECT_TRUE(eval("a.getCurrent() === null && a.getState() === null").toBoolean());
    // The call is valid but there is no skeleton to play, so the result is null; the log checked
    // next would show any message it left.
    EXPECT_TRUE(eval("a.setAnimation(0, 'walk', true) === null").toBoolean());
    // Another class's object is not an animation state data.
    eval("a.setAnimationStateData(new spine.SkeletonAnimation());");
    // The object passed is a genuine bound object, so this shows that its class is checked and not
    // merely that it has a native.
    EXPECT_NE(log.errorText.find("setAnimationStateData : Error processing arguments"), std::string::npos);
    log.clear();
    // For an animation's own listener null is a valid value, in contrast to a null track entry.
    EXPECT_TRUE(eval("a.setStartListener(function(){}); a.setStartListener(null); true").toBoolean());
    // Covers the listener calls alone, since the log was cleared just before them.
    EXPECT_EQ(log.errorText, "");
}

} // namespace

// A script class for the page texture that the rendering module installs in the program.
constexpr auto pageTextureClass =
    kit::boundClass<kestrel::middleware::Texture2D>("PageTexture", "js_test_PageTexture_", kit::finalizer());

// Installs the class in a namespace of its own, "spineTest", and then ties the C++ texture type to
// it. The tie comes second because it reads the script class that kit::registerClass has just
// installed. The function stands outside the unnamed namespaces, so it has external linkage and
// other source files can call it.
bool registerPageTextureClass(se::Object* global) {
    se::Value space = kit::namespaceObject(global, "spineTest");
    kit::registerClass<pageTextureClass>(space.toObject());
    registerScriptClass<kestrel::middleware::Texture2D>(kit::Bound<kestrel::middleware::Texture2D>::scriptClass);
    return true;
}

namespace {

// One call from script: the expression that must be true, and the message
// it must log (empty: none at all).
struct ScriptCase {
    // Judged by the truth of its last expression. Calls that should be refused are therefore
    // written as "... === undefined", which also checks that they return nothing.
    const char* script;
    // Matched as a part of the error text, not as the whole. Where a count ends the message, the
    // row includes the "\n", so that "arguments: 2" cannot match a longer number such as 20.
    const char* message;
};

// The coin skeleton loaded under "coin" and played by `anim`; `sk` its
// skeleton, `data` its data; `Renderer` the renderer class (the animation's
// parent), and the paths of the coin's files as `coinJsonPath` and `coinAtlasPath`.
class SpineSkeletonScriptTest : public SpineScriptTest {
protected:
    // Runs the rows in order in one global scope, so a later row may use variables set by an
    // earlier one, and rows cannot be reordered freely. Each row gets a new log, which keeps its
    // messages apart from its neighbours'.
    void expectCases(std::initializer_list<ScriptCase> cases) {
        for (const ScriptCase& row : cases) {
            CapturedScriptLog log;
            EXPECT_TRUE(eval(row.script).toBoolean()) << row.script << "\n" << log.errorText;
            // An empty message is a demand for silence. It has to be handled apart, because
            // searching for an empty string always succeeds and would check nothing.
            if (row.message[0] == '\0')
                EXPECT_EQ(log.errorText, "") << row.script;
            else
                EXPECT_NE(log.errorText.find(row.message), std::string::npos) << row.script << "\n" << log.errorText;
        }
    }
    void registerCallbacks() override { registerWholeSpineModule(); }
    void SetUp() override {
        // Must come first: the script below already uses coinJson, coinAtlas and coinTexture,
        // which are not set in this class.
        SpineScriptTest::SetUp();
        // The value of a script is that of its last expression, so the assertion tests sk and
        // data. The animation takes its data from the store by the key 'coin', so it shares the
        // data instead of owning a private copy; the tests about freeing build on that difference.
        ASSERT_TRUE(eval("spine.initSkeletonData('coin', coinJson, coinAtlas, {'coin.png': coinTexture}, 1) !== null;"
                         "var anim = new spine.SkeletonAnimation(); anim.initWithUUID('coin');"
                         "var sk = anim.getSkeleton(); var data = sk.getData(); sk !== null && data !== null")
                        .toBoolean());
        // Paths, in contrast to the coinJson and coinAtlas texts above: the renderer's file forms
        // read the files themselves and own what they load.
        global()->setProperty("coinJsonPath", se::Value(spineFixtures + "coin-pro.json"));
        global()->setProperty("coinAtlasPath", se::Value(spineFixtures + "coin.atlas"));
        // The renderer has no usable name in the namespace, since spine.Skeleton is the runtime
        // skeleton. Its constructor is found one step up the animation's prototype chain.
        eval("var Renderer = Object.getPrototypeOf(spine.SkeletonAnimation.prototype).constructor;");
    }
    void TearDown() override {
        // Lets go of the script's references before the base class tears down, so these globals do
        // not keep the animation reachable.
        eval("anim = sk = data = null;");
        SpineScriptTest::TearDown();
        // The manager is one instance for the whole process, and a test may have built a cache in
        // it. Destroying it here keeps that cache out of the next test.
        spine::SkeletonCacheMgr::destroyInstance();
    }
};

// The list functions append to the array they are given and return that same array, so its
// existing elements must be of the right kind too. Lookups that find nothing give null without a
// message.
TEST_F(SpineSkeletonScriptTest, SkinListsFillTheGivenArrayAndRefuseNullSkins) {
    CapturedScriptLog log;
    // 'given' stays at index 0 and the two found names follow it, which makes the length 3. The
    // order of those two is left open: indexOf > 0 asks only that they come after the given one.
    EXPECT_TRUE(eval("var skin = data.getDefaultSkin(); var slot = data.findSlotIndex('coin-front-texture');"
                     "var names = ['given']; var result = skin.findNamesForSlot(slot, names);"
                     "result === names && names.length === 3 && names[0] === 'given' &&"
                     "names.indexOf('coin-front-logo') > 0 && names.indexOf('coin-front-spineboy') > 0")
                    .toBoolean());
    // The same slot has two attachments, one for each of the two names found above.
    EXPECT_TRUE(eval("var found = []; skin.findAttachmentsForSlot(slot, found) === found && found.length === 2")
                    .toBoolean());
    // A slot index of -1 and an unknown name both mean "not found" here and not a bad argument;
    // the empty log asserted next depends on it.
    EXPECT_TRUE(eval("skin.getName() === 'default' && skin.getAttachment(-1, 'x') === null &&"
                     "skin.getAttachment(0, 'missing') === null && data.getSkins()[0] === skin &&"
                     "data.findSkin('default') === skin")
                    .toBoolean());
    EXPECT_EQ(log.errorText, "");
    // Adding a skin needs a skin to copy from, so null is refused, whereas the skeleton's setSkin
    // further down accepts it.
    eval("skin.addSkin(null);");
    EXPECT_NE(log.errorText.find("js_spine_Skin_addSkin : Error processing arguments"), std::string::npos);
    log.clear();
    // The array is converted as a list of attachments before the search, so the number 1 in it
    // makes the whole call fail.
    eval("skin.findAttachmentsForSlot(slot, [1]);");
    EXPECT_NE(log.errorText.find("findAttachmentsForSlot : Error processing arguments"), std::string::npos);
    // The skeleton's skin by object and by name; null leaves none.
    EXPECT_TRUE(eval("sk.setSkin(null); var none = sk.getSkin() === null; sk.setSkin(skin);"
                     "none && sk.getSkin() === skin")
                    .toBoolean());
    // An unknown name does not keep the previous skin: the skeleton had one a line earlier and has
    // none afterwards.
    EXPECT_TRUE(eval("sk.setSkin('no such skin'); sk.getSkin() === null").toBoolean());
}

// A skin of the coin export that `own` read from its files and owns: a new
// initWithJsonFile of `own` frees the skin with the rest of its data, and
// `freeing(value)` does that from inside a conversion.
class SpineOwnedSkinTest : public SpineSkeletonScriptTest {
protected:
    void SetUp() override {
        SpineSkeletonScriptTest::SetUp();
        // freeing() hands back its argument, so a getter can free the skin and still deliver a
        // valid element. It leaves the global skin pointing at the freed one, while reload() also
        // fetches the new skin. The slot index is looked up once and stays right across reloads,
        // because the same files are read each time.
        ASSERT_TRUE(eval("var own = new spine.SkeletonAnimation();"
                         "function freeing(value) { own.initWithJsonFile(coinJsonPath, coinAtlasPath); return value; }"
                         "function reload() { own.initWithJsonFile(coinJsonPath, coinAtlasPath);"
                         "  skin = own.getSkeleton().getData().getDefaultSkin(); }"
                         "var skin = null; reload();"
                         "var slot = own.getSkeleton().getData().findSlotIndex('coin-front-texture');"
                         "skin !== null && slot >= 0")
                        .toBoolean());
    }
    void TearDown() override {
        // A row that throws halfway would leave its setter on Array.prototype, where it would
        // catch writes to index 0 of later arrays. Deleting it again is harmless when it is
        // already gone.
        eval("own = skin = freeing = reload = null; delete Array.prototype[0];");
        SpineSkeletonScriptTest::TearDown();
    }
};

// The skin's lists read their array argument after taking the skin, and
// write what they found into it: a getter of an element that frees the skin
// refuses the call as a call on a freed native; a setter that frees the
// skin's attachments (or a skeleton's bones) while a list of them is written
// finds them all converted already, so no freed one is reached: every
// element it got was let go of with its native, and none carries one.
TEST_F(SpineOwnedSkinTest, ListsNeverReachWhatTheirArraysFree) {
    // One call whose array argument or result list runs script at an awkward moment, together with
    // how the call must end.
    struct Row {
        // An expression; the loop stores its value in the global "result", which the check then
        // reads.
        const char* call;
        const char* refusal;  // null: the call goes on
        const char* check;    // true of `result` when it went on
        bool givesFreed;      // what `result` holds was freed by the setter
    };
    // The getter rows free the skin on the first element read, on the last of three, and while
    // returning an attachment of the new data, so that the element is valid and only the skin can
    // be at fault. In the setter rows, writing index 0 of an array without an own element there
    // runs the setter found on Array.prototype and stores nothing. The checks therefore look at a
    // later index, such as result[1]. "configurable" is needed for the delete to work.
    const Row rows[] = {
        {"skin.findNamesForSlot(slot, Object.defineProperty(['a'], 0, { get: function () { return freeing('a'); } }))",
         "js_spine_Skin_findNamesForSlot : Invalid Native Object", nullptr, false},
        {"skin.findNamesForSlot(slot, Object.defineProperty(['a', 'b', 'c'], 2, { get: function () {"
         " return freeing('c'); } }))",
         "js_spine_Skin_findNamesForSlot : Invalid Native Object", nullptr, false},
        {"skin.findAttachmentsForSlot(slot, Object.defineProperty([], 0, { get: function () { freeing();"
         " return own.getSkeleton().getData().getDefaultSkin().getAttachment(slot, 'coin-front-logo'); } }))",
         "js_spine_Skin_findAttachmentsForSlot : Invalid Native Object", nullptr, false},
        // Both attachments are converted before the first write frees them.
        {"(function () { var found = []; Object.defineProperty(Array.prototype, 0, { set: function () { freeing(); },"
         " configurable: true }); var result = skin.findAttachmentsForSlot(slot, found); delete Array.prototype[0];"
         " return result; })()",
         nullptr, "result.length === 2 && result[1] instanceof spine.Attachment", true},
        // So are the bones of a runtime list.
        {"(function () { Object.defineProperty(Array.prototype, 0, { set: function () { freeing(); },"
         " configurable: true }); var result = own.getSkeleton().getBones(); delete Array.prototype[0];"
         " return result; })()",
         nullptr, "result.length > 2 && result[2] instanceof spine.Bone", true},
    };
    // The rows do not depend on each other, since each begins with a fresh load and its own log.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        CapturedScriptLog log;
        // The previous row freed the skin that the global still names, so it has to be fetched
        // again before the next call.
        eval("reload();");
        // Declared with var at the top level, so the row's check and the keys read below see the
        // same value.
        eval(std::string("var result = ") + row.call + ";");
        // The helper gets evaluation as a function, along with both possible endings. A row fills
        // in either refusal or check and leaves the other null.
        expectRefusedOrDone([this](const char* text) { return eval(text); }, log, row.refusal, row.check);
        // The objects in the list outlive their natives. None may still be bound, or a later call
        // on it would reach freed memory.
        if (row.givesFreed)
            EXPECT_EQ(keysOfBoundValues(eval("result")), std::vector<std::string>{}) << "elements made after the free";
        // The freed skin stays refused; the new data's skin works.
        log.clear();
        // freeing() did not update the global, so skin is still the old object here: the call
        // gives undefined and logs the refusal checked next.
        EXPECT_TRUE(eval("skin.getName() === undefined").toBoolean());
        EXPECT_NE(log.errorText.find("js_spine_Skin_getName : Invalid Native Object"), std::string::npos);
        // Fetched anew from the owner, which shows that the refusal belongs to the old object and
        // not to the class or the owner.
        EXPECT_TRUE(eval("own.getSkeleton().getData().getDefaultSkin().getName() === 'default'").toBoolean());
    }
}

TEST_F(SpineSkeletonScriptTest, ColourClampBoneDataModesAndMixBlends) {
    CapturedScriptLog log;
    // The colour is live, not a copy: 2 becomes 1 and -1 becomes 0 on the skeleton itself. clamp
    // returns the object it was called on, so calls can be chained.
    EXPECT_TRUE(eval("var c = sk.getColor(); c.r = 2; c.g = -1; var same = c.clamp() === c;"
                     "same && c.r === 1 && c.g === 0 && sk.getColor() === c")
                    .toBoolean());
    // Assigning a property has its own message, "Error processing new value", because it is a
    // setter and not a call with arguments. A numeric string is not converted.
    eval("c.a = '0.5';");
    EXPECT_NE(log.errorText.find("js_spine_Color_set_a : Error processing new value"), std::string::npos);
    // The refused assignment left the old value.
    EXPECT_TRUE(eval("c.a === 1").toBoolean());
    log.clear();
    // The root comes first in the list and has no parent. The same script object stands for a
    // bone's data whichever way it is reached.
    EXPECT_TRUE(eval("var root = sk.getRootBone().getData(); root.getParent() === null && data.getBones()[0] === root &&"
                     "data.getBones()[1].getParent() === root && data.findBone('root') === root")
                    .toBoolean());
    // This enumeration has no range check: 7 is stored and read back as it is, and true becomes 1.
    // The mix blend below behaves differently and refuses numbers outside its range.
    EXPECT_TRUE(eval("root.setTransformMode(7); var seven = root.getTransformMode() === 7; root.setTransformMode(true);"
                     "seven && root.getTransformMode() === 1")
                    .toBoolean());
    // The setup pose lives in the bone data, so a change there reaches the bone once it is reset,
    // and x becomes 5.
    EXPECT_TRUE(eval("root.setX(5); sk.getRootBone().setToSetupPose(); sk.getRootBone().getX() === 5").toBoolean());
    // The state plays by object or name; blends outside the enumeration are refused.
    EXPECT_TRUE(eval("var st = anim.getState(); var e = st.setAnimation(0, data.findAnimation('animation'), true);"
                     "var q = st.addAnimation(0, 'animation', false, 0.5);"
                     "e.getAnimation().getName() === 'animation' && e.getNext() === q && q.getDelay() === 0.5")
                    .toBoolean());
    // Checked before the mix blend is tried, so that the calls so far are shown to be silent.
    EXPECT_EQ(log.errorText, "");
    // 3 is accepted and 9 refused; reading 3 afterwards shows that the refused call did not
    // overwrite it.
    EXPECT_TRUE(eval("e.setMixBlend(3); e.setMixBlend(9); e.getMixBlend() === 3").toBoolean());
    EXPECT_NE(log.errorText.find("js_spine_TrackEntry_setMixBlend : Error processing arguments"), std::string::npos);
    log.clear();
    // Null is no animation object; as a name it names none, and the track keeps its entry.
    EXPECT_TRUE(eval("st.setAnimation(0, null, true) === null && st.getCurrent(0) === e").toBoolean());
    // The skeleton's attachment by slot index or slot name.
    EXPECT_TRUE(eval("var i = data.findSlotIndex('shine'); sk.getAttachment(i, 'shine') === sk.getAttachment('shine', 'shine')"
                     "&& sk.getAttachment(-1, 'shine') === null && sk.getSlots()[i].getDeform().length === 0")
                    .toBoolean());
}

// Walks through objects whose native owner can replace or destroy them while script still holds
// them: the effects of a delegate and the cache manager. The script object stays, but a call on it
// is refused.
TEST_F(SpineSkeletonScriptTest, VertexEffectsAndTheCacheManager) {
    CapturedScriptLog log;
    // A new delegate has no effect, and its getters give null instead of failing.
    EXPECT_TRUE(eval("var d = new spine.VertexEffectDelegate(); d.getEffectType() === 'none' &&"
                     "d.getVertexEffect() === null && d.getJitterVertexEffect() === null")
                    .toBoolean());
    // The object returned by initJitter is the one both getters give back, while the getter for
    // the other kind stays null.
    EXPECT_TRUE(eval("var j = d.initJitter(2, 3); d.getEffectType() === 'jitter' && d.getJitterVertexEffect() === j &&"
                     "d.getVertexEffect() === j && d.getSwirlVertexEffect() === null && j.getJitterX() === 2")
                    .toBoolean());
    // Starting a swirl replaces the jitter effect. The angle is set in degrees and read in
    // radians. The expected number is pi / 2 rounded to single precision, 1.57079637 and not
    // 1.57079633, because the native value is a float; compared with Math.PI / 2, a tolerance of
    // 1e-12 would fail.
    EXPECT_TRUE(eval("var s = d.initSwirlWithPow(100, 2.9); s.setAngle(90);"
                     "d.getEffectType() === 'swirl' && s instanceof spine.SwirlVertexEffect &&"
                     "Math.abs(s.getAngle() - 1.5707963705062866) < 1e-12")
                    .toBoolean());
    // The replaced jitter effect was freed: its object no longer reaches it.
    eval("j.getJitterX();");
    EXPECT_NE(log.errorText.find("js_spine_JitterVertexEffect_getJitterX : Invalid Native Object"), std::string::npos);
    log.clear();
    // Null takes the delegate off again, so the animation is not left using it.
    EXPECT_TRUE(eval("anim.setVertexEffectDelegate(d); anim.setVertexEffectDelegate(null); true").toBoolean());
    // One native manager has one script object, so two calls compare equal. Removing a key that
    // was never built does nothing and logs nothing.
    EXPECT_TRUE(eval("var m = spine.SkeletonCacheMgr.getInstance(); m === spine.SkeletonCacheMgr.getInstance() &&"
                     "m.removeSkeletonCache('never built') === undefined")
                    .toBoolean());
    // Building a second time with the same key gives back the first animation instead of making
    // another.
    EXPECT_TRUE(eval("var shared = m.buildSkeletonCache('coin'); shared instanceof spine.SkeletonAnimation &&"
                     "m.buildSkeletonCache('coin') === shared")
                    .toBoolean());
    EXPECT_EQ(log.errorText, "");
    // After the destroy, getInstance makes a new manager with a new script object, and m keeps
    // naming the old one. The next call shows that m no longer reaches a native.
    EXPECT_TRUE(eval("spine.SkeletonCacheMgr.destroyInstance(); spine.SkeletonCacheMgr.getInstance() !== m").toBoolean());
    eval("m.removeSkeletonCache('coin');");
    EXPECT_NE(log.errorText.find("js_spine_SkeletonCacheMgr_removeSkeletonCache : Invalid Native Object"),
              std::string::npos);
    // A cached-mode animation over the stored data plays its start listener with the animation's name.
    log.clear();
    // The start listener is given the animation's name. Joining the calls checks number and
    // content together: a second call would give 'animation,animation'.
    EXPECT_TRUE(eval("var cached = new spine.SkeletonCacheAnimation('coin', false); var started = [];"
                     "cached.setStartListener(function(name){ started.push(name); });"
                     "cached.setAnimation('animation', true); cached.update(0.1);"
                     "cached.getSkeleton() instanceof spine.Skeleton && started.join() === 'animation'")
                    .toBoolean());
    EXPECT_EQ(log.errorText, "");
}


// Engine code must not run script while a garbage collection is under way, so a callback due at
// that moment is put off until the release pool is drained. The test provokes this by leaving the
// collection to free the last holder of the data.
TEST_F(SpineSkeletonScriptTest, ADestroyCallbackRaisedByACollectionRunsAtTheFrameEnd) {
    // disposeSkeletonData gives up the store's claim, but the animation still has its own. Setting
    // the three globals to null makes the animation unreachable, so a later collection can free
    // it.
    eval("var calls = [], manager = spine.SkeletonDataMgr.getInstance();"
         "manager.setDestroyCallback(function(i) { calls.push(i); });"
         "spine.disposeSkeletonData('coin'); anim = sk = data = null;");
    spine::SkeletonDataMgr* manager = spine::SkeletonDataMgr::getInstance();
    // The animation still holds the data: its collection gives it back.
    ASSERT_TRUE(manager->hasSkeletonData("coin"));
    // One collection need not free everything that is unreachable, so it is repeated, at most ten
    // times. The bound keeps a leak from hanging the test; the assertion below then reports it.
    for (int pass = 0; pass < 10 && manager->hasSkeletonData("coin"); ++pass) engine->collectGarbage();
    ASSERT_FALSE(manager->hasSkeletonData("coin"));
    EXPECT_EQ(eval("calls.length").toInt32(), 0) << "no script inside the collection";
    // Draining the pool is what happens at the end of a frame. After it the waiting call has run
    // once, with 7.
    kestrel::drainCurrentReleasePool();
    EXPECT_EQ(eval("calls.join()").toString(), "7");
    // Outside a collection it is called at once.
    eval("spine.initSkeletonData('again', coinJson, coinAtlas, {'coin.png': coinTexture}, 1);"
         "spine.disposeSkeletonData('again');");
    // No animation was made for 'again', so disposing it releases the data straight away. The
    // second 7 is there without a collection or another drain.
    EXPECT_EQ(eval("calls.join()").toString(), "7,7");
    // Drops the last global that still refers to the manager's script object.
    eval("manager = null;");
}

TEST_F(SpineSkeletonScriptTest, ABoneTakesAWholeLocalTransformAndTheRendererItsForms) {
    // The seven values are x, y, rotation, scale x, scale y and two shears. The parent's matrix
    // carries the position over, so world x is A * 10 + B * 20 plus the parent's world x. The
    // applied rotation and scale are the given 90 and 2.
    EXPECT_TRUE(eval("var b = anim.findBone('coin-front'); b.updateWorldTransform(10, 20, 90, 2, 1, 0, 0);"
                     "var p = b.getParent();"
                     "Math.abs(b.getWorldX() - (p.getA() * 10 + p.getB() * 20 + p.getWorldX())) < 1e-3 &&"
                     "Math.abs(b.getAppliedRotation() - 90) < 1e-4 && Math.abs(b.getAScaleX() - 2) < 1e-6")
                    .toBoolean());
    CapturedScriptLog log;
    // The function takes no values or all seven; three fit neither form, and the message names the
    // count received.
    eval("b.updateWorldTransform(1, 2, 3);");
    EXPECT_NE(log.errorText.find("wrong number of arguments: 3"), std::string::npos) << log.errorText;

    // The renderer class (the animation's parent) made with a skeleton, its
    // flags, or skeleton data and atlas files.
    log.clear();
    // Entries 0 to 4 pass a skeleton and up to three flags, with null meaning no skeleton. Entries
    // 5 to 7 pass file paths, entry 6 with a scale as well. In entry 7 the atlas path is null: the
    // renderer is still created but has no skeleton, so scripts must check getSkeleton before
    // using it.
    EXPECT_TRUE(eval("var forms = [new Renderer(), new Renderer(null), new Renderer(null, false),"
                     "  new Renderer(null, false, false), new Renderer(null, false, false, false),"
                     "  new Renderer(coinJsonPath, coinAtlasPath), new Renderer(coinJsonPath, coinAtlasPath, 0.5),"
                     "  new Renderer(coinJsonPath, null)];"
                     "forms.every(function(r) { return r instanceof Renderer; }) && forms[0].getSkeleton() === null &&"
                     "forms[5].getSkeleton() !== null && forms[5].findBone('coin-front') !== null &&"
                     "forms[6].getSkeleton() !== null && forms[7].getSkeleton() === null")
                    .toBoolean())
        << log.errorText;
    // Some of these forms may log something, so the whole log is not compared. The check is that
    // no constructor call failed outright.
    EXPECT_EQ(log.errorText.find("Failed to invoke"), std::string::npos) << log.errorText;
    // Five arguments are one more than the longest form takes.
    eval("new Renderer(1, 2, 3, 4, 5);");
    EXPECT_NE(log.errorText.find("wrong number of arguments: 5"), std::string::npos) << log.errorText;
    // Releases the renderers made above, which would otherwise stay reachable through the global.
    eval("forms = null;");
}

// The renderer's members over the coin skeleton: the overloaded ones answer
// a count or conversion that fits none of their forms with the overload
// message; colours need all four components; the bounding box is a new
// object each time; the debug data stays null until debug drawing made it;
// update is the renderer's own (nothing) or the animation's.
TEST_F(SpineSkeletonScriptTest, RendererMembersRefuseWhatFitsNoFormAndKeepTheirOwnResults) {
    // A renderer that is not an animation, loaded from files, so that rows can compare the two
    // classes and load it again without touching the shared coin data.
    eval("var plain = new Renderer(coinJsonPath, coinAtlasPath);");
    // An overloaded call that fails to convert an argument also ends in the count message.
    // initWithJsonFile with 'large' as its scale reports 3 although three is a valid count, so the
    // number in the log does not prove that the count was wrong. setColor has a single form and
    // reports its arguments instead. A number given as the skin name passes without a message. The
    // rows that load plain again replace its skeleton, so later rows fetch what they need anew.
    expectCases({
        {"anim.setColor({r: 255, g: 0, b: 0}) === undefined", "js_spine_SkeletonRenderer_setColor : Error processing arguments"},
        {"anim.setColor({r: 255, g: 0, b: 0, a: 255}) === undefined", ""},
        {"anim.setSkin() === undefined", "wrong number of arguments: 0\n"},
        {"anim.setSkin('default', 'default') === undefined", "wrong number of arguments: 2\n"},
        {"anim.setSkin(5) === undefined", ""},
        {"anim.setAttachment('shine') === undefined", "wrong number of arguments: 1\n"},
        {"anim.setAttachment('shine', 'shine', 'shine') === undefined", "wrong number of arguments: 3\n"},
        {"anim.setAttachment('shine', 'shine') === true", ""},
        {"plain.initWithJsonFile(coinJsonPath, coinAtlasPath, 'large') === undefined", "wrong number of arguments: 3\n"},
        {"plain.initWithBinaryFile(coinSkel, coinAtlasPath, {}) === undefined", "wrong number of arguments: 3\n"},
        {"plain.initWithJsonFile(coinJsonPath) === undefined", "wrong number of arguments: 1\n"},
        {"plain.initWithBinaryFile(coinSkel, coinAtlasPath, 1, 2) === undefined", "wrong number of arguments: 4\n"},
        {"plain.initWithJsonFile(coinJsonPath, coinAtlasPath) === undefined && plain.findBone('coin-front') !== null", ""},
        {"plain.initWithBinaryFile(coinSkel, coinAtlasPath, 0.5) === undefined && plain.findBone('coin-front') !== null", ""},
        {"var a = anim.getBoundingBox(), b = anim.getBoundingBox(); a !== b && "
         "['x', 'y', 'width', 'height'].every(function(k) { return typeof a[k] === 'number' && a[k] === b[k]; })", ""},
        {"anim.getDebugData() === null && plain.getDebugData() === null", ""},
        {"anim.findBone('missing') === null", ""},
        // The animation's file creators and the cached animation's names are overloaded too.
        {"spine.SkeletonAnimation.createWithJsonFile(coinJsonPath, coinAtlasPath, 'large') === undefined",
         "wrong number of arguments: 3\n"},
        {"spine.SkeletonAnimation.createWithBinaryFile(coinSkel) === undefined", "wrong number of arguments: 1\n"},
        {"spine.SkeletonAnimation.createWithJsonFile(coinJsonPath, coinAtlasPath).findBone('coin-front') !== null", ""},
        {"var cached = new spine.SkeletonCacheAnimation('coin', false); cached.setSkin() === undefined",
         "wrong number of arguments: 0\n"},
        {"cached.setAttachment('shine') === undefined", "wrong number of arguments: 1\n"},
        {"cached.setAttachment('shine', 'shine') === true", ""},
        // The renderer's own update does nothing; called on an animation it
        // runs the animation's, which moves its track on.
        {"var t = plain.getSkeleton().getTime(); plain.update(0.25); plain.getSkeleton().getTime() === t", ""},
        {"var entry = anim.setAnimation(0, 'animation', true); var before = entry.getTrackTime();"
         "Renderer.prototype.update.call(anim, 0.25); Math.abs(entry.getTrackTime() - before - 0.25) < 1e-6", ""},
    });
    // Drops the renderer and the cached animation before TearDown.
    eval("plain = cached = null;");
}

// Bones of the coin skeleton: the tree, values that only an update moves,
// the seven-value form, the process-wide y-down mode, and a bone whose
// skeleton has gone.
TEST_F(SpineSkeletonScriptTest, BonesKeepTheirTreeAndValuesAndADetachedBoneSaysSo) {
    // These globals are used by the rows below, which change the front bone step by step, so the
    // order of the rows matters.
    eval("var root = sk.getRootBone(), front = anim.findBone('coin-front'), shine = anim.findBone('shine');");
    // Setting x changes the local value; the world value follows on update, as A * 10 + B * y plus
    // the root's world x. The seven-value form fills the applied values and leaves the local ones
    // alone. One failed call logs two messages, so its script appears in two rows. The last two
    // y-down rows first set the mode to 1, so that reading false proves the call had an effect;
    // 0.5 gives false because it is truncated to 0.
    expectCases({
        {"root.getParent() === null && shine.getChildren().length === 0", ""},
        {"var c1 = root.getChildren(), c2 = root.getChildren(); c1 !== c2 && c1.length === 3 &&"
         "c1.every(function(b, i) { return b === c2[i] && b.getParent() === root; }) && c1.indexOf(front) >= 0", ""},
        {"front.getData() === front.getData() && front.getSkeleton() === anim.getSkeleton()", ""},
        {"var wx = front.getWorldX(); front.setX(10); front.getX() === 10 && front.getWorldX() === wx", ""},
        {"front.update(); Math.abs(front.getWorldX() - (root.getA() * 10 + root.getB() * front.getY() + root.getWorldX())) < 1e-3", ""},
        {"var x = front.getX(), y = front.getY(), r = front.getRotation(); front.updateWorldTransform(1, 2, 30, 1, 1, 0, 0);"
         "front.getX() === x && front.getY() === y && front.getRotation() === r && front.getAppliedRotation() === 30 &&"
         "front.isAppliedValid()", ""},
        {"front.updateWorldTransform(1, 2) === undefined", "wrong number of arguments: 2\n"},
        {"front.updateWorldTransform(1, 2, 3, 4, 5, 6, {}) === undefined", "wrong number of arguments: 7\n"},
        {"front.updateWorldTransform(1, 2, 3, 4, 5, 6, {}) === undefined", "Failed to invoke js_spine_Bone_updateWorldTransform"},
        {"front.setActive(false); var off = front.isActive() === false; front.setActive(true); off && front.isActive()", ""},
        // y-down follows the script value's truth, a number truncated first.
        {"spine.Bone.setYDown(true); spine.Bone.isYDown() === true", ""},
        {"spine.Bone.setYDown(0); spine.Bone.isYDown() === false", ""},
        {"spine.Bone.setYDown('no'); spine.Bone.isYDown() === true", ""},
        {"spine.Bone.setYDown(null); spine.Bone.isYDown() === false", ""},
        {"spine.Bone.setYDown(1); spine.Bone.setYDown(''); spine.Bone.isYDown() === false", ""},
        {"spine.Bone.setYDown(1); spine.Bone.setYDown(0.5); spine.Bone.isYDown() === false", ""},
        // Loading other files frees the skeleton under the kept bone.
        {"var owner = new Renderer(coinJsonPath, coinAtlasPath); var kept = owner.findBone('coin-front');"
         "typeof kept.getX() === 'number'", ""},
        {"owner.initWithJsonFile(coinJsonPath, coinAtlasPath); kept.getX() === undefined",
         "js_spine_Bone_getX : Invalid Native Object"},
    });
    // The y-down mode belongs to the whole process, not to this skeleton. A row that failed could
    // leave it on and disturb later tests, so it is reset from C++ whatever the rows did.
    spine::Bone::setYDown(false);
    // The owner and the bone of its freed skeleton are let go of here, since TearDown clears other
    // globals.
    eval("owner = kept = null;");
}

// A name (a function, so its text comes from its own toString) whose text
// re-initialises the renderer owning the skeleton: the skeleton the call was
// given is freed by its own argument's conversion, so the call is refused
// instead of searching freed bones; the renderer itself survives its
// re-initialisation and answers from its new skeleton.
TEST_F(SpineSkeletonScriptTest, ANameWhoseTextReinitialisesTheOwnerIsRefused) {
    // Object.assign puts an own toString on the function, so turning it into a name runs the
    // reload first and then returns a bone name that really exists. The refusal can therefore not
    // be put down to an unknown name.
    eval("var owner = new Renderer(coinJsonPath, coinAtlasPath); var held = owner.getSkeleton();"
         "var reinit = Object.assign(function () {},"
         "    { toString() { owner.initWithJsonFile(coinJsonPath, coinAtlasPath); return 'coin-front'; } });");
    // The first call frees the skeleton that held names, so the second row must fetch a new one
    // before trying findSlot. In the last row the receiver is the renderer, which outlives its
    // reload. The bone found belongs to the skeleton it has afterwards.
    expectCases({
        {"held.findBone(reinit) === undefined", "js_spine_Skeleton_findBone : Invalid Native Object"},
        {"held = owner.getSkeleton(); held.findSlot(reinit) === undefined",
         "js_spine_Skeleton_findSlot : Invalid Native Object"},
        {"var bone = owner.findBone(reinit); bone !== null && bone.getSkeleton() === owner.getSkeleton()", ""},
    });
    // Clears the globals of this test, which TearDown does not know about.
    eval("owner = held = reinit = bone = null;");
}

} // namespace
} // namespace kestrel::test
