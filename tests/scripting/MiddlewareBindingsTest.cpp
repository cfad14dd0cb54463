// The "middleware" namespace as scripts see it (classes, members in order,
// statics) and the members that are not plain conversions: the singleton and
// script-made managers, the texture's parameter callback, the refused
// setTexParameters, the renderer texture handed both ways, and the typed
// arrays behind the middleware write buffers with the pool's hook chain.
#include <gtest/gtest.h>

#include <string>

#include "GfxScriptSupport.h"
#include "core/Ref.h"
#include "middleware/MiddlewareManager.h"
#include "middleware/MiddlewareTexture.h"
#include "middleware/TypedArray.h"
#include "render/gfx/Texture2D.h"
#include "scripting/auto/GfxBindings.h"
#include "scripting/auto/MiddlewareBindings.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "scripting/manual/MiddlewareTypedArrays.h"

namespace kestrel::test {
namespace {

using middleware::MiddlewareManager;
using middleware::TypedArrayPool;
using middleware::TypedArrayType;
using MiddlewareTexture = middleware::Texture2D;
using RendererTexture = renderer::Texture2D;

// Stands in for the game adapter's jsb.registerNativeRef: the function hangs
// off its owner, so it lives exactly as long as the owner's script object.
const char* const kNativeRefs =
    "var jsb = { registerNativeRef: function (owner, target) {"
    "  (owner.__nativeRefs || (owner.__nativeRefs = [])).push(target); } };";

// The "gfx" fixture (its renderer texture class) with the middleware module.
class MiddlewareBindingsTest : public GfxScriptTest {
protected:
    void SetUp() override {
        // Callbacks run when the engine starts, so this one is added before the base SetUp. The
        // script run below it already needs a started engine.
        se::ScriptEngine::getInstance()->addRegisterCallback(registerEditorSupportBindings);
        GfxScriptTest::SetUp();
        run(kNativeRefs);
        // Each test searches log.errorText for its own messages, and one expects it to be empty,
        // so whatever the start logged is dropped here.
        log.clear();
    }
    void TearDown() override {
        GfxScriptTest::TearDown();
        // The singleton belongs to the process and not to the engine run. Left in place, it would
        // carry its state and its module id users into the next test.
        MiddlewareManager::destroyInstance();
    }

    // A script-engine restart in two halves, as the program's main loop runs it.
    void stopEngine() {
        // The type registry is destroyed after the clean-up and made again before the next
        // registration, so it spans the whole engine run.
        engine->cleanup();
        JSBTypeRegistry::destroy();
    }
    void startEngine() {
        // The order matters: the registry first, then the callbacks, then the start that runs
        // them. The callbacks are given again for the new run, gfx before middleware as the script
        // classes build on both.
        JSBTypeRegistry::init();
        engine->addRegisterCallback(registerGfxBindings);
        engine->addRegisterCallback(registerEditorSupportBindings);
        // A failed ASSERT leaves this helper and not the test that called it, and it requires the
        // void return type.
        ASSERT_TRUE(engine->start());
        run(kNativeRefs);
        log.clear();
    }

    bool truth(const std::string& script) { return run(script).toBoolean(); }

    void collectGarbage() {
        // The second pass can reach objects that became unreachable only when finalizers of the
        // first pass let go of them.
        engine->collectGarbage();
        engine->collectGarbage();
    }

