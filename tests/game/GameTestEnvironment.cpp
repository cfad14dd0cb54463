// Shuts the script engine and V8 down once, after every test of the process.
#include <gtest/gtest.h>

#include "scripting/jswrapper/v8/ScriptEngine.h"

namespace {

class ScriptEngineEnvironment : public ::testing::Environment {
public:
    void TearDown() override { se::ScriptEngine::destroyInstance(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ScriptEngineEnvironment);

} // namespace
