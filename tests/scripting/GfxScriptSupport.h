#pragma once
// The "gfx" namespace registered in a test engine, both halves, with a GL
// context current when the machine has a display.
#include <gtest/gtest.h>

#include <string>

#include "EngineFixture.h"
#include "WebGLTestWindow.h"
#include "core/Ref.h"
#include "render/GLStateCache.h"
#include "render/gfx/DeviceGraphics.h"
#include "scripting/auto/GfxBindings.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "scripting/manual/GfxManualBindings.h"
#include "tests/support/TestNeeds.h"

namespace kestrel::test {

class GfxScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        glAvailable = webglTestWindowError().empty();
        if (glAvailable) glCacheInvalidate();
        JSBTypeRegistry::init();
        engine = se::ScriptEngine::getInstance();
        engine->addRegisterCallback(registerGfxBindings);
        engine->addRegisterCallback(registerGfxManualBindings);
        ASSERT_TRUE(engine->start());
        log.clear();
    }
    void TearDown() override {
        engine->cleanup();
        kestrel::renderer::DeviceGraphics::destroy();
        kestrel::drainCurrentReleasePool();
        JSBTypeRegistry::destroy();
    }

    // Whether a GL context could be made (GFX_NEEDS_GL ends a test without one).
    bool needsGL() const { return glAvailable; }

    se::Value run(const std::string& text) {
        se::ScopedHandleScope scope;
        se::Value result;
        EXPECT_TRUE(engine->evalString(text.c_str(), -1, &result)) << text;
        return result;
    }
    std::string text(const std::string& script) { return run(script).toString(); }
    double number(const std::string& script) { return run(script).toNumber(); }

    // The native bound to the object a script expression gives.
    template <typename T>
    T* nativeOf(const std::string& script) {
        se::ScopedHandleScope scope;
        se::Value value = run(script);
        return value.isObject() ? static_cast<T*>(value.toObject()->getPrivateData()) : nullptr;
    }

    CapturedScriptLog log;
    se::ScriptEngine* engine = nullptr;
    bool glAvailable = false;
};

// Ends the calling test when no GL context could be made: a failure under CI
// and tools/test.sh, a skip that says so elsewhere.
#define GFX_NEEDS_GL() TEST_NEEDS(needsGL(), "a GL context: " + webglTestWindowError())

} // namespace kestrel::test
