// The Socket.IO client against real servers of both protocol generations
// (socket.io 0.9.19 and 1.7.4 from the npm registry, run by the machine's
// Node.js on 127.0.0.1 with heartbeats shortened to about a second).
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "net/SocketIO.h"
#include "tests/support/EngineLoop.h"
#include "tests/support/LocalPorts.h"
#include "tests/support/NodePeer.h"

namespace kestrel::network {
namespace {

using test::NodePeer;
using test::runFramesFor;
using test::runFramesUntil;

// Runs the Socket.IO client against live Node.js servers and judges it by two records: the
// callbacks a RecordingDelegate stores in order, and the lines the server prints. Tests of the
// fixture run once per protocol generation; SetUp starts a server, open() connects a client and
// keeps a reference to it, and TearDown disconnects the clients before the server goes. Waiting
// means running engine frames until the wanted callback has been counted. The two handshake tests
// at the end need no server: one connects to a closed port, the other feeds response bodies
// straight to the parser.
struct Heard {
    std::string what;  // event name, or "close" / "error" / "message"
    std::string data;
    SIOClient* client;
};

// Keeps the callbacks of a client in one list, so that a test can check their order across kinds
// as well as their number.
class RecordingDelegate : public SocketIO::SIODelegate {
public:
    void handleMessage(SIOClient* client, const std::string& data) override { heard.push_back({"message", data, client}); }
    void handleClose(SIOClient* client) override { heard.push_back({"close", "", client}); }
    void handleError(SIOClient* client, const std::string& data) override { heard.push_back({"error", data, client}); }
    // The "event:" prefix keeps script events apart from the plain callbacks. An event named
    // "error" is stored as "event:error", while handleError is stored as "error"; several tests
    // rely on one coming without the other.
    void dispatchScriptEvent(SIOClient* client, const std::string& name, const std::string& data) override {
        heard.push_back({"event:" + name, data, client});
    }

    size_t count(const std::string& what) const {
        size_t n = 0;
        for (const Heard& h : heard) n += h.what == what;
        return n;
    }
    // Searches from the newest entry back and gives null when nothing matches. The pointer goes
    // into heard, so it holds only until the next callback is stored; read it before running more
    // frames.
    const Heard* last(const std::string& what) const {
        for (auto it = heard.rbegin(); it != heard.rend(); ++it) {
            if (it->what == what) return &*it;
        }
        return nullptr;
    }
    // n is the total since the delegate was made, not the number of new ones: an echo recorded
    // earlier already satisfies waitFor("event:echo"). To wait for a second echo, pass 2.
    bool waitFor(const std::string& what, size_t n = 1, double seconds = 10.0) {
        return runFramesUntil([&] { return count(what) >= n; }, seconds);
    }

    std::vector<Heard> heard;
};

// One row of test parameters: which server to start and what the client should find out about it.
struct ServerVersion {
    const char* folder;
    SocketIOPacket::Version version;
    // The start of the line this server prints for a heartbeat; the two generations word it
    // differently.
    const char* heartbeatLine;
    // The interval in whole seconds that the client should report after the handshake. The
    // heartbeat test also works out its expected count from it.
    int heartbeat;
};

// googletest finds this through the namespace of ServerVersion when it prints a parameter. Without
// it a failure would show the struct's raw bytes.
void PrintTo(const ServerVersion& server, std::ostream* out) { *out << server.folder; }

// Forms the last part of the test names. googletest takes only letters, digits and underscores
// there, so the folder names with their dashes and dots would not do.
std::string versionName(const ::testing::TestParamInfo<ServerVersion>& info) {
    return info.param.version == SocketIOPacket::Version::V0_9 ? "Version09" : "Version1x";
}

class SocketIOTest : public ::testing::TestWithParam<ServerVersion> {
protected:
    // A server per test means that the lines read by waitForLine come from this test's own
    // clients.
    void SetUp() override {
        server = std::make_unique<NodePeer>(std::string(GetParam().folder) + "/server.js",
                                            std::vector<std::string>{"--quick"});
        // A fatal failure in SetUp keeps the test body from running, but TearDown still runs.
        ASSERT_NE(server->getPort(), 0) << "the Socket.IO server did not start: run tools/setup.sh";
    }
    // The order matters: disconnect first, run frames until the connection is gone, and only then
    // let go of the references. The delegates and the server are members, so they are still there
    // for callbacks that come meanwhile.
    void TearDown() override {
        // Whatever a test left open ends before its server goes.
        for (SIOClient* client : held) {
            // Clients that a test has already disconnected are in the list too and are
            // disconnected a second time here.
            client->disconnect();
        }
        // Waits at most 3 seconds, and the result is not checked: a connection that lingers does
        // not fail the test here.
        runFramesUntil([&] { return SocketIO::getInstance()->getSocket(authority()) == nullptr; }, 3.0);
        for (SIOClient* client : held) client->dropReference();
        runFramesFor(0.05);
    }

