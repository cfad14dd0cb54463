#pragma once
// A started test engine with the generated "renderer" classes registered,
// and a runner that gives a script's result as text; the tests of the
// hand-written half register it on top.
#include <gtest/gtest.h>

#include <string>

#include "EngineFixture.h"
#include "scripting/auto/RendererBindings.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/kit/JSBTypeRegistry.h"

namespace kestrel::test {

class RendererScriptTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        JSBTypeRegistry::init();
        se::ScopedHandleScope scope;
        registerRendererBindings(global());
        log.clear();
    }
    void TearDown() override {
        EngineTest::TearDown();
        JSBTypeRegistry::destroy();
    }
    std::string run(const std::string& text) {
        se::ScopedHandleScope scope;
        se::Value value = eval(text);
        global()->setProperty("__last", value);
        return eval("String(__last)").toString();
    }
};

} // namespace kestrel::test