    // Both lines of a failed argument conversion and the invoke line, under the entry's name.
    void expectArgumentFailure(const std::string& entry) {
        // Both texts are matched as substrings, and the second stops at "location: ", so the
        // source position that follows it can change without breaking the tests.
        EXPECT_NE(log.errorText.find(entry + " : Error processing arguments"), std::string::npos) << log.errorText;
        EXPECT_NE(log.errorText.find("[ERROR] Failed to invoke " + entry + ", location: "), std::string::npos)
            << log.errorText;
    }
};

// Own property names come back in the order they were defined, so joining them checks the order as
// well as the set. staticsOf keeps functions only, which drops the built-in length, name and
// prototype of a constructor.
const char* const kMembersOf =
    "function membersOf(c) { return Object.getOwnPropertyNames(c.prototype)"
    "  .filter(function (n) { return n !== 'constructor'; }).join(','); }"
    "function staticsOf(c) { return Object.getOwnPropertyNames(c)"
    "  .filter(function (n) { return typeof c[n] === 'function'; }).join(','); }";

TEST_F(MiddlewareBindingsTest, NamespaceHoldsBothClassesWithTheirMembersInOrder) {
    run(kMembersOf);
    EXPECT_EQ(text("Object.keys(middleware).join(',')"), "MiddlewareManager,Texture2D");
    for (const char* name : {"MiddlewareManager", "Texture2D"}) {
        EXPECT_EQ(text(std::string("typeof middleware.") + name), "function") << name;
        // The prototype directly above each class prototype is the plain Object one, which shows
        // that neither class was registered with a parent class.
        EXPECT_TRUE(truth(std::string("Object.getPrototypeOf(middleware.") + name + ".prototype) === Object.prototype"))
            << name;
    }
    // The whole joined text is compared, so a member that is added, dropped, renamed or moved in
    // the binding fails here.
    EXPECT_EQ(text("membersOf(middleware.MiddlewareManager)"), "render,update");
    EXPECT_EQ(text("staticsOf(middleware.MiddlewareManager)"), "destroyInstance,generateModuleID,getInstance");
    EXPECT_EQ(text("membersOf(middleware.Texture2D)"),
              "getRealTextureIndex,setTexParamCallback,setPixelsHigh,getNativeTexture,setPixelsWide,getPixelsHigh,"
              "getPixelsWide,setRealTextureIndex,setNativeTexture,setTexParameters");
    EXPECT_EQ(text("staticsOf(middleware.Texture2D)"), "");
    // The middleware texture and the renderer texture are two classes of one name.
    EXPECT_EQ(findScriptClass<MiddlewareTexture>(nullptr), bound_kestrel_middleware_Texture2D_class);
    // With a null instance there is no object to inspect, so the class must be found from the
    // template type alone.
    EXPECT_EQ(findScriptClass<MiddlewareManager>(nullptr), bound_kestrel_middleware_MiddlewareManager_class);
    EXPECT_FALSE(truth("middleware.Texture2D === gfx.Texture2D"));
}

TEST_F(MiddlewareBindingsTest, AnExistingNamespaceObjectIsKept) {
    // The fixture has already started an engine with the namespace in it. It is stopped so that a
    // callback can create the namespace object before the bindings do.
    stopEngine();
    // startEngine() is not used here, because it adds the binding callbacks itself and leaves no
    // place for the earlier one.
    JSBTypeRegistry::init();
    engine->addRegisterCallback([](se::Object* global) {
        se::RootedHandle earlier(se::Object::createPlainObject());
        earlier.get()->setProperty("ParticleSimulator", se::Value("earlier"));
        global->setProperty("middleware", se::Value(earlier.get(), false));
        return true;
    });
    // Added after the callback above, so that registration finds a "middleware" object on the
    // global and has to extend it.
    engine->addRegisterCallback(registerEditorSupportBindings);
    ASSERT_TRUE(engine->start());
    // Had the registration put a fresh object in its place, this property would be undefined.
    EXPECT_EQ(text("middleware.ParticleSimulator"), "earlier");
    EXPECT_EQ(text("typeof middleware.MiddlewareManager"), "function");
}

TEST_F(MiddlewareBindingsTest, GetInstanceGivesOneObjectOfTheSingletonThatOutlivesIt) {
    EXPECT_TRUE(truth("var first = middleware.MiddlewareManager.getInstance();"
                      "first === middleware.MiddlewareManager.getInstance()"));
    // The script call created the singleton. existingInstance() only looks, so it shows what the
    // binding did without making one itself.
    EXPECT_EQ(nativeOf<MiddlewareManager>("first"), MiddlewareManager::existingInstance());
    ASSERT_NE(MiddlewareManager::existingInstance(), nullptr);
    // Once the variable is cleared the script object may be collected, but it does not own the
    // singleton, which therefore has to survive. A manager made with new behaves the other way, as
    // the next test shows.
    run("first = undefined;");
    collectGarbage();
    MiddlewareManager* singleton = MiddlewareManager::existingInstance();
    ASSERT_NE(singleton, nullptr);
    // The live singleton is also the renderer's flow middleware; destroyInstance clears that
    // pointer again.
    EXPECT_EQ(renderer::getRenderFlowMiddleware(), singleton);
    EXPECT_EQ(nativeOf<MiddlewareManager>("middleware.MiddlewareManager.getInstance()"), singleton);
}

TEST_F(MiddlewareBindingsTest, ScriptMadeManagersAreSeparateCallCtorAndGoWithTheirObject) {
    // _ctor receives the arguments given to new: two are passed, so ctorArguments is 2.
    run("middleware.MiddlewareManager.prototype._ctor = function () { this.ctorArguments = arguments.length; };"
        "var made = new middleware.MiddlewareManager(1, 2);");
    EXPECT_EQ(number("made.ctorArguments"), 2);
    auto* made = nativeOf<MiddlewareManager>("made");
    ASSERT_NE(made, nullptr);
    // This native getInstance() call also creates the singleton that the last check expects to
    // find.
    EXPECT_NE(made, MiddlewareManager::getInstance());
    // An entry in this map marks a native that its script object owns and frees when it is
    // collected. The singleton has to stay alive without one.
    EXPECT_NE(se::ScriptOwnedNativePtrMap::find(made), se::ScriptOwnedNativePtrMap::end());
    run("made.update(0.5); made.render(0.5); made = undefined;");
    collectGarbage();
    // The manager is gone by now, so the pointer serves as a map key and must not be dereferenced.
    EXPECT_EQ(se::ScriptOwnedNativePtrMap::find(made), se::ScriptOwnedNativePtrMap::end());
    EXPECT_NE(MiddlewareManager::existingInstance(), nullptr);
}

// A driven object that records what the manager's passes gave it.
class RecordingMiddleware : public middleware::IMiddleware {
public:
    // Every call is appended, so comparing the whole vector checks the number of calls as well as
    // the value passed.
    void update(float deltaTime) override { updates.push_back(deltaTime); }
    void render(float deltaTime) override { renders.push_back(deltaTime); }
    uint32_t getVisitOrder() override { return 0; }
    std::vector<float> updates;
    std::vector<float> renders;
};

TEST_F(MiddlewareBindingsTest, UpdateAndRenderDriveTheManagersObjects) {
    RecordingMiddleware driven;
    // The manager is handed the address of a local object, so it must be removed again before the
    // test returns.
    MiddlewareManager::getInstance()->addMiddleware(&driven);
    run("var manager = middleware.MiddlewareManager.getInstance(); manager.update(0.25); manager.render(0.5);");
    // 0.25 and 0.5 are exact in binary, so the trip from script number to float loses nothing and
    // plain equality holds.
    EXPECT_EQ(driven.updates, std::vector<float>{0.25f});
    EXPECT_EQ(driven.renders, std::vector<float>{0.5f});

    run("manager.render('soon');");
    expectArgumentFailure("js_middleware_MiddlewareManager_render");
    // The failed conversion stops the call before it reaches the manager, so the count stays at
    // the one render from above.
    EXPECT_EQ(driven.renders.size(), 1u);
    log.clear();
    run("manager.update();");
    EXPECT_NE(log.errorText.find("wrong number of arguments: 0, was expecting 1"), std::string::npos) << log.errorText;
    EXPECT_EQ(driven.updates.size(), 1u);
    // The singleton lives until TearDown, after driven has gone out of scope; still registered, it
    // would leave the manager with a dangling pointer.
    MiddlewareManager::getInstance()->removeMiddleware(&driven);
}

TEST_F(MiddlewareBindingsTest, DestroyInstanceTakesNoArgumentsAndUnbindsTheOldObject) {
    run("var old = middleware.MiddlewareManager.getInstance();");
    MiddlewareManager* singleton = MiddlewareManager::existingInstance();
    // The argument count is checked before anything is destroyed: the call returns undefined and
    // the same singleton is still there afterwards.
    EXPECT_TRUE(run("middleware.MiddlewareManager.destroyInstance(1)").isUndefined());
    EXPECT_NE(log.errorText.find("wrong number of arguments: 1, was expecting 0"), std::string::npos) << log.errorText;
    EXPECT_NE(log.errorText.find("Failed to invoke js_middleware_MiddlewareManager_destroyInstance"),
              std::string::npos);
    EXPECT_EQ(MiddlewareManager::existingInstance(), singleton);

    log.clear();
    run("middleware.MiddlewareManager.destroyInstance();");
    EXPECT_EQ(MiddlewareManager::existingInstance(), nullptr);
    EXPECT_EQ(renderer::getRenderFlowMiddleware(), nullptr);
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
    // old still exists in script but its native is gone, so the call must be refused instead of
    // reaching the freed manager.
    run("old.render(0);");
    EXPECT_NE(log.errorText.find("js_middleware_MiddlewareManager_render : Invalid Native Object"), std::string::npos)
        << log.errorText;
    // A new singleton gets a new object.
    EXPECT_FALSE(truth("old === middleware.MiddlewareManager.getInstance()"));
    // The getInstance() call in the script above made this one, since destroyInstance() had left
    // none.
    EXPECT_NE(MiddlewareManager::existingInstance(), nullptr);
}

TEST_F(MiddlewareBindingsTest, GenerateModuleIdCountsOneByteRound) {
    // The counter is shared by the whole process, so its start is read and not assumed. With
    // before = 10 the script gets 11 to 255 and then 0 to 10: i = 0 gives 11, and i = 255 gives
    // (10 + 1 + 255) % 256 = 10.
    const uint32_t before = MiddlewareManager::generateModuleID();
    run("var ids = []; for (var i = 0; i < 256; ++i) ids.push(middleware.MiddlewareManager.generateModuleID());");
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(number("ids[" + std::to_string(i) + "]"), (before + 1 + i) % 256) << i;
    }
    // After 256 calls the counter is back where it began, so the next id is before + 1 again. The
    // cast wraps 255 + 1 to 0.
    EXPECT_EQ(MiddlewareManager::generateModuleID(), uint8_t(before + 1));
    // 256 consecutive ids take each byte value once, so 0 is found at a single position.
    EXPECT_EQ(number("ids.indexOf(0) === ids.lastIndexOf(0) ? 1 : 0"), 1);
}

TEST_F(MiddlewareBindingsTest, TextureAccessorsConvertAsInt32) {
    // true converts to 1 and -3 keeps its sign, so the accessors accept more than plain positive
    // numbers.
    run("var texture = new middleware.Texture2D();"
        "texture.setPixelsWide(512); texture.setPixelsHigh(true); texture.setRealTextureIndex(-3);");
    auto* texture = nativeOf<MiddlewareTexture>("texture");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getPixelsWide(), 512);
    EXPECT_EQ(texture->getPixelsHigh(), 1);
    EXPECT_EQ(texture->getRealTextureIndex(), -3);
    EXPECT_EQ(text("[texture.getPixelsWide(), texture.getPixelsHigh(), texture.getRealTextureIndex()].join()"),
              "512,1,-3");
    // Calling members from script takes no references; the one counted here belongs to the script
    // object.
    EXPECT_EQ(texture->referenceCount(), 1);
    run("texture.setPixelsWide('wide');");
    expectArgumentFailure("js_middleware_Texture2D_setPixelsWide");
    EXPECT_EQ(texture->getPixelsWide(), 512);
}

