// The members of the "dragonBones" namespace that depart from the common
// shapes, and the guards around runtime-owned objects, driven from script over
// a real exported skeleton.
#include "BindingsFixture.h"

namespace {

using kestrel::dbbindingtest::DragonBonesBindingsTest;

// SetUp has already parsed skeletonText into data, so dropping the string and collecting garbage
// leaves the parsed data to stand alone. Names read afterwards must come from memory that does not
// depend on the script string. An armature name that the data lacks gives null rather than an
// exception.
TEST_F(DragonBonesBindingsTest, ParsedTextOutlivesItsScriptStringAndBuildsArmatures) {
    se::ScopedHandleScope scope;
    eval("skeletonText = null;");
    engine->collectGarbage();
    EXPECT_EQ(eval("data.getArmatureNames().join(',')").toString(), "progress_bar,loading");
    EXPECT_EQ(eval("factory.buildArmature('loading', 'pb').getName()").toString(), "loading");
    EXPECT_TRUE(eval("factory.buildArmature('none', 'pb')").isNull());
}

// Looking up the same bone twice must give one identical script object, so scripts can compare
// bones with ===. An unknown name is a valid call and yields null, whereas a wrong argument count
// yields undefined and logs an error.
TEST_F(DragonBonesBindingsTest, BonesAreOneScriptObjectEachAndUnknownNamesAreNull) {
    se::ScopedHandleScope scope;
    eval("var armature = factory.buildArmature('progress_bar', 'pb');");
    EXPECT_TRUE(eval("armature.getBone('bar') === armature.getBone('bar')").toBoolean());
    EXPECT_TRUE(eval("armature.getBone('bar') instanceof dragonBones.Bone").toBoolean());
    EXPECT_TRUE(eval("armature.getBone('nothing')").isNull());
    EXPECT_TRUE(eval("armature.getSlot('bar') instanceof dragonBones.CCSlot").toBoolean()) << "dynamic class";
    EXPECT_TRUE(eval("armature.getAnimatable() === armature").toBoolean());

    // Clearing the log first ensures that the messages searched for below come from this call and
    // not from building the armature.
    log.clear();
    EXPECT_TRUE(eval("armature.getBone()").isUndefined());
    EXPECT_NE(log.errorText.find("wrong number of arguments: 0, was expecting 1"), std::string::npos) << log.errorText;
    EXPECT_NE(log.errorText.find("[ERROR] Failed to invoke js_dragonbones_Armature_getBone"), std::string::npos);
    log.clear();
    // The expected count in the message belongs to the function called: getBone reports 1 above,
    // fadeIn reports 6 here.
    eval("armature.getAnimation().fadeIn()");
    EXPECT_NE(log.errorText.find("wrong number of arguments: 0, was expecting 6"), std::string::npos) << log.errorText;
}

// The refusal must leave the object intact, so the bone is read again afterwards by name and by
// identity. Without that guard the armature would keep using a bone already handed back to its
// pool.
TEST_F(DragonBonesBindingsTest, RuntimeOwnedObjectsAreNotReturnedToTheirPoolsFromScript) {
    se::ScopedHandleScope scope;
    eval("var armature = factory.buildArmature('progress_bar', 'pb'); var bone = armature.getBone('bar');");
    log.clear();
    EXPECT_TRUE(eval("bone.returnToPool(); armature.getAnimation().returnToPool(); data.returnToPool();").isUndefined());
    EXPECT_NE(log.errorText.find("returnToPool: the object belongs to the DragonBones runtime"), std::string::npos);
    EXPECT_EQ(eval("bone.getName()").toString(), "bar") << "the bone is still the armature's";
    EXPECT_EQ(eval("armature.getBone('bar') === bone").toBoolean(), true);
    // A script-made object goes back to its pool and its script object loses the link.
    eval("var box = new dragonBones.RectangleBoundingBoxData(); box.width = 4; box.returnToPool();");
    EXPECT_TRUE(eval("box.width").isUndefined());
}

// The argument's class is checked before the call takes effect: passing a bone as the clock logs
// an error and leaves the armature on no clock. Null passes the check and takes the armature off
// its clock again.
TEST_F(DragonBonesBindingsTest, PointerArgumentsMustBeOfTheirClass) {
    se::ScopedHandleScope scope;
    eval("var armature = factory.buildArmature('progress_bar', 'pb'); var clock = dragonBones.CCFactory.getClock();");
    log.clear();
    eval("armature.setClock(armature.getBone('bar'));");
    EXPECT_NE(log.errorText.find("js_dragonbones_Armature_setClock : Error processing arguments"), std::string::npos);
    EXPECT_FALSE(eval("clock.contains(armature)").toBoolean());
    eval("armature.setClock(clock);");
    EXPECT_TRUE(eval("clock.contains(armature) && armature.getClock() === clock").toBoolean());
    eval("armature.setClock(null);");
    EXPECT_FALSE(eval("clock.contains(armature)").toBoolean());
}

TEST_F(DragonBonesBindingsTest, ResultsWithoutAScriptClassAreNull) {
    se::ScopedHandleScope scope;
    eval("var armatureData = data.getArmature('progress_bar');");
    EXPECT_TRUE(eval("armatureData.getAABB()").isNull());
    EXPECT_TRUE(eval("armatureData.getAnimation('idle').getBoneCachedFrameIndices('bar')").isNull());
    EXPECT_TRUE(eval("dragonBones.SlotData.getDefaultColor()").isNull());
    EXPECT_TRUE(eval("factory.getDragonBones()").isNull());
    // The contrast to the nulls above: a result whose class is registered comes back as the same
    // script object that getArmature returned.
    EXPECT_TRUE(eval("armatureData.getAnimation('idle').getParent() === armatureData").toBoolean());
    EXPECT_TRUE(eval("armatureData.getAnimation('idle').returnToPool").isUndefined()) << "no BaseObject parent";
}

TEST_F(DragonBonesBindingsTest, ClearingADisplayTwiceDropsOneReference) {
    se::ScopedHandleScope scope;
    eval("var display = factory.buildArmatureDisplay('progress_bar', 'pb');");
    ASSERT_TRUE(eval("display.armature() instanceof dragonBones.Armature").toBoolean());
    log.clear();
    eval("display.dbClear();");
    EXPECT_TRUE(eval("display.armature()").isNull());
    // One update runs between the two clears, and the log must hold no dbClear message after it.
    // This check has to come before the second clear, because the log is not emptied in between
    // and that clear is expected to write one.
    eval("factory.update(1 / 60);");
    EXPECT_EQ(log.errorText.find("dbClear"), std::string::npos) << log.errorText;
    eval("display.dbClear(); new dragonBones.CCArmatureDisplay().dbClear();");
    EXPECT_NE(log.errorText.find("dbClear: the display holds no armature"), std::string::npos);
    EXPECT_TRUE(eval("display.armature()").isNull()) << "the display is still alive and usable";
}

// The callback records the event type and whether this is the display before it throws, so a call
// is counted even though it fails. Adding the armature to the factory lets advanceFrames drive it,
// which raises the events outside any script call.
TEST_F(DragonBonesBindingsTest, AThrowingListenerIsCalledAgainAndANonFunctionRemovesIt) {
    se::ScopedHandleScope scope;
    eval("var display = factory.buildArmatureDisplay('progress_bar', 'pb'); var calls = [];"
         "factory.add(display.armature()); display.addDBEventListener('start', null);"
         "display.setDBEventCallback(function (event) { calls.push(event.type + ':' + (this === display));"
         "  throw new Error('listener fails'); });"
         "display.getAnimation().play('idle');");
    advanceFrames(3);
    // Playing again makes a second start event. A callback dropped after its first exception would
    // leave calls with one entry and fail the length check.
    eval("display.getAnimation().play('idle'); display.getAnimation().gotoAndPlayByTime('idle', 0);");
    advanceFrames(3);
    EXPECT_EQ(eval("calls.length >= 2 && calls[0] === 'start:true' && calls[0] === calls[1]").toBoolean(), true)
        << eval("calls.join(',')").toString();
    // The number 5 takes the place of the function and ends the calls. The list is emptied before
    // the frames advance, so an entry found afterwards could only come from a callback still in
    // place.
    eval("display.setDBEventCallback(5); calls = []; display.getAnimation().gotoAndPlayByTime('idle', 0);");
    advanceFrames(3);
    EXPECT_EQ(eval("calls.length").toInt32(), 0);
}

TEST_F(DragonBonesBindingsTest, AScriptMadeFactoryIsItsOwnAndTheSharedOneSurvivesItsScriptObject) {
    se::ScopedHandleScope scope;
    dragonBones::CCFactory* shared = dragonBones::CCFactory::getFactory();
    eval("var own = new dragonBones.CCFactory();");
    EXPECT_FALSE(eval("own === factory").toBoolean());
    EXPECT_TRUE(eval("own.getDragonBonesData('pb')").isNull());
    // Both script references must go before the collection, or the factories would still be
    // reachable and the test would show nothing about their release.
    eval("own = null; factory = null;");
    engine->collectGarbage();
    EXPECT_TRUE(dragonBones::CCFactory::isInit());
    EXPECT_EQ(dragonBones::CCFactory::getFactory(), shared);
    // Asking for the instance again must reach the same native factory with its parsed data, and
    // the data must still map to the script object held in data.
    EXPECT_TRUE(eval("dragonBones.CCFactory.getInstance().getDragonBonesData('pb') === data").toBoolean());
}

} // namespace
