// The DragonBones script glue in a started script engine: a runtime object
// recycled or destroyed lets go of the script object bound to it (at once, or
// at the end of the frame inside a garbage collection), and an engine
// clean-up returns every DragonBones object, deletes the factory and reports
// the counts.
#include "BindingsFixture.h"

#include "dragonbones-integration/CCFactory.h"
#include "dragonbones-runtime/event/EventObject.h"
#include "dragonbones-runtime/model/AnimationData.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "game/bindings/DragonBonesManualBindings.h"

#include "core/Ref.h"

namespace {

using dragonBones::AnimationData;
using dragonBones::BaseObject;
using dragonBones::EventObject;

class DragonBonesGlueTest : public kestrel::dbbindingtest::DragonBonesEngineTest {
protected:
    // A rooted script object bound to the native pointer, the way conversions bind runtime data.
    se::Object* bindScriptObject(void* native) {
        se::ScopedHandleScope scope;
        se::Object* object = se::Object::createPlainObject();
        object->root();
        object->setPrivateData(native);
        return object;
    }
};

TEST_F(DragonBonesGlueTest, ReturningAnObjectBreaksItsLinkToTheScriptObject) {
    se::ScopedHandleScope scope;
    auto* animation = BaseObject::borrowObject<AnimationData>();
    se::Object* object = bindScriptObject(animation);
    ASSERT_NE(se::NativePtrToSeObjectMap::find(animation), se::NativePtrToSeObjectMap::end());
    object->incRef();  // the test's own hold, to look at the object afterwards
    animation->returnToPool();
    EXPECT_EQ(se::NativePtrToSeObjectMap::find(animation), se::NativePtrToSeObjectMap::end())
        << "a later conversion makes a new script object";
    EXPECT_FALSE(object->isRooted());
    EXPECT_EQ(object->getPrivateData(), nullptr);
    object->decRef();
}

TEST_F(DragonBonesGlueTest, AnObjectRecycledDuringACollectionKeepsItsScriptObjectUntilTheFrameEnds) {
    se::ScopedHandleScope scope;
    auto* event = BaseObject::borrowObject<EventObject>();
    se::Object* object = bindScriptObject(event);
    object->incRef();
    engine->setCollectingGarbage(true);
    event->returnToPool();
    engine->setCollectingGarbage(false);
    EXPECT_EQ(se::NativePtrToSeObjectMap::find(event), se::NativePtrToSeObjectMap::end());
    EXPECT_TRUE(object->isRooted()) << "no script work inside a finalizer";
    kestrel::drainCurrentReleasePool();
    EXPECT_FALSE(object->isRooted());
    object->decRef();
}

TEST_F(DragonBonesGlueTest, CleanupReturnsEveryObjectDeletesTheFactoryAndReportsNoLeak) {
    dragonBones::CCFactory::getFactory();
    BaseObject::borrowObject<EventObject>();
    BaseObject::borrowObject<EventObject>();
    BaseObject::borrowObject<AnimationData>();
    const size_t live = BaseObject::getLiveObjectCount();
    ASSERT_GE(live, 3u);
    engine->cleanup();
    EXPECT_TRUE(log.hasDebugLine("D/jswrapper (539): Starting to cleanup dragonbones object, count: " +
                                 std::to_string(live)))
        << log.debugText;
    EXPECT_TRUE(log.hasDebugLine("D/jswrapper (555): After cleanup, dragonbones object remained count: 0"))
        << log.debugText;
    EXPECT_EQ(log.debugText.find("Leak dragonbones object"), std::string::npos);
    EXPECT_FALSE(dragonBones::CCFactory::isInit());
    EXPECT_EQ(BaseObject::getLiveObjectCount(), 0u);
    EXPECT_TRUE(BaseObject::isPoolLimitEnabled()) << "the pool limit is on again";

    log.clear();
    startEngine();
    engine->cleanup();
    EXPECT_EQ(log.debugText.find("Starting to cleanup dragonbones"), std::string::npos)
        << "nothing to do without a factory";
}

// An object whose reset makes another, the first time: the clean-up returns
// it, and the object it made then is left over.
class Spawning : public BaseObject {
    DRAGONBONES_TYPE_INDEX(Spawning)
public:
    static inline EventObject* spawned = nullptr;
    Spawning() { _onClear(); }
    ~Spawning() override { _onClear(); }

protected:
    void _onClear() override {
        if (armed) spawned = BaseObject::borrowObject<EventObject>();
        armed = false;
    }

public:
    bool armed = false;
};

TEST_F(DragonBonesGlueTest, ALeftOverObjectIsReportedOnceAndTheRegistryStartsEmpty) {
    dragonBones::CCFactory::getFactory();
    BaseObject::borrowObject<Spawning>()->armed = true;
    engine->cleanup();
    EXPECT_TRUE(log.hasDebugLine("D/jswrapper (555): After cleanup, dragonbones object remained count: 1"))
        << log.debugText;
    EXPECT_NE(log.debugText.find("Leak dragonbones object: "), std::string::npos);
    EXPECT_EQ(BaseObject::getLiveObjectCount(), 0u) << "the registry is emptied";

    log.clear();
    startEngine();
    dragonBones::CCFactory::getFactory();
    engine->cleanup();
    EXPECT_EQ(log.debugText.find("Leak dragonbones object"), std::string::npos) << "reported once";
    delete Spawning::spawned;
}

} // namespace