    // The host and port, which is also the key under which getSocket() finds the connection that
    // endpoints share.
    std::string authority() const { return "127.0.0.1:" + std::to_string(server->getPort()); }
    std::string url(const std::string& path = "") const { return "http://" + authority() + path; }

    // Takes a reference of the test's own, so the pointer can still be used after the client has
    // closed. TearDown gives it back through held, so a test must not drop it itself.
    SIOClient* open(RecordingDelegate& delegate, const std::string& path = "") {
        SIOClient* client = SocketIO::connect(url(path), delegate);
        client->addReference();
        held.push_back(client);
        return client;
    }

    // Outlives every client of the test, which may call it until TearDown.
    RecordingDelegate& makeDelegate() { return delegates.emplace_back(); }

    std::unique_ptr<NodePeer> server;
    std::vector<SIOClient*> held;
    // A deque, because emplace_back leaves the existing elements where they are. Clients keep
    // calling the delegates they were given, and a growing vector would move those.
    std::deque<RecordingDelegate> delegates;
};

// Goes through the whole life of a root endpoint: handshake, events both ways, empty payloads and
// plain messages. The client's view and the server's printed line are compared at several steps.
TEST_P(SocketIOTest, HandshakesAndEchoesEventsOnTheRootEndpoint) {
    RecordingDelegate& delegate = makeDelegate();
    SIOClient* client = open(delegate);
    // A URL without a path means the root endpoint.
    EXPECT_EQ(client->getPath(), "/");
    ASSERT_TRUE(delegate.waitFor("event:connect"));
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(server->waitForLine("connect "), "connect /");

    SIOClientImpl* connection = SocketIO::getInstance()->getSocket(authority());
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->getVersion(), GetParam().version);
    EXPECT_EQ(connection->getHeartbeat(), GetParam().heartbeat);
    EXPECT_FALSE(connection->getSessionId().empty());

