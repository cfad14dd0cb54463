// The constructors written by hand (gfx.VertexFormatNative, jsb.Manifest,
// jsb.AssetsManager, jsb.EventAssetsManager, jsb.Downloader, WebSocket)
// called on an object that script made from the class's prototype: their
// argument conversions may run script that constructs into the same object
// first. That inner call binds it; the outer one then finds it bound and is
// refused as "Native object already exists", so one native is bound to the
// object and no second one replaces it.
#include <gtest/gtest.h>

#include <string>

#include "EngineFixture.h"
#include "scripting/auto/ExtensionBindings.h"
#include "scripting/auto/GfxBindings.h"
#include "scripting/auto/NetworkBindings.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "scripting/manual/GfxManualBindings.h"
#include "scripting/manual/NetworkManualBindings.h"
#include "scripting/manual/WebSocketBindings.h"

namespace kestrel::test {
namespace {

bool registerHandWrittenClasses(se::Object* global) {
    registerGfxBindings(global);
    registerGfxManualBindings(global);
    registerExtensionBindings(global);
    registerNetworkBindings(global);
    registerNetworkManualBindings(global);
    return registerWebSocketBindings(global);
}

class HandWrittenConstructorsTest : public EngineTest {
protected:
    void SetUp() override {
        JSBTypeRegistry::init();
        engine = se::ScriptEngine::getInstance();
        engine->addRegisterCallback(registerHandWrittenClasses);
        ASSERT_TRUE(engine->start());
        log.clear();
    }
    void TearDown() override {
        engine->cleanup();
        JSBTypeRegistry::destroy();
    }
    se::Value run(const std::string& text) {
        se::ScopedHandleScope scope;
        return eval(text);
    }
};

struct ConstructorCase {
    const char* binding;
    const char* constructor;  // the class, as script reaches it
    // The arguments of the outer call; `inner()` constructs into `target`
    // with `innerArguments` and gives back `value`.
    const char* outerArguments;
    const char* innerArguments;
};

const ConstructorCase kConstructors[] = {
    {"js_gfx_VertexFormat_constructor", "gfx.VertexFormatNative",
     "[{ get name() { return inner('a_position'); }, type: 5126, num: 2 }]",
     "[{ name: 'a_uv', type: 5126, num: 2 }]"},
    {"js_extension_Manifest_constructor", "jsb.Manifest", "Object.assign(function () {}, { toString: function () {"
     " return inner('{}'); } }), 'root/'", "'{}', 'inner/'"},
    {"js_extension_AssetsManagerEx_constructor", "jsb.AssetsManager",
     "[{ toString: function () { return inner('outer.manifest'); } }], 'outer/'", "'inner.manifest', 'inner/'"},
    {"js_extension_EventAssetsManagerEx_constructor", "jsb.EventAssetsManager",
     "Object.assign([], { [Symbol.toPrimitive]: function () { return inner('outer'); } }), null, 1", "'inner', null, 2"},
    {"js_network_Downloader_constructor", "jsb.Downloader",
     "{ get countOfMaxProcessingTasks() { return inner(4); }, timeoutInSeconds: 5, tempFileNameSuffix: '.tmp' }",
     "{ countOfMaxProcessingTasks: 2, timeoutInSeconds: 3, tempFileNameSuffix: '.part' }"},
    {"WebSocket_constructor", "WebSocket",
     "Object.assign(function () {}, { toString: function () { return inner('ws://127.0.0.1:9/outer'); } })",
     "'ws://127.0.0.1:9/inner'"},
};

TEST_F(HandWrittenConstructorsTest, AnObjectBoundByAConversionIsNotBoundAgain) {
    for (const ConstructorCase& each : kConstructors) {
        SCOPED_TRACE(each.constructor);
        const std::string cls = each.constructor;
        run("var target = Object.create(" + cls + ".prototype); var innerCalls = 0;"
            "function inner(value) { if (innerCalls++ === 0) " + cls + ".call(target, " + each.innerArguments +
            "); return value; }");
        log.clear();
        const size_t boundBefore = se::NativePtrToSeObjectMap::size();
        run(cls + ".call(target, " + each.outerArguments + ");");
        EXPECT_NE(log.errorText.find(std::string(each.binding) + " : Native object already exists"), std::string::npos)
            << log.errorText;
        EXPECT_EQ(run("innerCalls").toInt32(), 1);
        // The inner call's native is the one bound: one more binding, not two.
        EXPECT_EQ(se::NativePtrToSeObjectMap::size(), boundBefore + 1);
        run("target = null;");
    }
    // Conversions that construct nothing leave the call alone.
    log.clear();
    EXPECT_TRUE(run("var plain = Object.create(jsb.Manifest.prototype);"
                    "jsb.Manifest.call(plain, [{ toString: function () { return '{}'; } }], 'root/');"
                    "typeof plain.getVersion() === 'string'")
                    .toBoolean());
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

} // namespace
} // namespace kestrel::test
