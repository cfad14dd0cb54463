#pragma once
// A test environment that shuts the script engine and V8 down once, after
// every test of the process has run. A test binary registers it from one of
// its own sources.
#include <gtest/gtest.h>

#include "scripting/jswrapper/v8/ScriptEngine.h"

namespace kestrel::test {

class ScriptEngineEnvironment : public ::testing::Environment {
public:
    void TearDown() override { se::ScriptEngine::destroyInstance(); }
};

} // namespace kestrel::test