    // Static, so the list outlives the test body: the client keeps its listener until TearDown. It
    // is cleared because the test runs once for each server in the same process and would
    // otherwise find the earlier run's entry.
    static std::vector<std::string> heardByListener;
    heardByListener.clear();
    client->on("echo", [](SIOClient*, const std::string& data) { heardByListener.push_back(data); });
    // The payload looks like JSON but travels as one string argument. The server therefore prints
    // an array holding a string with escaped quotes, and the echo comes back as the JSON text of
    // that string, outer quotes included.
    client->emit("echo", R"({"a":[1,"two"]})");
    ASSERT_TRUE(delegate.waitFor("event:echo"));
    EXPECT_EQ(server->waitForLine("event "), R"(event / echo ["{\"a\":[1,\"two\"]}"])");
    EXPECT_EQ(delegate.last("event:echo")->data, R"("{\"a\":[1,\"two\"]}")");
    // The listener and the delegate both hear the event, with the same data.
    EXPECT_EQ(heardByListener, std::vector<std::string>{R"("{\"a\":[1,\"two\"]}")"});

    client->emit("greet", "");
    ASSERT_TRUE(delegate.waitFor("event:news"));
    EXPECT_EQ(delegate.last("event:news")->data, R"("hi")");
    client->emit("nothing", "");
    ASSERT_TRUE(delegate.waitFor("event:empty"));
    EXPECT_EQ(delegate.last("event:empty")->data, "");

    // send() reaches the server as an event named "message". The answer is heard twice by the
    // delegate: once as the script event and once through handleMessage.
    client->send("plain words");
    ASSERT_TRUE(delegate.waitFor("event:message"));
    EXPECT_EQ(server->waitForLine("event "), R"(event / message ["plain words"])");
    // 0.9 answers with a message packet; 1.x with an event named "message".
    const std::string expected =
        GetParam().version == SocketIOPacket::Version::V0_9 ? "plain words" : R"("plain words")";
    EXPECT_EQ(delegate.last("event:message")->data, expected);
    EXPECT_EQ(delegate.last("message")->data, expected);
    EXPECT_EQ(delegate.count("error"), 0u);
    EXPECT_EQ(delegate.count("close"), 0u);
}

TEST_P(SocketIOTest, AHundredEmitsInFlightAllComeBackInOrder) {
    // A hundred emits kept unanswered, each echo answered with a new emit,
    // as a game streaming its state does: every echo arrives, once and in order.
    // The server keeps its usual heartbeat, so a slow run is not cut off by
    // the quick one.
    server = std::make_unique<NodePeer>(std::string(GetParam().folder) + "/server.js");
    // The peer from SetUp has been replaced before any client opens, so authority() and url() name
    // the new one from here on.
    ASSERT_NE(server->getPort(), 0);
    RecordingDelegate& delegate = makeDelegate();
    SIOClient* client = open(delegate);
    ASSERT_TRUE(delegate.waitFor("event:connect"));
    constexpr size_t total = 3000;
    constexpr size_t inFlight = 100;
    size_t sent = 0;
    // Sends one new emit per echo until 3000 have gone out: 100 from the loop below and 2900 from
    // here. The last 100 echoes find sent == total and send nothing.
    client->on("echo", [&](SIOClient* from, const std::string&) {
        if (sent < total) from->emit("echo", "n" + std::to_string(sent++) + " \u00e9\U0001F600");
    });
    while (sent < inFlight) client->emit("echo", "n" + std::to_string(sent++) + " \u00e9\U0001F600");
    // On a time-out the message tells how far the exchange got, which separates a slow run from
    // one that stopped.
    ASSERT_TRUE(delegate.waitFor("event:echo", total, 60.0)) << delegate.count("event:echo") << " of " << total;
    std::vector<std::string> echoes;
    for (const Heard& heard : delegate.heard) {
        if (heard.what == "event:echo") echoes.push_back(heard.data);
    }
    ASSERT_EQ(echoes.size(), total);
    // Emit i carries "n" and its number, so comparing by position shows a lost, repeated or
    // swapped echo. The accented letter and the emoji take two and four bytes in UTF-8 and must
    // survive both directions.
    for (size_t i = 0; i < total; ++i) EXPECT_EQ(echoes[i], "\"n" + std::to_string(i) + " \u00e9\U0001F600\"") << i;
    EXPECT_EQ(delegate.count("error"), 0u);
    EXPECT_EQ(delegate.count("close"), 0u);
    // The listener refers to this body's local variables, while the client lives on until TearDown
    // runs more frames. It has to be replaced before those variables go.
    client->on("echo", nullptr);
}

TEST_P(SocketIOTest, EndpointsShareTheConnectionOfTheirAuthority) {
    RecordingDelegate& rootHeard = makeDelegate();
    RecordingDelegate& chatHeard = makeDelegate();
    SIOClient* root = open(rootHeard);
    ASSERT_TRUE(rootHeard.waitFor("event:connect"));
    // The address is kept to show later that it is still the same connection, not a new one to the
    // same server.
    SIOClientImpl* connection = SocketIO::getInstance()->getSocket(authority());
    SIOClient* chat = open(chatHeard, "/chat");
    EXPECT_EQ(SocketIO::getInstance()->getSocket(authority()), connection);
    EXPECT_EQ(chat->getPath(), "/chat");
    ASSERT_TRUE(chatHeard.waitFor("event:connect"));
    EXPECT_EQ(server->waitForLine("connect /chat"), "connect /chat");

    chat->emit("echo", "to chat");
    ASSERT_TRUE(chatHeard.waitFor("event:echo"));
    EXPECT_EQ(server->waitForLine("event "), R"(event /chat echo ["to chat"])");
    EXPECT_EQ(chatHeard.last("event:echo")->data, R"("to chat")");
    EXPECT_EQ(rootHeard.count("event:echo"), 0u);

    // One endpoint leaves; the other goes on over the same connection.
    chat->disconnect();
    // No frame runs between disconnect() and this check, so the endpoint hears its close from
    // within the call.
    EXPECT_EQ(chatHeard.count("close"), 1u);
    EXPECT_EQ(server->waitForLine("disconnect "), "disconnect /chat");
    root->emit("echo", "still here");
    ASSERT_TRUE(rootHeard.waitFor("event:echo"));
    EXPECT_EQ(SocketIO::getInstance()->getSocket(authority()), connection);
    // An endpoint that has left may still be called: its emit is answered by an error event on its
    // own delegate, although the shared connection is up.
    chat->emit("echo", "gone");
    EXPECT_EQ(chatHeard.last("event:error")->data, SIOClient::notConnectedError);

    // With root the last endpoint leaves, so the connection itself ends and getSocket() no longer
    // finds it. The chat endpoint was told of its close before and must not hear a second one.
    root->disconnect();
    ASSERT_TRUE(rootHeard.waitFor("close"));
    EXPECT_EQ(rootHeard.count("close"), 1u);
    EXPECT_EQ(chatHeard.count("close"), 1u);
    EXPECT_EQ(SocketIO::getInstance()->getSocket(authority()), nullptr);
}

// An endpoint can be opened without a client on the root. The payload "[1,2]" comes back quoted:
// it is a string to the server, not an array.
TEST_P(SocketIOTest, ChatEndpointAloneConnects) {
    RecordingDelegate& delegate = makeDelegate();
    SIOClient* chat = open(delegate, "/chat");
    ASSERT_TRUE(delegate.waitFor("event:connect"));
    EXPECT_EQ(server->waitForLine("connect /chat"), "connect /chat");
    chat->emit("echo", "[1,2]");
    ASSERT_TRUE(delegate.waitFor("event:echo"));
    EXPECT_EQ(delegate.last("event:echo")->data, R"("[1,2]")");
}

TEST_P(SocketIOTest, HeartbeatsKeepAQuietConnectionOpen) {
    RecordingDelegate& delegate = makeDelegate();
    SIOClient* client = open(delegate);
    ASSERT_TRUE(delegate.waitFor("event:connect"));
    // Several of the server's timeouts pass without a word from either side.
    runFramesFor(6.0);
    EXPECT_EQ(delegate.count("close"), 0u) << "the server gave up on the connection";
    // The loop below takes the printed lines one by one until none arrives within a millisecond,
    // so it counts the heartbeats of the whole quiet time.
    int heartbeats = 0;
    while (!server->waitForLine(GetParam().heartbeatLine, std::chrono::milliseconds(1)).empty()) ++heartbeats;
    // One heartbeat every 0.9 of the server's interval, at least a second apart.
    const double interval = std::max(1.0, 0.9 * GetParam().heartbeat);
    // With an interval of 2 this is 6.0 / 1.8, cut to 3. With 1, the product 0.9 is raised to the
    // one-second minimum, which gives 6. One more or less is accepted, since the quiet time need
    // not begin on a beat.
    const int expected = static_cast<int>(6.0 / interval);
    EXPECT_GE(heartbeats, expected - 1);
    EXPECT_LE(heartbeats, expected + 1);
    client->emit("echo", "after the quiet");
    ASSERT_TRUE(delegate.waitFor("event:echo"));
}

// Here the server ends the session. Each of the two endpoints on it must hear exactly one close.
TEST_P(SocketIOTest, ServerClosingEndsEveryEndpointOnce) {
    RecordingDelegate& rootHeard = makeDelegate();
    RecordingDelegate& chatHeard = makeDelegate();
    SIOClient* root = open(rootHeard);
    ASSERT_TRUE(rootHeard.waitFor("event:connect"));
    open(chatHeard, "/chat");
    ASSERT_TRUE(chatHeard.waitFor("event:connect"));

    root->emit("close-me", "");
    ASSERT_TRUE(rootHeard.waitFor("close"));
    ASSERT_TRUE(chatHeard.waitFor("close"));
    // Further frames give a repeated close the chance to show up before the counts are checked.
    runFramesFor(0.2);
    EXPECT_EQ(rootHeard.count("close"), 1u);
    EXPECT_EQ(chatHeard.count("close"), 1u);
    EXPECT_FALSE(root->isConnected());
    EXPECT_EQ(SocketIO::getInstance()->getSocket(authority()), nullptr);
    root->emit("echo", "after the end");
    EXPECT_EQ(rootHeard.last("event:error")->data, SIOClient::notConnectedError);
}

// Both endpoints asked for in one go, before the handshake is answered: they
// share one session, so the server ending it reaches both.
TEST_P(SocketIOTest, EndpointsOpenedBeforeTheHandshakeShareItsSession) {
    RecordingDelegate& rootHeard = makeDelegate();
    RecordingDelegate& chatHeard = makeDelegate();
    SIOClient* root = open(rootHeard);
    // No frame has run since open(), yet the connection is already registered; that is how the
    // second endpoint finds it instead of starting a handshake of its own.
    SIOClientImpl* connection = SocketIO::getInstance()->getSocket(authority());
    ASSERT_NE(connection, nullptr);
    open(chatHeard, "/chat");
    EXPECT_EQ(SocketIO::getInstance()->getSocket(authority()), connection);
    ASSERT_TRUE(rootHeard.waitFor("event:connect"));
    ASSERT_TRUE(chatHeard.waitFor("event:connect"));
    EXPECT_EQ(server->waitForLine("connect /chat"), "connect /chat");

    root->emit("close-me", "");
    ASSERT_TRUE(rootHeard.waitFor("close"));
    ASSERT_TRUE(chatHeard.waitFor("close"));
    runFramesFor(0.2);
    EXPECT_EQ(rootHeard.count("close"), 1u);
    EXPECT_EQ(chatHeard.count("close"), 1u);
    EXPECT_EQ(SocketIO::getInstance()->getSocket(authority()), nullptr);
}

TEST_P(SocketIOTest, EmitBeforeTheConnectionIsUpIsAnErrorEventOnly) {
    RecordingDelegate& delegate = makeDelegate();
    SIOClient* client = open(delegate);
    client->emit("echo", "too early");
    client->send("too early");
    // Both calls report at once, before any frame runs. They arrive as "event:error"; the "error"
    // of handleError must stay at zero, and the connection then comes up as usual.
    ASSERT_EQ(delegate.count("event:error"), 2u);
    EXPECT_EQ(delegate.heard[0].data, SIOClient::notConnectedError);
    EXPECT_EQ(delegate.count("error"), 0u) << "an early emit must not end the client's session";
    ASSERT_TRUE(delegate.waitFor("event:connect"));
    client->emit("echo", "in time");
    ASSERT_TRUE(delegate.waitFor("event:echo"));
    EXPECT_EQ(delegate.last("event:echo")->data, R"("in time")");
}

// An event longer than the socket's message limit ends its connection (the
// transport's failure reaches every endpoint as its close), never the
// program: a connection to another server goes on, and so does the next one
// to this server.
TEST_P(SocketIOTest, AnEventOverTheMessageLimitEndsOnlyItsConnection) {
    // A second server has another port and so another authority, which gives the bystander a
    // connection of its own.
    NodePeer other(std::string(GetParam().folder) + "/server.js", {"--quick"});
    ASSERT_NE(other.getPort(), 0);
    RecordingDelegate& bystanderHeard = makeDelegate();
    SIOClient* bystander = SocketIO::connect("http://127.0.0.1:" + std::to_string(other.getPort()), bystanderHeard);
    bystander->addReference();
    // This client does not come from open(), so it is put in the list by hand for TearDown to
    // release.
    held.push_back(bystander);
    ASSERT_TRUE(bystanderHeard.waitFor("event:connect"));

    RecordingDelegate& delegate = makeDelegate();
    SIOClient* client = open(delegate);
    ASSERT_TRUE(delegate.waitFor("event:connect"));
    // The payload is the number of characters the server should send back, here 104857600; the
    // same event with "1000" further down brings 1000 of them.
    client->emit("huge", std::to_string(100 << 20));
    ASSERT_TRUE(delegate.waitFor("close", 1, 60.0));
    EXPECT_EQ(delegate.count("event:huge"), 0u);
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(server->waitForLine("disconnect ", std::chrono::seconds(30)), "disconnect /");

    bystander->emit("echo", "still here");
    ASSERT_TRUE(bystanderHeard.waitFor("event:echo"));
    EXPECT_EQ(bystanderHeard.count("close"), 0u);
    // A new delegate starts with an empty list, so the first client's connect event cannot satisfy
    // the wait below.
    RecordingDelegate& again = makeDelegate();
    SIOClient* next = open(again);
    ASSERT_TRUE(again.waitFor("event:connect"));
    next->emit("huge", "1000");
    ASSERT_TRUE(again.waitFor("event:huge"));
    EXPECT_EQ(again.last("event:huge")->data, "\"" + std::string(1000, 'x') + "\"");
    // The other server is a local of this body and ends before TearDown, so its client is
    // disconnected while it still runs.
    bystander->disconnect();
}

// Makes two instances of every TEST_P above, one per row.
INSTANTIATE_TEST_SUITE_P(Servers, SocketIOTest,
                         ::testing::Values(ServerVersion{"socketio-0.9", SocketIOPacket::Version::V0_9, "heartbeat", 2},
                                           ServerVersion{"socketio-1.x", SocketIOPacket::Version::V1_X, "ping", 1}),
                         versionName);

// With no server listening, the client must report the failure first and its end second, and
// nothing else.
TEST(SocketIOHandshakeTest, RefusedHandshakeIsAnErrorThenAClose) {
    const test::ClosedPort closed;
    ASSERT_NE(closed.port, 0);
    RecordingDelegate delegate;
    SIOClient* client = SocketIO::connect(closed.url("http") + "chat", delegate);
    // Keeps the client alive past its close. The count of 1 checked below shows that this is then
    // the only reference left.
    client->addReference();
    ASSERT_TRUE(delegate.waitFor("close"));
    ASSERT_EQ(delegate.heard.size(), 2u);
    EXPECT_EQ(delegate.heard[0].what, "error");
    EXPECT_FALSE(delegate.heard[0].data.empty());
    EXPECT_EQ(delegate.heard[1].what, "close");
    EXPECT_EQ(client->referenceCount(), 1);
    client->dropReference();
}

TEST(SocketIOHandshakeTest, ReadsBothFramingsAndRefusesTheRest) {
    // version is compared in every row; sid and heartbeat only in the valid ones, so their values
    // in a refused row are not checked.
    struct Case {
        std::string body;
        bool valid;
        SocketIOPacket::Version version;
        std::string sid;
        int heartbeat;
    };
    // The colon-separated bodies are the 0.9 form, the JSON ones the 1.x form. Intervals in JSON
    // are milliseconds and are cut to whole seconds: 25000 gives 25 and 1500 gives 1. A missing,
    // quoted or negative interval is refused, and so is a session id with characters such as "/"
    // or "&". JSON that breaks off is reported with the 0.9 version.
    const Case cases[] = {
        {"4d4f185e96a7b:15:10:websocket,xhr-polling", true, SocketIOPacket::Version::V0_9, "4d4f185e96a7b", 15},
        {"12345:60:60:websocket", true, SocketIOPacket::Version::V0_9, "12345", 60},
        {"12345", false, SocketIOPacket::Version::V0_9, "", 0},
        {"12345::60:websocket", false, SocketIOPacket::Version::V0_9, "12345", 0},
        {"12/../x:15:10:websocket", false, SocketIOPacket::Version::V0_9, "12/../x", 15},
        {"<html>oops: not here</html>", false, SocketIOPacket::Version::V0_9, "<html>oops", 0},
        {R"(97:0{"sid":"Xk2-a_Pq","upgrades":["websocket"],"pingInterval":25000,"pingTimeout":60000})", true,
         SocketIOPacket::Version::V1_X, "Xk2-a_Pq", 25},
        {R"(0{"pingInterval":1500, "sid":"abc"}2:40)", true, SocketIOPacket::Version::V1_X, "abc", 1},
        {R"(0{"sid":"abc","pingInterval":"25000"})", false, SocketIOPacket::Version::V1_X, "", 0},
        {R"(0{"sid":"a&b=c","pingInterval":25000})", false, SocketIOPacket::Version::V1_X, "a&b=c", 25},
        {R"(0{"sid":"abc",)", false, SocketIOPacket::Version::V0_9, "", 0},
        {R"(0{"sid":"abc","pingInterval":-5})", false, SocketIOPacket::Version::V1_X, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const SocketIOHandshake handshake = parseHandshake(c.body);
        EXPECT_EQ(handshake.valid, c.valid);
        EXPECT_EQ(handshake.version, c.version);
        if (c.valid) {
            EXPECT_EQ(handshake.sid, c.sid);
            EXPECT_EQ(handshake.heartbeatSeconds, c.heartbeat);
        }
    }
}

} // namespace
} // namespace kestrel::network
