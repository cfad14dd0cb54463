// Ends the script engine, V8 and the WebSocket service once, after every test
// of the process has run.
#include "tests/support/ScriptEngineEnvironment.h"

namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(new kestrel::test::ScriptEngineEnvironment);

} // namespace
