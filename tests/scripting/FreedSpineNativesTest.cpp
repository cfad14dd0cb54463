// Spine natives freed while script holds their objects: skeleton data disposed
// while script holds its animations, slots, bones and the rest; the old
// objects report a missing native, and the natives of data loaded after it
// (which reuse the freed addresses) get objects of their own class. Also the
// conversion's own guard: an entry left in the native-object map for a freed
// native is never handed out for another native at its address. Each case
// ends with the map's audit, which checks every entry against the native
// alive behind it.
#include <gtest/gtest.h>

#include <string>

#include "SpineScriptSupport.h"
#include "core/Ref.h"
#include "scripting/auto/SpineConversions.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/kit/NativeMapAudit.h"
#include "spine-runtime/SkeletonData.h"
#include "spine-runtime/SlotData.h"

namespace kestrel::test {
namespace {

class FreedSpineNativesTest : public SpineScriptTest {
protected:
    void registerCallbacks() override { registerWholeSpineModule(); }
    void SetUp() override {
        SpineScriptTest::SetUp();
        setSpineboyGlobals();
        // Every part of a skeleton data that script reaches, in one list.
        eval("function partsOf(data) {"
             "  var parts = [].concat(data.getAnimations(), data.getSlots(), data.getBones(), data.getSkins(),"
             "    data.getEvents(), data.getIkConstraints(), data.getTransformConstraints(), data.getPathConstraints());"
             "  data.getAnimations().forEach(function (a) { parts = parts.concat(a.getTimelines()); });"
             "  return parts;"
             "}"
             "function load(uuid) { return spine.initSkeletonData(uuid, boyJson, boyAtlas, {'spineboy.png': coinTexture}, 1); }");
    }
    void TearDown() override {
        eval("old = fresh = data = boy = empty = null;");
        SpineScriptTest::TearDown();
    }
};

TEST_F(FreedSpineNativesTest, DisposedDataLeavesItsPartsMissingAndNewDataGetsObjectsOfItsOwnClass) {
    CapturedScriptLog log;
    ASSERT_TRUE(eval("var data = load('boyA'); var old = partsOf(data);"
                     "old.length > 100 && old.every(function (p) { return typeof p.getName === 'function' ||"
                     "  typeof p.getPropertyId === 'function'; })")
                    .toBoolean())
        << log.errorText;
    EXPECT_EQ(kit::auditNativeMap(), "");
    eval("spine.disposeSkeletonData('boyA'); data = null;");
    EXPECT_EQ(kit::auditNativeMap(), "");
    // New data, several times, so the freed addresses go to its parts.
    ASSERT_TRUE(eval("var fresh = [];"
                     "for (var i = 0; i < 4; i++) fresh = fresh.concat(partsOf(load('boyB' + i)));"
                     "fresh.length > 400")
                    .toBoolean())
        << log.errorText;
    EXPECT_EQ(kit::auditNativeMap(), "");
    // No new part is an old object, and each is of the class its list holds.
    EXPECT_TRUE(eval("fresh.every(function (p) { return old.indexOf(p) < 0; })").toBoolean());
    EXPECT_TRUE(eval("var d = load('boyB0');"
                     "d.getSlots().every(function (s) { return s instanceof spine.SlotData && typeof s.getName() === 'string'; }) &&"
                     "d.getAnimations().every(function (a) { return a instanceof spine.Animation && typeof a.getDuration() === 'number'; }) &&"
                     "d.getBones().every(function (b) { return b instanceof spine.BoneData && typeof b.getLength() === 'number'; })")
                    .toBoolean())
        << log.errorText;
    // Every old object reports its missing native.
    log.clear();
    EXPECT_TRUE(eval("old.every(function (p) { return (p.getName ? p.getName() : p.getPropertyId()) === undefined; })")
                    .toBoolean());
    EXPECT_NE(log.errorText.find("Invalid Native Object"), std::string::npos) << log.errorText;
    EXPECT_EQ(log.errorText.find("freed native's object"), std::string::npos) << log.errorText;
}

// The empty animation lives inside its animation state, so freeing the state
// frees it with no block of its own: a track entry's animation that script
// holds from setEmptyAnimation reports a missing native once its state goes
// (here as the skeleton animation is given its data again and then dropped),
// and the natives at its address later get objects of their own class.
TEST_F(FreedSpineNativesTest, AStatesEmptyAnimationLeavesTheMapWithItsState) {
    CapturedScriptLog log;
    ASSERT_TRUE(eval("var data = load('boyA'), old = [], names = [];"
                     "for (var i = 0; i < 3; i++) {"
                     "  var boy = new spine.SkeletonAnimation(); boy.initWithUUID('boyA');"
                     "  var empty = boy.setEmptyAnimation(0, 0).getAnimation();"
                     "  old.push(empty, boy.addEmptyAnimation(1, 0, 0).getAnimation()); names.push(empty.getName());"
                     "  boy.initWithUUID('boyA');"
                     "  old.push(boy.setEmptyAnimation(0, 0).getAnimation());"
                     "  boy.stopSchedule(); boy = null;"
                     "}"
                     "old.length === 9 && names.join() === '<empty>,<empty>,<empty>' && old[0] === old[1] && old[0] !== old[2]")
                    .toBoolean())
        << log.errorText;
    for (int pass = 0; pass < 3; ++pass) engine->collectGarbage();
    kestrel::drainCurrentReleasePool();
    EXPECT_EQ(kit::auditNativeMap(), "");
    ASSERT_TRUE(eval("var fresh = [];"
                     "for (var i = 0; i < 4; i++) fresh = fresh.concat(partsOf(load('boyB' + i)));"
                     "fresh.every(function (p) { return old.indexOf(p) < 0; })")
                    .toBoolean())
        << log.errorText;
    EXPECT_EQ(kit::auditNativeMap(), "");
    log.clear();
    EXPECT_TRUE(eval("old.slice(0, 2).every(function (a) { return a.getName() === undefined; })").toBoolean())
        << log.errorText;
    EXPECT_NE(log.errorText.find("js_spine_Animation_getName : Invalid Native Object"), std::string::npos)
        << log.errorText;
}

// A stale entry, as a free that missed the map leaves one: the object of an
// animation now mapped for a slot data at the same address. Converting the
// slot data gives a new object of its class, logs the stale entry once and
// drops it, and the old object reports a missing native.
TEST_F(FreedSpineNativesTest, AStaleEntryOfAnotherClassIsNeverHandedOut) {
    ASSERT_TRUE(eval("var data = load('boyA'); var old = data.getAnimations()[0]; old.getName() === 'aim'").toBoolean());
    se::Object* animationObject = eval("old").toObject();
    auto* skeletonData = static_cast<spine::SkeletonData*>(eval("data").toObject()->getPrivateData());
    spine::SlotData* slot = skeletonData->getSlots()[0];
    ASSERT_EQ(se::NativePtrToSeObjectMap::find(slot), se::NativePtrToSeObjectMap::end());
    // The audit tells an entry whose native no runtime object lives at: the
    // animation's object moved to an address that holds no spine object.
    int nothingAlive = 0;
    se::NativePtrToSeObjectMap::erase(animationObject->getPrivateData());
    animationObject->setPrivateData(&nothingAlive);
    EXPECT_NE(kit::auditNativeMap().find("mapped to a freed native"), std::string::npos);
    // It moves on to the slot data's address, as if the animation had been
    // freed there without leaving the map.
    se::NativePtrToSeObjectMap::erase(&nothingAlive);
    animationObject->setPrivateData(slot);
    ASSERT_NE(kit::auditNativeMap().find("mapped to a native of another class"), std::string::npos);

    CapturedScriptLog log;
    EXPECT_TRUE(eval("var s = data.getSlots()[0]; s !== old && s instanceof spine.SlotData && s.getName() === 'portal-bg' &&"
                     "data.getSlots()[0] === s")
                    .toBoolean())
        << log.errorText;
    const std::string stale = "the object map named a script object of class Animation";
    ASSERT_NE(log.errorText.find(stale), std::string::npos) << log.errorText;
    EXPECT_EQ(log.errorText.find(stale), log.errorText.rfind(stale)) << "logged once";
    EXPECT_EQ(kit::auditNativeMap(), "");
    log.clear();
    EXPECT_TRUE(eval("old.getName() === undefined").toBoolean());
    EXPECT_NE(log.errorText.find("Invalid Native Object"), std::string::npos) << log.errorText;
}

} // namespace
} // namespace kestrel::test
