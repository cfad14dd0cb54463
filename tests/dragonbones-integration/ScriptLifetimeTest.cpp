// What script keeps of DragonBones objects that go: a factory deleted while
// the middleware manager drives it, a second factory made before the shared
// one, the matrices and transforms inside a bone, a slot or bone data whose
// owner is recycled, skeleton data and atlases removed while armatures still
// play them, and the cache manager deleted from script. Nothing of them may be
// reached afterwards; run under the sanitizer, a use of freed memory fails the
// run.
#include "BindingsFixture.h"

#include "core/Log.h"
#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/armature/Bone.h"
#include "dragonbones-runtime/core/BaseObject.h"
#include "dragonbones-runtime/model/DragonBonesData.h"
#include "middleware/MiddlewareManager.h"

#include <algorithm>
#include <string>

namespace {

using dragonBones::CCFactory;
using kestrel::dbbindingtest::DragonBonesBindingsTest;
using kestrel::middleware::MiddlewareManager;

bool onManager(const CCFactory* factory) {
    const auto& list = MiddlewareManager::getInstance()->getUpdateList();
    return std::find(list.begin(), list.end(), factory) != list.end();
}

// A frame of the middleware manager, as the render flow runs it.
void managerFrame() { MiddlewareManager::getInstance()->update(1.0f / 60.0f); }

TEST_F(DragonBonesBindingsTest, ADestroyedFactoryLeavesTheManagerAndItsScriptObjectLetsGo) {
    se::ScopedHandleScope scope;
    CCFactory* shared = CCFactory::getFactory();
    ASSERT_TRUE(onManager(shared));
    eval("dragonBones.CCFactory.destroyFactory();");  // no stopSchedule first
    EXPECT_FALSE(CCFactory::isInit());
    EXPECT_FALSE(onManager(shared));
    managerFrame();
    log.clear();
    EXPECT_TRUE(eval("factory.getTimeScale()").isUndefined());
    EXPECT_NE(log.errorText.find("js_dragonbones_CCFactory_getTimeScale : Invalid Native Object"), std::string::npos)
        << log.errorText;
    // A new shared factory works as the first did.
    eval("factory = dragonBones.CCFactory.getInstance(); factory.setTimeScale(2);");
    EXPECT_EQ(eval("factory.getTimeScale()").toNumber(), 2.0);
    EXPECT_TRUE(onManager(CCFactory::getFactory()));
    managerFrame();
}

TEST_F(DragonBonesBindingsTest, AFactoryDestroyedFromAnEventListenerGoesAfterTheStep) {
    se::ScopedHandleScope scope;
    // The listener asks for the destruction, then looks: the factory is still
    // there and answers until the step that called the listener has ended.
    eval("var display = factory.buildArmatureDisplay('progress_bar', 'pb'); factory.add(display.armature());"
         "display.addDBEventListener('start', null);"
         "var seen = [];"
         "display.setDBEventCallback(function () {"
         "  dragonBones.CCFactory.destroyFactory();"
         "  seen.push(dragonBones.CCFactory.isInit() + ' ' + factory.getTimeScale());"
         "});"
         "display.getAnimation().play('idle');");
    for (int i = 0; i < 3; ++i) managerFrame();
    EXPECT_NE(eval("seen.length").toInt32(), 0) << "the listener was not called";
    EXPECT_EQ(eval("seen.filter(function (s) { return s !== 'true 1'; }).join(',')").toString(), "");
    EXPECT_FALSE(CCFactory::isInit());
    managerFrame();
}

// The cache manager deleted from script: an object script kept of it reports
// a missing native instead of reaching the freed manager, and the next
// getInstance gives a working new one.
TEST_F(DragonBonesBindingsTest, ADestroyedCacheManagerLetsGoOfItsScriptObject) {
    se::ScopedHandleScope scope;
    eval("var manager = dragonBones.ArmatureCacheMgr.getInstance();"
         "manager.buildArmatureCache('progress_bar', 'pb', '');"
         "dragonBones.ArmatureCacheMgr.destroyInstance();");
    log.clear();
    EXPECT_TRUE(eval("manager.removeArmatureCache('pb')").isUndefined());
    EXPECT_NE(log.errorText.find("js_dragonbones_ArmatureCacheMgr_removeArmatureCache : Invalid Native Object"),
              std::string::npos)
        << log.errorText;
    log.clear();
    eval("manager = dragonBones.ArmatureCacheMgr.getInstance(); manager.removeArmatureCache('pb');");
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

// Engine clean-up only: the shared factory did not exist when script made its own.
class LateSharedFactoryTest : public DragonBonesBindingsTest {
protected:
    void SetUp() override {
        DragonBonesBindingsTest::SetUp();
        eval("factory = null; data = null;");
        CCFactory::destroyFactory();
    }
};

TEST_F(LateSharedFactoryTest, AScriptMadeFirstFactoryNeitherReplacesNorOrphansTheSharedOne) {
    se::ScopedHandleScope scope;
    ASSERT_FALSE(CCFactory::isInit());
    eval("var own = new dragonBones.CCFactory();");
    ASSERT_TRUE(CCFactory::isInit()) << "the shared factory came first";
    CCFactory* shared = CCFactory::getFactory();
    EXPECT_TRUE(onManager(shared));
    EXPECT_TRUE(eval("own !== dragonBones.CCFactory.getInstance()").toBoolean());
    // The shared factory drives the instance both use: an armature built by
    // the script's factory and put on the clock plays through the manager.
    setText("skeletonText", "AnimationBase_progress_bar_progress_bar_ske.json");
    eval("own.parseDragonBonesData(skeletonText, 'pb');"
         "var display = own.buildArmatureDisplay('progress_bar', 'pb'); own.add(display.armature());"
         "display.getAnimation().play('idle', 1);");
    eval("own = null;");
    engine->collectGarbage();
    for (int i = 0; i < 10; ++i) managerFrame();
    EXPECT_EQ(CCFactory::getFactory(), shared);
    EXPECT_TRUE(onManager(shared));
    EXPECT_GT(eval("display.getAnimation().getState('idle').getCurrentTime()").toNumber(), 0.1);
}

TEST_F(DragonBonesBindingsTest, ValuesInsideRecycledObjectsLetGoOfTheirScriptObjects) {
    se::ScopedHandleScope scope;
    eval("var armature = factory.buildArmature('progress_bar', 'pb'); armature.advanceTime(0);"
         "var bone = armature.getBone('bar'), slot = armature.getSlot('bar');"
         "var held = [bone.getGlobalTransformMatrix(), bone.getGlobal(), bone.getOffset(), bone.getOrigin(),"
         "            bone.getBoneData().getTransfrom(), slot.getGlobalTransformMatrix(), slot.getOrigin(),"
         "            slot.globalTransformMatrix];"
         "held[0].a;");
    EXPECT_TRUE(eval("held[0] === bone.getGlobalTransformMatrix() && held[7] === held[5]").toBoolean());
    // The armature goes back to its pools, the data goes, the pools are emptied.
    eval("armature.dispose(); factory.removeDragonBonesData('pb');");
    advanceFrames(2);
    eval("dragonBones.BaseObject.clearPool();");
    log.clear();
    EXPECT_EQ(eval("held.map(function (v) { return String(v.x !== undefined ? v.x : v.a); }).join(',')").toString(),
              "undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined");
    eval("held[0].a = 5; held[1].x = 5;");
    EXPECT_NE(log.errorText.find("Invalid Native Object"), std::string::npos) << log.errorText;
    engine->collectGarbage();
}

TEST_F(DragonBonesBindingsTest, AValueOfANewObjectAtARecycledAddressIsANewScriptObject) {
    se::ScopedHandleScope scope;
    eval("var first = factory.buildArmature('loading', 'pb'); var matrix = first.getBone('root').getGlobalTransformMatrix();");
    void* const firstAddress = eval("matrix").toObject()->getPrivateData();
    ASSERT_NE(firstAddress, nullptr);
    eval("matrix.tx = 7; first.dispose();");
    advanceFrames(1);
    // Pooled bones come back for the next armature: one of its bones holds
    // its matrix where the first one's root bone did, and that matrix is a new
    // object for script.
    eval("var second = factory.buildArmature('loading', 'pb');");
    auto* second = static_cast<dragonBones::Armature*>(eval("second").toObject()->getPrivateData());
    ASSERT_NE(second, nullptr);
    std::string reused;
    for (dragonBones::Bone* bone : second->getBones())
        if (bone->getGlobalTransformMatrix() == firstAddress) reused = bone->getName();
    ASSERT_FALSE(reused.empty()) << "no bone of the second armature took the address";
    EXPECT_TRUE(eval("matrix.tx").isUndefined());
    EXPECT_TRUE(eval("second.getBone('" + reused + "').getGlobalTransformMatrix() !== matrix").toBoolean());
}

// How many skeleton data sets are alive (pooled ones included).
size_t liveDragonBonesData() {
    size_t count = 0;
    for (dragonBones::BaseObject* object : dragonBones::BaseObject::getAllObjects()) {
        if (dynamic_cast<dragonBones::DragonBonesData*>(object)) ++count;
    }
    return count;
}

// Data removed from script while an armature on the clock plays it. `display`
// plays 'idle'; `gone` is the data set that the removal takes from the factory.
struct DataRemoval {
    const char* name;
    const char* setUp;
    const char* remove;
};

const DataRemoval kDataRemovals[] = {
    {"its own data", "var gone = data;", "factory.removeDragonBonesData('pb');"},
    {"its own data and atlas, by clear", "var gone = data;", "factory.clear();"},
    {"its own data, by uuid", "var gone = data;", "factory.removeDragonBonesDataByUUID('pb');"},
    {"the data of animations it took",
     "var gone = factory.parseDragonBonesData(skeletonText, 'pb2');"
     "factory.replaceAnimation(display.armature(), factory.getArmatureData('progress_bar', 'pb2'));",
     "factory.removeDragonBonesData('pb2');"},
    {"the data of a display it shows",
     "var gone = factory.parseDragonBonesData(skeletonText, 'pb2');"
     "factory.replaceSlotDisplay('pb2', 'progress_bar', 'bar', '_texture/bar', display.armature().getSlot('bar'));",
     "factory.removeDragonBonesData('pb2');"},
};

TEST_F(DragonBonesBindingsTest, DataRemovedWhileAnArmaturePlaysItStaysUntilTheArmatureGoes) {
    std::string logged;
    kestrel::setLogSink([&logged](std::string_view piece) { logged.append(piece); });
    for (const DataRemoval& removal : kDataRemovals) {
        SCOPED_TRACE(removal.name);
        se::ScopedHandleScope scope;
        // The atlas gives the slots their texture data, which clear also removes.
        setText("atlasText", "AnimationBase_progress_bar_progress_bar_tex.json");
        eval("if (!factory.getDragonBonesData('pb')) data = factory.parseDragonBonesData(skeletonText, 'pb');");
        std::string atlas = eval("atlasText").toString();
        ASSERT_NE(CCFactory::getFactory()->parseTextureAtlasData(atlas.c_str(), nullptr, "pb"), nullptr);
        eval("var display = factory.buildArmatureDisplay('progress_bar', 'pb'); factory.add(display.armature());");
        eval(removal.setUp);
        eval("display.getAnimation().play('idle');");
        advanceFrames(2);
        const size_t before = liveDragonBonesData();
        log.clear();
        logged.clear();
        eval(removal.remove);
        EXPECT_NE(logged.find("DragonBones: skeleton data progress_bar is still used by armatures"), std::string::npos)
            << logged;
        advanceFrames(2);
        eval("dragonBones.BaseObject.clearPool();");
        advanceFrames(10);
        // The armature still plays what it holds; the factory no longer lists the data.
        EXPECT_TRUE(eval("display.getAnimation().isPlaying() && gone.name === 'progress_bar'").toBoolean())
            << log.errorText;
        EXPECT_EQ(liveDragonBonesData(), before);
        // With the armature the data goes back to its pool, and the pools are emptied.
        eval("display.armature().dispose(); display = null;");
        advanceFrames(2);
        eval("dragonBones.BaseObject.clearPool();");
        EXPECT_TRUE(eval("gone.name === undefined").toBoolean());
        EXPECT_LT(liveDragonBonesData(), before);
        advanceFrames(2);
        eval("factory.clear(); data = null; gone = null;");
        advanceFrames(1);
    }
    kestrel::setLogSink(nullptr);
}

// Data that waits for its armature and is added to the factory again is the
// factory's once more: the armature going frees nothing.
TEST_F(DragonBonesBindingsTest, DataWaitingForItsArmatureThatIsAddedAgainStays) {
    se::ScopedHandleScope scope;
    eval("var display = factory.buildArmatureDisplay('progress_bar', 'pb'); factory.add(display.armature());"
         "display.getAnimation().play('idle');");
    advanceFrames(2);
    eval("factory.removeDragonBonesData('pb'); factory.addDragonBonesData(data, 'pb');");
    eval("display.armature().dispose(); display = null;");
    advanceFrames(2);
    eval("dragonBones.BaseObject.clearPool();");
    EXPECT_TRUE(eval("factory.getDragonBonesData('pb') === data && data.name === 'progress_bar'").toBoolean())
        << log.errorText;
    eval("display = factory.buildArmatureDisplay('progress_bar', 'pb'); factory.add(display.armature());"
         "display.getAnimation().play('idle');");
    advanceFrames(2);
    EXPECT_TRUE(eval("display.getAnimation().isPlaying()").toBoolean());
    eval("display.armature().dispose(); display = null; factory.clear(); data = null;");
    advanceFrames(1);
}

} // namespace
