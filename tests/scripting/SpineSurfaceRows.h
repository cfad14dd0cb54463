#pragma once
// Shared piece of the "spine" namespace tests: a started engine with the
// generated and hand-written spine bindings.
#include <string>

#include "EngineFixture.h"
#include "scripting/auto/SpineBindings.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "scripting/manual/SpineManualBindings.h"

namespace kestrel::test {

// A started engine with the type registry and the "spine" namespace.
class SpineEngineTest : public EngineTest {
protected:
    void SetUp() override {
        engine = se::ScriptEngine::getInstance();
        engine->addBeforeInitHook([] { JSBTypeRegistry::init(); });
        engine->addAfterCleanupHook([] { JSBTypeRegistry::destroy(); });
        engine->addRegisterCallback(registerSpineBindings);
        // As in the game: the manual half installs the runtime's extension,
        // whose free hook detaches script objects of freed natives.
        engine->addRegisterCallback(registerSpineManualBindings);
        ASSERT_TRUE(engine->start());
    }
};

} // namespace kestrel::test