TEST_F(MiddlewareBindingsTest, TextureConstructorCallsCtorAndItsObjectOwnsTheOneReference) {
    run("middleware.Texture2D.prototype._ctor = function (a) { this.made = a; };"
        "var texture = new middleware.Texture2D('first');");
    EXPECT_EQ(text("texture.made"), "first");
    auto* texture = nativeOf<MiddlewareTexture>("texture");
    ASSERT_NE(texture, nullptr);
    // This second reference stands for a native holder. It keeps the texture readable after its
    // script object has been collected.
    texture->addReference();
    run("texture = undefined;");
    collectGarbage();
    // The count went from 2 to 1: the finalizer gave up the script object's reference and nothing
    // more.
    EXPECT_EQ(texture->referenceCount(), 1);
    texture->dropReference();
}

// The callback reads calls and texture as script globals when it runs, so it holds neither of them
// itself. Index 7 is set so that the first argument can be told apart from the four parameters.
const char* const kParamCallback =
    "var calls = [];"
    "var texture = new middleware.Texture2D();"
    "texture.setRealTextureIndex(7);"
    "texture.setTexParamCallback(function (index, minFilter, magFilter, wrapS, wrapT) {"
    "  calls.push([this === texture, index, minFilter, magFilter, wrapS, wrapT].join());"
    "});";

