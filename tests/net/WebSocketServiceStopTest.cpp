// Stopping the WebSocket service while connections are being made: the
// service thread and every connection end before the stop returns, so a
// process that exits right after starts its exit handlers (which free the TLS
// library's state) with no thread of the service left; the next socket starts
// the service again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "tests/support/EngineLoop.h"
#include "tests/support/LocalPorts.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/NodePeer.h"
#include "net/WebSocket.h"

namespace kestrel::network {
namespace {

using test::SilentPeer;
using test::threadIds;
using test::threadsEnded;
using test::threadsStartedSince;

class CountingDelegate : public WebSocket::Delegate {
public:
    void handleOpen(WebSocket*) override { ++opened; }
    void handleMessage(WebSocket*, const WebSocket::Data& data) override {
        received.assign(data.bytes, static_cast<size_t>(data.length));
    }
    void handleClose(WebSocket*) override { ++closed; }
    void handleError(WebSocket*, WebSocket::ErrorCode) override { ++errors; }
    int opened = 0;
    int closed = 0;
    int errors = 0;
    std::string received;
};

// Each round is a process of its own, with a peer of its own: a connection
// reaching it shows that the service thread runs and the TLS library is set
// up (its exit handler registered). The next sockets keep the thread busy
// setting up their connections while the process stops the service and exits
// at once. The stop leaves no thread of the service behind, and the process
// exits cleanly, with nothing reported by the sanitizer as the exit handlers run.
TEST(WebSocketServiceStop, AProcessExitingRightAfterTheStopExitsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int round = 0; round < 12; ++round) {
        for (const char* scheme : {"ws", "wss"}) {
            SilentPeer peer;
            ASSERT_NE(peer.port, 0);
            EXPECT_EXIT(
                {
                    const std::set<std::string> before = threadIds();
                    CountingDelegate delegate;
                    auto* first = new WebSocket;
                    first->init(delegate, peer.url("ws"));
                    if (!peer.accepted()) std::exit(2);
                    const std::set<std::string> service = threadsStartedSince(before);
                    if (service.empty()) std::exit(3);
                    WebSocket* next[4];
                    for (WebSocket*& socket : next) {
                        socket = new WebSocket;
                        socket->init(delegate, peer.url(scheme));
                    }
                    WebSocket::stopService();
                    if (!threadsEnded(service)) std::exit(4);
                    first->dropReference();
                    for (WebSocket* socket : next) socket->dropReference();
                    std::exit(0);
                },
                // The exit can end the process before a report from the
                // service thread is done, so the report's first line counts.
                ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("AddressSanitizer")))
                << scheme << " round " << round << " (2: no connection reached the peer, 3: no service thread"
                << " ran, 4: a service thread was left after the stop)";
        }
    }
}

TEST(WebSocketServiceStop, EndsConnectionsBeingMadeAndStartsAgainForTheNextSocket) {
    SilentPeer peer;
    ASSERT_NE(peer.port, 0);
    test::NodePeer echo("ws/echo-server.js");
    ASSERT_NE(echo.getPort(), 0) << "the ws echo server did not start: run tools/setup.sh";
    test::testScheduler();

    for (int round = 0; round < 3; ++round) {
        CountingDelegate plain, secure, unused;
        auto* plainSocket = new WebSocket;
        auto* secureSocket = new WebSocket;
        auto* unusedSocket = new WebSocket;
        ASSERT_TRUE(plainSocket->init(plain, peer.url("ws")));
        ASSERT_TRUE(secureSocket->init(secure, peer.url("wss")));
        WebSocket::stopService();
        // Both connections have ended by the time the stop returns; each is
        // reported closed once, and a socket never started is left as it was.
        EXPECT_EQ(plainSocket->getReadyState(), WebSocket::State::CLOSED) << round;
        EXPECT_EQ(secureSocket->getReadyState(), WebSocket::State::CLOSED) << round;
        EXPECT_EQ(unusedSocket->getReadyState(), WebSocket::State::CONNECTING) << round;
        EXPECT_TRUE(test::runFramesUntil([&] { return plain.closed == 1 && secure.closed == 1; })) << round;
        test::runFramesFor(0.05);
        EXPECT_EQ(plain.closed + secure.closed, 2) << round;
        EXPECT_EQ(plain.opened + secure.opened, 0) << round;
        EXPECT_EQ(plain.errors + secure.errors, 0) << round << ": the program's own stop is no failure";

        // The next socket starts the service again and talks to a real server.
        CountingDelegate talking;
        auto* socket = new WebSocket;
        ASSERT_TRUE(socket->init(talking, "ws://127.0.0.1:" + std::to_string(echo.getPort()) + "/"));
        ASSERT_TRUE(test::runFramesUntil([&] { return talking.opened == 1; })) << round;
        socket->send("after the stop");
        ASSERT_TRUE(test::runFramesUntil([&] { return !talking.received.empty(); })) << round;
        EXPECT_EQ(talking.received, "after the stop");
        socket->requestClose(1000, "done");
        EXPECT_TRUE(test::runFramesUntil([&] { return talking.closed == 1; })) << round;

        for (WebSocket* each : {plainSocket, secureSocket, unusedSocket, socket}) each->dropReference();
    }
    WebSocket::stopService();
}

} // namespace
} // namespace kestrel::network
