// Native pointers to script objects and back, the type registry and deferred clean-up.
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "core/Ref.h"
#include "scripting/jswrapper/v8/Class.h"
#include "scripting/kit/CleanupTask.h"
#include "scripting/kit/NativeObjectConversions.h"

namespace kestrel::test {
namespace {

// The virtual destructor makes Shape polymorphic, so a lookup through a Shape* can tell a Circle
// from a bare Shape.
struct Shape {
    virtual ~Shape() = default;
};
struct Circle : Shape {};
struct Plain {};

class Counted : public kestrel::Ref {};

class NativeObjectTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(JSBTypeRegistry::init());
        se::ScopedHandleScope scope;
        shapeClass = makeClass("Shape");
        circleClass = makeClass("Circle");
        countedClass = makeClass("Counted");
        registerScriptClass<Shape>(shapeClass);
        registerScriptClass<Circle>(circleClass);
        registerScriptClass<Counted>(countedClass);
    }
    // Runs in the reverse order of SetUp: the base fixture is torn down while the type registry
    // still exists.
    void TearDown() override {
        EngineTest::TearDown();
        JSBTypeRegistry::destroy();
    }
    se::ScriptClass* makeClass(const char* name) {
        se::ScriptClass* cls = se::ScriptClass::create(name, global(), nullptr, nullptr);
        cls->install();
        return cls;
    }
    se::ScriptClass* shapeClass = nullptr;
    se::ScriptClass* circleClass = nullptr;
    se::ScriptClass* countedClass = nullptr;
};

TEST_F(NativeObjectTest, RegistryFindsTheMostDerivedClassAndKeepsTheFirst) {
    Circle circle;
    Shape* asShape = &circle;
    Shape shape;
    EXPECT_EQ(findScriptClass(asShape), circleClass);
    EXPECT_EQ(findScriptClass(&shape), shapeClass);
    // A second registration for Shape is ignored: the next lookup still gives shapeClass.
    registerScriptClass<Shape>(circleClass);
    EXPECT_EQ(findScriptClass(&shape), shapeClass);
    Plain plain;
    EXPECT_EQ(findScriptClass(&plain), nullptr);
}

TEST_F(NativeObjectTest, SameNativeGivesTheSameScriptObject) {
    se::ScopedHandleScope scope;
    Circle circle;
    se::Value first;
    se::Value second;
    // Starts as true so that the false expected after the first conversion must have been written
    // by the call.
    bool cached = true;
    ASSERT_TRUE(object_ptr_to_seval(static_cast<Shape*>(&circle), &first, &cached));
    EXPECT_FALSE(cached);
    EXPECT_TRUE(first.isAutoRooted());
    EXPECT_EQ(first.toObject()->getClass(), circleClass);
    ASSERT_TRUE(object_ptr_to_seval(static_cast<Shape*>(&circle), &second, &cached));
    EXPECT_TRUE(cached);
    EXPECT_FALSE(second.isAutoRooted());
    EXPECT_EQ(first.toObject(), second.toObject());
    // Two values refer to the object but its root count is 1: the first conversion roots it, the
    // cached one adds no root.
    EXPECT_EQ(first.toObject()->getRootCount(), 1u);

    Shape* back = nullptr;
    EXPECT_TRUE(seval_to_object_ptr(first, &back));
    EXPECT_EQ(back, &circle);
    // Detaching the native hands the map entry's reference back to its owner.
    se::Object* object = first.toObject();
    // circle lives on the stack, so its pointer has to be off the script object before the test
    // returns.
    object->clearPrivateData();
    object->decRef();
}

TEST_F(NativeObjectTest, NullAndUnboundValues) {
    se::ScopedHandleScope scope;
    se::Value value(1);
    EXPECT_TRUE(object_ptr_to_seval(static_cast<Shape*>(nullptr), &value));
    EXPECT_TRUE(value.isNull());
    Plain plain;
    EXPECT_FALSE(object_ptr_to_seval(&plain, &value));

    // A non-null start shows that converting undefined writes nullptr itself, although it counts
    // as a success.
    Shape* out = reinterpret_cast<Shape*>(&plain);
    const struct {
        se::Value value;
        bool ok;
    } cases[] = {{se::Value(), true}, {se::Value::Null, true}, {se::Value(3), false}, {eval("({})"), false}};
    for (const auto& c : cases) {
        EXPECT_EQ(seval_to_object_ptr(c.value, &out), c.ok) << c.value.toDisplayString();
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(NativeObjectTest, RefNativesKeepAReferenceUntilTheirScriptObjectGoes) {
    auto* counted = new Counted();
    // The conversion takes a reference on the native, and this finalizer gives it back. The count
    // goes from 1 to 2 on conversion, to 3 with addReference(), back to 2 when cleanup() runs the
    // finalizer, and to 0 with the two drops below.
    countedClass->defineFinalizeFunction([](void* native) { static_cast<Counted*>(native)->dropReference(); });
    se::Value value;
    {
        se::ScopedHandleScope scope;
        ASSERT_TRUE(object_ptr_to_seval(counted, &value));
    }
    EXPECT_EQ(counted->referenceCount(), 2);
    counted->addReference();
    engine->cleanup();
    EXPECT_EQ(counted->referenceCount(), 2);
    counted->dropReference();
    counted->dropReference();
    // The value still holds the wrapper after cleanup(), so it is released here, once the native
    // has gone.
    value.setUndefined();
}

TEST(CleanupTask, RunsWhenThePoolDropsItsLastReference) {
    int runs = 0;
    // The lambda captures runs by reference, so the pool has to be drained before the test
    // returns. The first drain runs the task and drops it; the second finds nothing left, so runs
    // stays at 1.
    CleanupTask::scheduleAtFrameEnd([&] { ++runs; });
    EXPECT_EQ(runs, 0);
    kestrel::ReleasePoolStack::getInstance()->currentPool()->drain();
    EXPECT_EQ(runs, 1);
    kestrel::ReleasePoolStack::getInstance()->currentPool()->drain();
    EXPECT_EQ(runs, 1);
}

} // namespace
} // namespace kestrel::test
