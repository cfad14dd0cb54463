// Ends the WebSocket service once, after every test of the process has run,
// as the program does when it closes: a service thread left setting up a
// connection's TLS while the exit handlers free the TLS library's state would
// crash the process after its tests had passed.
#include <gtest/gtest.h>

#include "net/WebSocket.h"

namespace {

class NetworkTestEnvironment : public ::testing::Environment {
public:
    void TearDown() override { kestrel::network::WebSocket::stopService(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new NetworkTestEnvironment);

} // namespace
