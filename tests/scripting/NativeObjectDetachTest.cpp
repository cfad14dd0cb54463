// Freeing a runtime object unbinds its script object: at once outside a
// collection; from a finalizer, the release waits for the end of the frame
// with the object kept alive, and a clean-up or restart before that settles
// it while the object and its script run still exist.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "core/Ref.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "scripting/kit/Kit.h"
#include "scripting/kit/NativeObjectDetach.h"

namespace kestrel::test {
namespace {

// A runtime object with a value inside it, both reported freed when it goes,
// as the skeleton runtimes' free hooks report an owner and what it embeds.
int carriersAlive = 0;
std::set<const int*> liveInnerValues;

struct Carrier {
    Carrier() {
        ++carriersAlive;
        liveInnerValues.insert(&inner);
    }
    ~Carrier() {
        --carriersAlive;
        liveInnerValues.erase(&inner);
        detachScriptObject(&inner);
        detachScriptObject(this);
    }
    int tag = 0;  // keeps the inner value's address apart from the carrier's
    int inner = 0;
};

KIT_BOUND_NAMES(DetachCarrier, Carrier);

int readTag(Carrier* carrier) { return carrier->tag; }

constexpr auto carrierClass = kit::boundClass<Carrier>(
    "Carrier", "js_test_Carrier_", kit::constructor<>(),
    kit::function("readTag", kit::form<kit::Int()>(&readTag)), kit::field<kit::Int>("tag", &Carrier::tag));

bool registerCarrier(se::Object* global) {
    se::Value space = kit::namespaceObject(global, "detachTest");
    kit::registerClass<carrierClass>(space.toObject());
    return true;
}

class NativeObjectDetachTest : public EngineTest {
protected:
    void SetUp() override { start(); }
    void TearDown() override {
        drainCurrentReleasePool();
        engine->cleanup();
    }

    void start() {
        engine = se::ScriptEngine::getInstance();
        engine->addBeforeInitHook([] { JSBTypeRegistry::init(); });
        engine->addAfterCleanupHook([] { JSBTypeRegistry::destroy(); });
        engine->addRegisterCallback(registerCarrier);
        ASSERT_TRUE(engine->start());
    }

    // A script-made carrier held only by the script variable "carrier", and a
    // rooted script object bound to the value inside it. The test keeps one
    // reference of its own to each script object, so it can look at them
    // after the binding let go.
    void makeCarrier() {
        const int before = carriersAlive;
        se::ScopedHandleScope scope;
        eval("var carrier = new detachTest.Carrier();");
        ASSERT_EQ(carriersAlive, before + 1);
        carrierObject = eval("carrier").toObject();
        carrier = static_cast<Carrier*>(carrierObject->getPrivateData());
        ASSERT_NE(carrier, nullptr);
        carrierObject->incRef();
        innerObject = se::Object::createObjectWithClass(kit::Bound<Carrier>::scriptClass);
        ASSERT_NE(innerObject, nullptr);
        innerObject->root();
        innerObject->setPrivateData(&carrier->inner);
        innerObject->incRef();
        innerNative = &carrier->inner;
    }

    // Lets the script drop the carrier and collects until its finalizer ran.
    void collectCarrier() {
        const int before = carriersAlive;
        eval("carrier = null;");
        for (int pass = 0; pass < 5 && carriersAlive == before; ++pass) engine->collectGarbage();
        ASSERT_EQ(carriersAlive, before - 1);
    }

    static bool isBound(void* native) {
        return se::NativePtrToSeObjectMap::exists() &&
               se::NativePtrToSeObjectMap::find(native) != se::NativePtrToSeObjectMap::end();
    }

    void dropTestReferences() {
        carrierObject->decRef();
        innerObject->decRef();
    }