TEST_F(MiddlewareBindingsTest, ParamCallbackGetsTheNativeParametersWithTheTextureAsThis) {
    run(kParamCallback);
    auto* texture = nativeOf<MiddlewareTexture>("texture");
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(texture->hasTexParamCallback());
    texture->setTexParameters({9729, 9728, 33071, 10497});
    // "true" is the check of this, 7 is the real texture index, and the four parameters follow in
    // the order the native call gave them.
    EXPECT_EQ(text("calls.join(';')"), "true,7,9729,9728,33071,10497");
    // The callback survives a collection while the texture's object lives.
    collectGarbage();
    texture->setTexParameters({9728, 9728, 10497, 33071});
    EXPECT_EQ(number("calls.length"), 2);

    // A throwing callback is ignored and leaves no pending exception behind.
    run("texture.setTexParamCallback(function () { throw new Error('refused'); });");
    texture->setTexParameters({1, 2, 3, 4});
    EXPECT_EQ(number("1 + 1"), 2);

    // Two arguments fail and keep the callback; a non-function clears it.
    log.clear();
    run("texture.setTexParamCallback(function () {}, 1);");
    EXPECT_NE(log.errorText.find("wrong number of arguments: 2, was expecting 1"), std::string::npos)
        << log.errorText;
    EXPECT_NE(log.errorText.find("Failed to invoke js_middleware_Texture2D_setTexParamCallback"), std::string::npos);
    EXPECT_TRUE(texture->hasTexParamCallback());
    run("texture.setTexParamCallback(12);");
    EXPECT_FALSE(texture->hasTexParamCallback());
    texture->setTexParameters({1, 2, 3, 4});
    // Still the two entries from the recording callback: the throwing one had replaced it, and the
    // last call found no callback.
    EXPECT_EQ(number("calls.length"), 2);
}

