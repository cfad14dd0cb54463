// Shuts the script engine and V8 down once, after every test of the process.
#include "tests/support/ScriptEngineEnvironment.h"

namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(new kestrel::test::ScriptEngineEnvironment);

} // namespace
