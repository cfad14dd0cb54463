#pragma once
// Shared pieces of the "spine" namespace tests: the started engine, and the
// surface check (a script expression naming an object and the member functions
// it must answer, turned into a script that lists those it lacks).
#include <string>

#include "EngineFixture.h"
#include "scripting/auto/SpineBindings.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "scripting/manual/SpineManualBindings.h"

namespace kestrel::test {

struct SurfaceRow {
    const char* expression;
    const char* members;
};

inline std::string missingMembersScript(const SurfaceRow& row) {
    return "(function(){ var o = " + std::string(row.expression) + "; return '" + row.members +
           "'.split(' ').filter(function(n){ return typeof o[n] !== 'function'; }).join(' '); })()";
}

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