TEST_F(MiddlewareBindingsTest, ParamCallbackOfACollectedOrEndedScriptObjectCallsNothing) {
    run(kParamCallback);
    auto* texture = nativeOf<MiddlewareTexture>("texture");
    ASSERT_NE(texture, nullptr);
    texture->addReference();  // a native holder, such as a sprite frame
    // Clearing texture leaves the native reference above as the only thing that keeps the texture
    // alive, so its script object and the callback hanging off it can be collected.
    run("var seen = calls; texture = undefined; calls = undefined;");
    collectGarbage();
    // The native side still has its callback although the script function is gone, so the next
    // call does enter it and must cope with a dead target.
    ASSERT_TRUE(texture->hasTexParamCallback());
    texture->setTexParameters({9729, 9728, 33071, 10497});
    EXPECT_EQ(number("seen.length"), 0);
    stopEngine();
    texture->setTexParameters({9729, 9728, 33071, 10497});
    // This is the last reference, so the texture and its stored callback are destroyed while no
    // engine is running.
    texture->dropReference();
    // TearDown then meets a running engine, as it does after the other tests.
    startEngine();
}

TEST_F(MiddlewareBindingsTest, SetTexParametersAlwaysFails) {
    run("var texture = new middleware.Texture2D(); var calls = 0;"
        "texture.setTexParamCallback(function () { ++calls; });");
    // Even an array with four plain numbers is refused, so no form of the argument gets through.
    const char* const arguments[] = {"{}", "[9729, 9728, 33071, 10497]", "1", "null"};
    for (const char* argument : arguments) {
        log.clear();
        EXPECT_TRUE(run(std::string("texture.setTexParameters(") + argument + ")").isUndefined()) << argument;
        expectArgumentFailure("js_middleware_Texture2D_setTexParameters");
    }
    log.clear();
    run("texture.setTexParameters();");
    EXPECT_NE(log.errorText.find("wrong number of arguments: 0, was expecting 1"), std::string::npos)
        << log.errorText;
    // The native setTexParameters would have run the callback, so zero calls show that it was
    // never reached.
    EXPECT_EQ(number("calls"), 0);
}