    se::Object* carrierObject = nullptr;
    Carrier* carrier = nullptr;
    se::Object* innerObject = nullptr;
    void* innerNative = nullptr;
};

TEST_F(NativeObjectDetachTest, OutsideACollectionTheReleaseIsImmediate) {
    se::ScopedHandleScope scope;
    makeCarrier();
    // Freed by native code while its script object lives on.
    se::ScriptOwnedNativePtrMap::erase(carrier);
    delete carrier;
    EXPECT_FALSE(isBound(innerNative));
    EXPECT_EQ(pendingScriptObjectReleases(), 0);
    EXPECT_EQ(innerObject->getPrivateData(), nullptr);
    EXPECT_EQ(innerObject->getRefCount(), 1);
    EXPECT_EQ(carrierObject->getPrivateData(), nullptr);
    EXPECT_EQ(carrierObject->getRefCount(), 1);
    // Detaching an address that is no longer bound changes nothing.
    detachScriptObject(innerNative);
    EXPECT_EQ(innerObject->getRefCount(), 1);
    dropTestReferences();
}

TEST_F(NativeObjectDetachTest, InsideACollectionTheEmbeddedObjectWaitsForTheFrameEnd) {
    se::ScopedHandleScope scope;
    makeCarrier();
    collectCarrier();
    // Unbound at once, released later: the object lives until then.
    EXPECT_FALSE(isBound(innerNative));
    EXPECT_EQ(pendingScriptObjectReleases(), 1);
    EXPECT_EQ(innerObject->getRefCount(), 3);
    EXPECT_NE(innerObject->getPrivateData(), nullptr);
    // The collected carrier's own object is left to the finalizer that freed
    // it: the binding's reference is dropped once, only the test's remains.
    EXPECT_EQ(carrierObject->getRefCount(), 1);

    drainCurrentReleasePool();
    EXPECT_EQ(pendingScriptObjectReleases(), 0);
    EXPECT_EQ(innerObject->getPrivateData(), nullptr);
    EXPECT_EQ(innerObject->getRefCount(), 1);
    EXPECT_EQ(carrierObject->getRefCount(), 1);
    dropTestReferences();
}

// Between the collection that freed the native and the frame end, the script
// object still carries the address: its members and accessors refuse it, as
// they do once the release has unbound it.
TEST_F(NativeObjectDetachTest, AReceiverWhoseNativeWasFreedInACollectionIsRefused) {
    se::ScopedHandleScope scope;
    makeCarrier();
    global()->setProperty("inner", se::Value(innerObject, false));
    eval("inner.tag = 7;");
    ASSERT_EQ(eval("inner.readTag()").toInt32(), 7);
    collectCarrier();
    ASSERT_NE(innerObject->getPrivateData(), nullptr);  // the release still waits
    for (int phase = 0; phase < 2; ++phase) {
        SCOPED_TRACE(phase == 0 ? "before the frame end" : "after it");
        log.clear();
        EXPECT_TRUE(eval("inner.readTag() === undefined && inner.tag === undefined").toBoolean());
        eval("inner.tag = 8;");
        EXPECT_NE(log.errorText.find("js_test_Carrier_readTag : Invalid Native Object"), std::string::npos)
            << log.errorText;
        EXPECT_NE(log.errorText.find("js_test_Carrier_get_tag : Invalid Native Object"), std::string::npos);
        EXPECT_NE(log.errorText.find("js_test_Carrier_set_tag : Invalid Native Object"), std::string::npos);
        drainCurrentReleasePool();
    }
    eval("inner = null;");
    dropTestReferences();
}

// An address detached in a collection and bound again before the frame end
// (the allocator handed the memory out anew) serves its new object only.
TEST_F(NativeObjectDetachTest, AnAddressDetachedAndBoundAgainServesOnlyItsNewObject) {
    se::ScopedHandleScope scope;
    Carrier block;  // the memory both objects are bound to
    block.tag = 5;
    auto bindNew = [&](const char* name) {
        se::Object* object = se::Object::createObjectWithClass(kit::Bound<Carrier>::scriptClass);
        object->root();
        object->setPrivateData(&block);
        object->incRef();  // the test's own reference
        global()->setProperty(name, se::Value(object, false));
        return object;
    };
    se::Object* stale = bindNew("stale");
    engine->setCollectingGarbage(true);
    detachScriptObject(&block);
    engine->setCollectingGarbage(false);
    ASSERT_EQ(pendingScriptObjectReleases(), 1);
    se::Object* fresh = bindNew("fresh");
    for (int phase = 0; phase < 2; ++phase) {
        SCOPED_TRACE(phase == 0 ? "before the frame end" : "after it");
        log.clear();
        EXPECT_EQ(eval("fresh.readTag()").toInt32(), 5);
        EXPECT_TRUE(eval("stale.readTag() === undefined").toBoolean());
        EXPECT_NE(log.errorText.find("js_test_Carrier_readTag : Invalid Native Object"), std::string::npos);
        drainCurrentReleasePool();
    }
    eval("stale = null; fresh = null;");
    detachScriptObject(&block);
    stale->decRef();
    fresh->decRef();
}

// A native bound to an object made by script lives behind its private-data
// holder; when the two are collected the holder's finalizer frees the
// native, which reports itself freed: nothing is left to release then, and
// no reference is dropped twice.
TEST_F(NativeObjectDetachTest, ANativeFreedByItsOwnFinalizerBehindAHolderLeavesNothingToRelease) {
    se::ScopedHandleScope scope;
    const int before = carriersAlive;
    eval("var plain = Object.create(detachTest.Carrier.prototype); detachTest.Carrier.call(plain);");
    ASSERT_EQ(carriersAlive, before + 1);
    ASSERT_EQ(eval("detachTest.Carrier.prototype.readTag.call(plain)").toInt32(), 0);
    eval("plain = null;");
    for (int pass = 0; pass < 5 && carriersAlive > before; ++pass) engine->collectGarbage();
    ASSERT_EQ(carriersAlive, before);
    EXPECT_EQ(pendingScriptObjectReleases(), 0);
    drainCurrentReleasePool();
    engine->collectGarbage();
}

TEST_F(NativeObjectDetachTest, ACleanupBeforeTheFrameEndSettlesTheWaitingRelease) {
    // A restart, and a clean-up whose frame end comes while no script runs.
    for (const bool restartAtOnce : {true, false}) {
        SCOPED_TRACE(restartAtOnce ? "restart" : "cleanup, frame end, start");
        makeCarrier();
        collectCarrier();
        ASSERT_EQ(pendingScriptObjectReleases(), 1);
        engine->cleanup();
        // Released by the clean-up, before it let the script world go.
        EXPECT_EQ(pendingScriptObjectReleases(), 0);
        EXPECT_EQ(innerObject->getRefCount(), 1);
        EXPECT_EQ(innerObject->getPrivateData(), nullptr);
        if (restartAtOnce) start();
        drainCurrentReleasePool();
        if (!restartAtOnce) start();
        // The frame end found nothing left to do.
        EXPECT_EQ(innerObject->getRefCount(), 1);
        EXPECT_EQ(carrierObject->getRefCount(), 1);
        dropTestReferences();
        // The new run defers and settles its own releases as well.
        makeCarrier();
        collectCarrier();
        EXPECT_EQ(pendingScriptObjectReleases(), 1);
        drainCurrentReleasePool();
        EXPECT_EQ(pendingScriptObjectReleases(), 0);
        EXPECT_EQ(innerObject->getRefCount(), 1);
        dropTestReferences();
    }
}

// The finalizer of a script object bound to a carrier's inner value reads the
// value, as a finalizer that releases what its native holds does (a freed one
// is a use after free that the sanitizer build reports).
int innerValuesFinalized = 0;
int freedInnerValuesFinalized = 0;
void finalizeInnerValue(void* native) {
    const auto* value = static_cast<const int*>(native);
    if (liveInnerValues.count(value) == 0) ++freedInnerValuesFinalized;
    innerValuesFinalized += 1 + *value;
}

TEST_F(NativeObjectDetachTest, ACleanupNeverFinalizesAValueThatWentWithItsOwner) {
    constexpr int pairs = 64;
    innerValuesFinalized = 0;
    freedInnerValuesFinalized = 0;
    const int carriersBefore = carriersAlive;
    // The test keeps a reference of its own to each inner value's object, to
    // see that the clean-up lets go of it exactly once.
    std::vector<se::Object*> innerObjects;
    {
        se::ScopedHandleScope scope;
        se::ScriptClass* innerClass = se::ScriptClass::create("InnerValue", global(), nullptr, nullptr);
        innerClass->defineFinalizeFunction(&finalizeInnerValue);
        innerClass->install();
        eval("var carriers = []; for (var i = 0; i < " + std::to_string(pairs) +
             "; ++i) carriers.push(new detachTest.Carrier());");
        for (int i = 0; i < pairs; ++i) {
            auto* owner = static_cast<Carrier*>(eval("carriers[" + std::to_string(i) + "]").toObject()->getPrivateData());
            ASSERT_NE(owner, nullptr);
            se::Object* inner = se::Object::createObjectWithClass(innerClass);
            inner->root();
            inner->setPrivateData(&owner->inner);
            inner->incRef();
            innerObjects.push_back(inner);
        }
    }
    ASSERT_EQ(carriersAlive, carriersBefore + pairs);
    engine->cleanup();
    // Every carrier went. An inner value finalized before its carrier was
    // alive then; one whose carrier went first was unbound with it, and its
    // finalizer never saw the freed address.
    EXPECT_EQ(carriersAlive, carriersBefore);
    EXPECT_EQ(freedInnerValuesFinalized, 0);
    EXPECT_LE(innerValuesFinalized, pairs);
    for (se::Object* inner : innerObjects) {
        EXPECT_EQ(inner->getRefCount(), 1);
        inner->decRef();
    }
    start();
}

} // namespace
} // namespace kestrel::test
