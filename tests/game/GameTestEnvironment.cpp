// Ends the script engine, V8, the WebSocket service and the network once,
// after every test of the process.
#include "tests/support/ScriptEngineEnvironment.h"

namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(new kestrel::test::ScriptEngineEnvironment);

} // namespace
