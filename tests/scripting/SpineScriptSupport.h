#pragma once
// A started script engine with the coin skeleton's files and a page texture
// as script globals ("coinTexture", "coinAtlas", "coinJson", "coinSkel"), for
// the tests of the spine bindings. Subclasses add their register callbacks
// before the engine starts (registerCallbacks; registerWholeSpineModule adds
// the page texture and both spine binding sets).
#include <gtest/gtest.h>

#include <string>

#include "EngineFixture.h"
#include "middleware/MiddlewareTexture.h"
#include "scripting/kit/Conversions.h"
#include "scripting/kit/NativeObjectConversions.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "scripting/auto/SpineBindings.h"
#include "scripting/manual/SpineManualBindings.h"
#include "tests/support/ReadWholeFile.h"

namespace kestrel::test {

inline const std::string spineFixtures = std::string(KESTREL_SOURCE_DIR) + "/tests/spine-runtime/fixtures/";

// Registers a script class for the page texture that the rendering module
// installs in the program (register callback of the tests that hand pages to script).
bool registerPageTextureClass(se::Object* global);

class SpineScriptTest : public EngineTest {
protected:
    virtual void registerCallbacks() = 0;
    // The page texture class and both spine binding sets, as the program has them.
    void registerWholeSpineModule() {
        engine->addRegisterCallback(registerPageTextureClass);
        engine->addRegisterCallback(registerSpineBindings);
        engine->addRegisterCallback(registerSpineManualBindings);
    }

    void SetUp() override {
        texture = new kestrel::middleware::Texture2D();
        texture->setPixelsWide(1024);
        texture->setPixelsHigh(1024);
        texture->setRealTextureIndex(7);
        startEngine();
    }
    void TearDown() override {
        stopEngine();
        texture->dropReference();
    }
    // Cleans the engine up and starts it again, as a script restart does.
    void restartEngine() {
        stopEngine();
        startEngine();
    }

    // Spineboy's skeleton JSON and atlas as the globals "boyJson" and "boyAtlas".
    void setSpineboyGlobals() {
        global()->setProperty("boyJson", se::Value(readWholeFile(spineFixtures + "spineboy-pro.json")));
        global()->setProperty("boyAtlas", se::Value(readWholeFile(spineFixtures + "spineboy.atlas")));
    }

    se::ScopedHandleScope* scope = nullptr;
    kestrel::middleware::Texture2D* texture = nullptr;

private:
    void stopEngine() {
        delete scope;
        scope = nullptr;
        engine->cleanup();
    }
    void startEngine() {
        engine = se::ScriptEngine::getInstance();
        engine->addBeforeInitHook([] { JSBTypeRegistry::init(); });
        engine->addAfterCleanupHook([] { JSBTypeRegistry::destroy(); });
        registerCallbacks();
        ASSERT_TRUE(engine->start());
        scope = new se::ScopedHandleScope();
        se::Value value;
        ASSERT_TRUE(object_ptr_to_seval(texture, &value));
        global()->setProperty("coinTexture", value);
        global()->setProperty("coinAtlas", se::Value(readWholeFile(spineFixtures + "coin.atlas")));
        global()->setProperty("coinJson", se::Value(readWholeFile(spineFixtures + "coin-pro.json")));
        global()->setProperty("coinSkel", se::Value(spineFixtures + "coin-pro.skel"));
    }
};

} // namespace kestrel::test
