// The "spine" namespace: its classes, parents and members as installed, and
// the hand-written and refused arguments of the skeleton animation.
#include <gtest/gtest.h>

#include <string>

#include "SpineScriptSupport.h"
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
        {"spine.Skin.prototype",
         "findNamesForSlot getConstraints removeAttachment getBones getName getAttachment addSkin setAttachment "
         "copySkin findAttachmentsForSlot"},
        {"spine.BoneData.prototype",
         "getIndex getName getParent getLength setLength getX setX getY setY getRotation setRotation getScaleX "
         "setScaleX getScaleY setScaleY getShearX setShearX getShearY setShearY getTransformMode setTransformMode "
         "isSkinRequired setSkinRequired"},
        {"spine.SkeletonBounds.prototype",
         "getHeight aabbintersectsSegment getWidth aabbcontainsPoint intersectsSegment containsPoint getPolygon"},
        {"spine.Color.prototype", "clamp"},
        {"spine.RealTimeAttachUtil.prototype", "associateAttachedNode"},
        {"spine.CacheModeAttachUtil.prototype", "associateAttachedNode"},
        {"spine.VertexEffectDelegate.prototype",
         "getEffectType initSwirlWithPowOut initSwirlWithPow initJitter getSwirlVertexEffect getVertexEffect "
         "getJitterVertexEffect clear"},
        {"spine.JitterVertexEffect.prototype", "setJitterX setJitterY getJitterX getJitterY"},
        {"spine.SwirlVertexEffect.prototype",
         "setRadius getAngle getCenterY getCenterX setAngle setWorldX setWorldY getWorldY getWorldX setCenterY "
         "setCenterX getRadius"},
        {"spine.SkeletonCacheAnimation.prototype",
         "addAnimation beginSchedule bindNodeProxy findAnimation findBone findSlot getAttachment getSkeleton "
         "getTimeScale isOpacityModifyRGB onDisable onEnable paused setAnimation setAttachUtil setAttachment "
         "setBatchEnabled setBonesToSetupPose setColor setCompleteListener setEffect setEndListener "
         "setOpacityModifyRGB setSkin setSlotsToSetupPose setStartListener setTimeScale setToSetupPose setUseTint "
         "stopSchedule update updateAllAnimationCache updateAnimationCache"},
        {"spine.SkeletonDataMgr.prototype", "setDestroyCallback"},
        {"spine.SkeletonDataMgr", "getInstance"},
        {"spine.SkeletonCacheMgr.prototype", "removeSkeletonCache buildSkeletonCache"},
        {"spine.SkeletonCacheMgr", "destroyInstance getInstance"},
        {"spine.AnimationState.prototype", "setAnimation addAnimation enableQueue disableQueue"},
        {"spine.TrackEntry.prototype",
         "getEventThreshold setEventThreshold getAttachmentThreshold setAttachmentThreshold getDrawOrderThreshold "
         "setDrawOrderThreshold getMixTime setMixTime getMixDuration setMixDuration getMixBlend setMixBlend "
         "isComplete resetRotationDirections"},
        {"spine.SkeletonAnimation.prototype",
         "bindNodeProxy setEffect setAttachUtil setVertexEffectDelegate getDebugData getBoundingBox"},
        {"spine.Skeleton.prototype",
         "getSkin findIkConstraint findPathConstraint findTransformConstraint getIkConstraints getPathConstraints "
         "getTransformConstraints getUpdateCacheList printUpdateCache getAttachment"},
        {"spine.Slot.prototype", "getData getDeform hasDarkColor"},
        {"spine.SkeletonData.prototype",
         "findBone findSlot findSkin findIkConstraint findPathConstraint findPathConstraintIndex "
         "findTransformConstraint getBones getSlots getSkins getDefaultSkin setDefaultSkin getIkConstraints "
         "getPathConstraints getTransformConstraints setName setVersion setHash setImagesPath setAudioPath setX setY "
         "setWidth setHeight setFps"},
        {"spine.Bone.prototype",
         "getData getAX setAX getAY setAY getAppliedRotation setAppliedRotation getAScaleX setAScaleX getAScaleY "
         "setAScaleY getAShearX setAShearX getAShearY setAShearY isAppliedValid setAppliedValid setA setB setC "
         "setD setWorldX setWorldY rotateWorld getWorldToLocalRotationX getWorldToLocalRotationY setActive"},
    };
    for (const SurfaceRow& row : rows) EXPECT_EQ(eval(missingMembersScript(row)).toString(), "") << row.expression;
    // The animation inherits the renderer's class; the namespace's "Skeleton" ends as the runtime skeleton.
    EXPECT_TRUE(eval("var p = Object.getPrototypeOf(spine.SkeletonAnimation.prototype);"
                     "typeof p.initWithJsonFile === 'function' && p !== spine.Skeleton.prototype &&"
                     "typeof spine.Skeleton.prototype.getBones === 'function'")
                    .toBoolean());
    EXPECT_TRUE(eval("Object.getOwnPropertyDescriptor(spine.Color.prototype, 'r') !== undefined").toBoolean());
    // Parents of the attach utilities and effects; the member-less Polygon class is installed.
    EXPECT_TRUE(eval("Object.getPrototypeOf(spine.RealTimeAttachUtil.prototype) === spine.AttachUtilBase.prototype &&"
                     "Object.getPrototypeOf(spine.CacheModeAttachUtil.prototype) === spine.AttachUtilBase.prototype &&"
                     "Object.getPrototypeOf(spine.JitterVertexEffect.prototype) === spine.VertexEffect.prototype &&"
                     "Object.getPrototypeOf(spine.SwirlVertexEffect.prototype) === spine.VertexEffect.prototype &&"
                     "typeof spine.Polygon === 'function'")
                    .toBoolean());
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

