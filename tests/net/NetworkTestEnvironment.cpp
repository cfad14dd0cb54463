// Ends the WebSocket service and then the rest of the network once, after
// every test of the process has run, as the program does when it closes: a
// thread left in a TLS handshake while the exit handlers free the TLS
// library's state would crash the process after its tests had passed.
#include <gtest/gtest.h>

#include "net/NetworkEnd.h"
#include "net/WebSocket.h"

namespace {

class NetworkTestEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        kestrel::network::WebSocket::stopService();
        kestrel::network::endNetwork();
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new NetworkTestEnvironment);

} // namespace