TEST_F(MiddlewareBindingsTest, NativeTextureGoesBothWaysThroughTheRendererTextureClass) {
    run("var texture = new middleware.Texture2D(); var gpu = new gfx.Texture2D();");
    auto* texture = nativeOf<MiddlewareTexture>("texture");
    auto* gpu = nativeOf<RendererTexture>("gpu");
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(gpu, nullptr);
    EXPECT_TRUE(run("texture.getNativeTexture()").isNull());
    // The count is taken as a baseline, so the checks below measure what the adapter adds and
    // gives back, whatever the script object holds.
    const int32_t held = gpu->referenceCount();

    run("texture.setNativeTexture(gpu);");
    EXPECT_EQ(texture->getNativeTexture(), gpu);
    EXPECT_EQ(gpu->referenceCount(), held + 1);
    // The renderer texture already has a script object, and the getter returns that same object
    // instead of wrapping the native again.
    EXPECT_TRUE(truth("texture.getNativeTexture() === gpu"));

    // Anything but a renderer texture, null or undefined is refused and changes nothing.
    for (const char* argument : {"{}", "new middleware.Texture2D()", "3", "'gpu'"}) {
        log.clear();
        // Of the refused values, the middleware texture matters most: it shares its class name
        // with the renderer texture but not its type.
        run(std::string("texture.setNativeTexture(") + argument + ");");
        expectArgumentFailure("js_middleware_Texture2D_setNativeTexture");
        EXPECT_EQ(texture->getNativeTexture(), gpu) << argument;
    }
    // null detaches the texture and gives back the adapter's reference, which brings the count
    // down to held. undefined does the same below.
    run("texture.setNativeTexture(null);");
    EXPECT_EQ(texture->getNativeTexture(), nullptr);
    EXPECT_EQ(gpu->referenceCount(), held);
    run("texture.setNativeTexture(gpu); texture.setNativeTexture(undefined);");
    EXPECT_EQ(texture->getNativeTexture(), nullptr);
}

TEST_F(MiddlewareBindingsTest, NativeTextureWithoutAnObjectGetsOneOfTheRendererClass) {
    run("var texture = new middleware.Texture2D();");
    auto* texture = nativeOf<MiddlewareTexture>("texture");
    auto* gpu = new RendererTexture();
    texture->setNativeTexture(gpu);
    gpu->dropReference();  // the adapter holds the only reference
    // No script object exists for this texture yet, so the getter has to make one, and it must be
    // of the gfx class.
    EXPECT_TRUE(truth("var handed = texture.getNativeTexture(); handed instanceof gfx.Texture2D"));
    EXPECT_EQ(nativeOf<RendererTexture>("handed"), gpu);
    // One reference is the adapter's and the other belongs to the script object just made.
    EXPECT_EQ(gpu->referenceCount(), 2);
    EXPECT_TRUE(truth("texture.getNativeTexture() === handed"));
}

