#pragma once
// A test environment that ends what the program ends when it closes, once,
// after every test of the process has run: the script engine and V8, then the
// WebSocket service the scripts' sockets ran on and the rest of the network.
// A thread left in a connection's TLS while the exit handlers free the TLS
// library's state would crash the process after its tests had passed. A test binary registers
// it from one of its own sources.
#include <gtest/gtest.h>

#include "net/NetworkEnd.h"
#include "net/WebSocket.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"

namespace kestrel::test {

class ScriptEngineEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        se::ScriptEngine::destroyInstance();
        network::WebSocket::stopService();
        network::endNetwork();
    }
};

} // namespace kestrel::test
