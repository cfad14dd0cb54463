// What the networking tests stand on: the closed port that refusal tests
// connect to must refuse, and no server that a parallel test starts (servers
// bind with SO_REUSEADDR) may take it while the test holds it; an answer that
// comes before a test's first frame must still reach the test.
#include <gtest/gtest.h>

#include <cerrno>

#include "net/HttpClient.h"
#include "tests/support/EngineLoop.h"
#include "tests/support/LocalPorts.h"

namespace kestrel::test {
namespace {

// The errno of binding a server's socket (SO_REUSEADDR set) to the port and
// listening on it; 0 when that worked.
int serverBindError(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = loopbackAddress(port);
    const int error =
        bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(fd, 4) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

TEST(ClosedPortTest, RefusesConnectionsAndNoServerCanTakeItWhileHeld) {
    int port = 0;
    {
        const ClosedPort closed;
        ASSERT_GT(closed.port, 0);
        port = closed.port;
        EXPECT_FALSE(acceptsConnections(port));
        EXPECT_EQ(serverBindError(port), EADDRINUSE);
        EXPECT_FALSE(acceptsConnections(port));
    }
    // Once let go, the port is an ordinary free one again.
    EXPECT_EQ(serverBindError(port), 0);
}

// Run as the first test of its process (as CTest runs every test): the
// refusal is answered, and its delivery waits in the engine's queue, before
// any frame has run (and before anything in this test made the scheduler).
TEST(EngineLoopTest, AnAnswerThatComesBeforeTheFirstFrameIsDelivered) {
    const ClosedPort closed;
    ASSERT_GT(closed.port, 0);
    bool answered = false;
    auto* request = new network::HttpRequest();
    request->setMethod(network::HttpRequest::Method::GET);
    request->setUrl(closed.url("http"));
    request->setCallback([&](network::HttpClient*, network::HttpResponse*) { answered = true; });
    network::HttpClient::getInstance()->runRequestNow(request);
    request->dropReference();
    ASSERT_TRUE(waitWithoutFrames([] {
        const std::shared_ptr<Scheduler> scheduler = engineScheduler();
        return scheduler && scheduler->postedFunctionCount() > 0;
    })) << "the answer was not held for the first frame";
    EXPECT_FALSE(answered);
    EXPECT_TRUE(runFramesUntil([&] { return answered; }));
}

} // namespace
} // namespace kestrel::test