TEST_F(MiddlewareBindingsTest, TypedArrayBuffersAreScriptArrays) {
    middleware::IOTypedArray buffer(TypedArrayType::Float32, 100, false);
    // The capacity is in bytes: 100 bytes hold 25 floats of 4 bytes, the length script sees below.
    ASSERT_EQ(buffer.getCapacity(), 100u);
    buffer.appendFloat32(1.5f);
    buffer.appendFloat32(-2.0f);
    se::Object* array = middlewareTypedArrayObject(buffer.getTypeArray());
    ASSERT_NE(array, nullptr);
    {
        // Native code that touches script objects outside a script call needs a handle scope for
        // the local handles it creates.
        se::ScopedHandleScope scope;
        engine->getGlobalObject()->setProperty("debugData", se::Value(array, false));
    }
    EXPECT_EQ(text("debugData instanceof Float32Array ? [debugData.length, debugData[0], debugData[1]].join() : ''"),
              "25,1.5,-2");
    // Growth swaps the array and keeps what was written.
    buffer.reserveSpace(4000, true);
    se::Object* grown = middlewareTypedArrayObject(buffer.getTypeArray());
    ASSERT_NE(grown, nullptr);
    // The old pointer is only compared here. The buffer has let go of that array, so it should not
    // be used through this pointer any more.
    EXPECT_NE(grown, array);
    {
        se::ScopedHandleScope scope;
        engine->getGlobalObject()->setProperty("debugData", se::Value(grown, false));
    }
    // 1024 floats are 4096 bytes, enough for the 4000 asked for, and both written values were
    // copied into the new array.
    EXPECT_EQ(text("[debugData.length, debugData[0], debugData[1]].join()"), "1024,1.5,-2");
    // With the script's name for it cleared, the buffer is the one left holding the array during
    // the collection.
    run("debugData = undefined;");
    collectGarbage();
    // The buffer's own hold keeps its array alive.
    EXPECT_EQ(*buffer.getTypeArray().element<float>(1), -2.0f);
}

TEST_F(MiddlewareBindingsTest, PoolEmptiesAtEveryCleanupAndReopensAtEveryStart) {
    // The pool object itself stays across restarts, so one pointer serves all rounds; what changes
    // is its contents and whether it is enabled.
    TypedArrayPool* pool = TypedArrayPool::getInstance();
    // A second round shows that the hooks work again after a restart and not just the first time.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(pool->isEnabled());
        { middleware::IOTypedArray pooled(TypedArrayType::Float32, 10, true); }
        // The buffer went out of scope in the line above and gave its array back. The 10 bytes
        // asked for were rounded up to the 1024 size class, so it waits in that bucket.
        EXPECT_EQ(pool->bucketSize(TypedArrayType::Float32, 1024), 1u);
        stopEngine();
        EXPECT_FALSE(pool->isEnabled());
        // Pooled arrays are script objects, so the pool must drop them while the engine is being
        // cleaned up; none may be left for the next run.
        EXPECT_EQ(pool->bucketSize(TypedArrayType::Float32, 1024), 0u);
        startEngine();
    }
    EXPECT_TRUE(pool->isEnabled());
    // A pooled array comes back as a script array of the size class.
    middleware::IOTypedArray pooled(TypedArrayType::Float32, 10, true);
    EXPECT_EQ(pooled.getCapacity(), 1024u);
    EXPECT_NE(middlewareTypedArrayObject(pooled.getTypeArray()), nullptr);
}

} // namespace
} // namespace kestrel::test