// A script class for the page texture that the rendering module installs in the program.
constexpr auto pageTextureClass =
    kit::boundClass<kestrel::middleware::Texture2D>("PageTexture", "js_test_PageTexture_");

bool registerPageTextureClass(se::Object* global) {
    se::Value space = kit::namespaceObject(global, "spineTest");
    kit::registerClass<pageTextureClass>(space.toObject());
    registerScriptClass<kestrel::middleware::Texture2D>(kit::Bound<kestrel::middleware::Texture2D>::scriptClass);
    return true;
}

// The coin skeleton loaded under "coin" and played by `anim`; `sk` its skeleton, `data` its data.
class SpineSkeletonScriptTest : public SpineScriptTest {
protected:
    void registerCallbacks() override {
        engine->addRegisterCallback(registerPageTextureClass);
        engine->addRegisterCallback(registerSpineBindings);
        engine->addRegisterCallback(registerSpineManualBindings);
    }
    void SetUp() override {
        SpineScriptTest::SetUp();
        ASSERT_TRUE(eval("spine.initSkeletonData('coin', coinJson, coinAtlas, {'coin.png': coinTexture}, 1) !== null;"
                         "var anim = new spine.SkeletonAnimation(); anim.initWithUUID('coin');"
                         "var sk = anim.getSkeleton(); var data = sk.getData(); sk !== null && data !== null")
                        .toBoolean());
    }
    void TearDown() override {
        eval("anim = sk = data = null;");
        SpineScriptTest::TearDown();
        spine::SkeletonCacheMgr::destroyInstance();
    }
};

TEST_F(SpineSkeletonScriptTest, SkinListsFillTheGivenArrayAndRefuseNullSkins) {
    CapturedScriptLog log;
    EXPECT_TRUE(eval("var skin = data.getDefaultSkin(); var slot = data.findSlotIndex('coin-front-texture');"
                     "var names = ['given']; var result = skin.findNamesForSlot(slot, names);"
                     "result === names && names.length === 3 && names[0] === 'given' &&"
                     "names.indexOf('coin-front-logo') > 0 && names.indexOf('coin-front-spineboy') > 0")
                    .toBoolean());
    EXPECT_TRUE(eval("var found = []; skin.findAttachmentsForSlot(slot, found) === found && found.length === 2")
                    .toBoolean());
    EXPECT_TRUE(eval("skin.getName() === 'default' && skin.getAttachment(-1, 'x') === null &&"
                     "skin.getAttachment(0, 'missing') === null && data.getSkins()[0] === skin &&"
                     "data.findSkin('default') === skin")
                    .toBoolean());
    EXPECT_EQ(log.errorText, "");
    eval("skin.addSkin(null);");
    EXPECT_NE(log.errorText.find("js_spine_Skin_addSkin : Error processing arguments"), std::string::npos);
    log.clear();
    eval("skin.findAttachmentsForSlot(slot, [1]);");
    EXPECT_NE(log.errorText.find("findAttachmentsForSlot : Error processing arguments"), std::string::npos);
    // The skeleton's skin by object and by name; null leaves none.
    EXPECT_TRUE(eval("sk.setSkin(null); var none = sk.getSkin() === null; sk.setSkin(skin);"
                     "none && sk.getSkin() === skin")
                    .toBoolean());
    EXPECT_TRUE(eval("sk.setSkin('no such skin'); sk.getSkin() === null").toBoolean());
}

TEST_F(SpineSkeletonScriptTest, ColourClampBoneDataModesAndMixBlends) {
    CapturedScriptLog log;
    EXPECT_TRUE(eval("var c = sk.getColor(); c.r = 2; c.g = -1; var same = c.clamp() === c;"
                     "same && c.r === 1 && c.g === 0 && sk.getColor() === c")
                    .toBoolean());
    eval("c.a = '0.5';");
    EXPECT_NE(log.errorText.find("js_spine_Color_set_a : Error processing new value"), std::string::npos);
    EXPECT_TRUE(eval("c.a === 1").toBoolean());
    log.clear();
    EXPECT_TRUE(eval("var root = sk.getRootBone().getData(); root.getParent() === null && data.getBones()[0] === root &&"
                     "data.getBones()[1].getParent() === root && data.findBone('root') === root")
                    .toBoolean());
    EXPECT_TRUE(eval("root.setTransformMode(7); var seven = root.getTransformMode() === 7; root.setTransformMode(true);"
                     "seven && root.getTransformMode() === 1")
                    .toBoolean());
    EXPECT_TRUE(eval("root.setX(5); sk.getRootBone().setToSetupPose(); sk.getRootBone().getX() === 5").toBoolean());
    // The state plays by object or name; blends outside the enumeration are refused.
    EXPECT_TRUE(eval("var st = anim.getState(); var e = st.setAnimation(0, data.findAnimation('animation'), true);"
                     "var q = st.addAnimation(0, 'animation', false, 0.5);"
                     "e.getAnimation().getName() === 'animation' && e.getNext() === q && q.getDelay() === 0.5")
                    .toBoolean());
    EXPECT_EQ(log.errorText, "");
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

TEST_F(SpineSkeletonScriptTest, VertexEffectsAndTheCacheManager) {
    CapturedScriptLog log;
    EXPECT_TRUE(eval("var d = new spine.VertexEffectDelegate(); d.getEffectType() === 'none' &&"
                     "d.getVertexEffect() === null && d.getJitterVertexEffect() === null")
                    .toBoolean());
    EXPECT_TRUE(eval("var j = d.initJitter(2, 3); d.getEffectType() === 'jitter' && d.getJitterVertexEffect() === j &&"
                     "d.getVertexEffect() === j && d.getSwirlVertexEffect() === null && j.getJitterX() === 2")
                    .toBoolean());
    EXPECT_TRUE(eval("var s = d.initSwirlWithPow(100, 2.9); s.setAngle(90);"
                     "d.getEffectType() === 'swirl' && s instanceof spine.SwirlVertexEffect &&"
                     "Math.abs(s.getAngle() - 1.5707963705062866) < 1e-12")
                    .toBoolean());
    // The replaced jitter effect was freed: its object no longer reaches it.
    eval("j.getJitterX();");
    EXPECT_NE(log.errorText.find("js_spine_JitterVertexEffect_getJitterX : Invalid Native Object"), std::string::npos);
    log.clear();
    EXPECT_TRUE(eval("anim.setVertexEffectDelegate(d); anim.setVertexEffectDelegate(null); true").toBoolean());
    EXPECT_TRUE(eval("var m = spine.SkeletonCacheMgr.getInstance(); m === spine.SkeletonCacheMgr.getInstance() &&"
                     "m.removeSkeletonCache('never built') === undefined")
                    .toBoolean());
    EXPECT_TRUE(eval("var shared = m.buildSkeletonCache('coin'); shared instanceof spine.SkeletonAnimation &&"
                     "m.buildSkeletonCache('coin') === shared")
                    .toBoolean());
    EXPECT_EQ(log.errorText, "");
    EXPECT_TRUE(eval("spine.SkeletonCacheMgr.destroyInstance(); spine.SkeletonCacheMgr.getInstance() !== m").toBoolean());
    eval("m.removeSkeletonCache('coin');");
    EXPECT_NE(log.errorText.find("js_spine_SkeletonCacheMgr_removeSkeletonCache : Invalid Native Object"),
              std::string::npos);
    // A cached-mode animation over the stored data plays its start listener with the animation's name.
    log.clear();
    EXPECT_TRUE(eval("var cached = new spine.SkeletonCacheAnimation('coin', false); var started = [];"
                     "cached.setStartListener(function(name){ started.push(name); });"
                     "cached.setAnimation('animation', true); cached.update(0.1);"
                     "cached.getSkeleton() instanceof spine.Skeleton && started.join() === 'animation'")
                    .toBoolean());
    EXPECT_EQ(log.errorText, "");
}

} // namespace
} // namespace kestrel::test
