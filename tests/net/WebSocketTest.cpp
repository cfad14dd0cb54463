// The WebSocket client against a real server: the ws package's echo server,
// run by the machine's Node.js on 127.0.0.1 (plain, TLS and with compression).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EngineLoop.h"
#include "tests/support/LocalPorts.h"
#include "tests/support/NodePeer.h"
#include "tests/net/support/HostilePeer.h"
#include "tests/net/support/TestCertificates.h"
#include "net/WebSocket.h"

namespace kestrel::network {
namespace {

using namespace std::chrono_literals;
using test::runFramesFor;
using test::runFramesUntil;
using test::waitWithoutFrames;
using test::NodePeer;

// Checks the WebSocket client against peers in processes of their own, by comparing the events a
// RecordingDelegate stores in order with the lines the server prints. Delegate calls come while a
// test runs frames, or from inside close(); waiting without frames lets messages pile up on
// purpose. A suite shares one echo server, so tests take the "closed " line of their connection to
// keep it from being read as a later one's. The TLS and hostile-server fixtures build on the basic
// one and add a second peer, while the compression test starts its own server.
struct Event {
    enum Kind { OPEN, MESSAGE, ERROR, CLOSE };
    Event(Kind kind, std::string bytes = std::string(), bool binary = false)
        : kind(kind), bytes(std::move(bytes)), binary(binary) {}
    Kind kind;
    std::string bytes;
    bool binary;
    // True when the byte just past a text message's end was 0 as the delegate saw it. It stays
    // false for binary messages and for the other kinds of event.
    bool endsWithZero = false;
};

// Stores what the socket reports in the order it comes. Tests usually compare the whole sequence,
// so an extra event fails them as well as a missing one.
class RecordingDelegate : public WebSocket::Delegate {
public:
    void handleOpen(WebSocket*) override { events.emplace_back(Event::OPEN); }
    void handleMessage(WebSocket*, const WebSocket::Data& data) override {
        // Copies the bytes during the callback, by length and not up to a 0, so binary data with
        // zeros inside is kept whole.
        Event event(Event::MESSAGE, std::string(data.bytes, static_cast<size_t>(data.length)), data.isBinary);
        // The order of the conditions matters: the byte after the end is read only for text, so a
        // binary message is not read beyond its length.
        event.endsWithZero = !data.isBinary && data.bytes[data.length] == '\0';
        events.push_back(event);
    }
    void handleClose(WebSocket*) override { events.emplace_back(Event::CLOSE); }
    void handleError(WebSocket*, WebSocket::ErrorCode code) override {
        // Checked here once for the tests that use this delegate: any error with another code
        // fails the test in which it comes.
        EXPECT_EQ(code, WebSocket::ErrorCode::CONNECTION_FAILURE);
        events.emplace_back(Event::ERROR);
    }

    size_t count(Event::Kind kind) const {
        size_t n = 0;
        for (const Event& event : events) n += event.kind == kind;
        return n;
    }
    // The sequence without the contents, for comparing with a written-out list such as OPEN,
    // ERROR, CLOSE.
    std::vector<Event::Kind> kinds() const {
        std::vector<Event::Kind> list;
        for (const Event& event : events) list.push_back(event.kind);
        return list;
    }
    // Null when no message has come. The pointer goes into events and is good only until the next
    // event is stored.
    const Event* lastMessage() const {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->kind == Event::MESSAGE) return &*it;
        }
        return nullptr;
    }

    std::vector<Event> events;
};

// Holds the echo server for the suite and the helpers that open, talk to and close a socket.
class WebSocketTest : public ::testing::Test {
protected:
    // The peer starts once for the suite; each test checks it in its own
    // set-up, since a failure in the suite's set-up would only mark every
    // test skipped.
    static void SetUpTestSuite() { server = std::make_unique<NodePeer>("ws/echo-server.js"); }
    // Ends the server process with the suite. The fixtures derived from this one use the same
    // static pointer, so it must be free for the next suite to fill.
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so tests may use the port without
        // checking it again.
        ASSERT_NE(server->getPort(), 0) << "the ws echo server (tools/peers/ws) did not start: run tools/setup.sh";
    }

    // Static, because openSocket() uses it as a default argument, where no object is at hand.
    static std::string url(const std::string& path = "/") {
        return "ws://127.0.0.1:" + std::to_string(server->getPort()) + path;
    }

    // A socket with the delegate, open (or the test fails).
    std::unique_ptr<WebSocket, void (*)(WebSocket*)> openSocket(RecordingDelegate& delegate,
                                                                const std::string& address = url()) {
        // Sockets are reference counted, so the deleter drops the reference instead of deleting.
        // Callers declare their delegate before the socket; locals are destroyed in reverse, so
        // the socket goes first and cannot call a delegate that is gone.
        std::unique_ptr<WebSocket, void (*)(WebSocket*)> socket(new WebSocket, [](WebSocket* s) { s->dropReference(); });
        EXPECT_TRUE(socket->init(delegate, address));
        // Waits for any event, not for OPEN alone: a refused connection then fails at the next
        // check at once instead of using up the whole waiting time.
        EXPECT_TRUE(runFramesUntil([&] { return !delegate.events.empty(); }));
        // EXPECT and not ASSERT, since the fatal form can only be used in functions that return
        // void. After a failure the caller still gets the socket.
        EXPECT_EQ(delegate.kinds(), std::vector<Event::Kind>{Event::OPEN});
        EXPECT_EQ(socket->getReadyState(), WebSocket::State::OPEN);
        return socket;
    }

    // count is the total since the delegate was made, so callers add what has already arrived.
    bool waitForMessages(RecordingDelegate& delegate, size_t count) {
        return runFramesUntil([&] { return delegate.count(Event::MESSAGE) >= count; });
    }

    // The server's list of the data frames it received on this connection.
    std::string framesSeenByServer(WebSocket& socket, RecordingDelegate& delegate) {
        // Earlier echoes are counted first, so the wait ends with the answer to this request. The
        // answer is a JSON list that leaves out the request itself, which lets tests compare it
        // with just the frames they sent.
        const size_t before = delegate.count(Event::MESSAGE);
        socket.send("frames");
        EXPECT_TRUE(waitForMessages(delegate, before + 1));
        return delegate.lastMessage()->bytes;
    }

    // The server prints the code and reason given here. Waiting for the client's event does not
    // take that line; a test that wants it, or wants it out of the way, reads it afterwards.
    void closeAndWait(WebSocket& socket, RecordingDelegate& delegate) {
        socket.requestClose(1000, "test over");
        EXPECT_TRUE(runFramesUntil([&] { return delegate.count(Event::CLOSE) == 1; }));
    }

    // Belongs to this class and is shared by its derived fixtures, each of which calls this
    // class's set-up and tear-down from its own.
    static std::unique_ptr<NodePeer> server;
};

std::unique_ptr<NodePeer> WebSocketTest::server;

TEST_F(WebSocketTest, EchoesTextAndBinaryMessages) {
    RecordingDelegate delegate;
    auto socket = openSocket(delegate);
    EXPECT_EQ(socket->getUrl(), url());
    EXPECT_EQ(socket->getProtocol(), "");
    EXPECT_EQ(socket->getExtensions(), "");

    socket->send("hello");
    // Begins with a 0 and ends with 255, so a length found by searching for a terminator or a
    // change of sign would show.
    const unsigned char binary[] = {0, 1, 2, 255};
    socket->send(binary, sizeof binary);
    // No data and no length is still a message: the server receives an empty binary one and echoes
    // it.
    socket->send(nullptr, 0);
    ASSERT_TRUE(waitForMessages(delegate, 3));

    // The first event is OPEN, so the three messages are at 1, 2 and 3.
    const Event& text = delegate.events[1];
    EXPECT_FALSE(text.binary);
    EXPECT_EQ(text.bytes, "hello");
    EXPECT_TRUE(text.endsWithZero);
    EXPECT_TRUE(delegate.events[2].binary);
    // The length is given because the text begins with a 0; without it the string would be empty.
    EXPECT_EQ(delegate.events[2].bytes, std::string("\0\1\2\xff", 4));
    EXPECT_TRUE(delegate.events[3].binary);
    EXPECT_EQ(delegate.events[3].bytes, "");

    closeAndWait(*socket, delegate);
    EXPECT_EQ(server->waitForLine("closed "), "closed 1000 test over");
    EXPECT_EQ(socket->getReadyState(), WebSocket::State::CLOSED);
    EXPECT_EQ(delegate.count(Event::ERROR), 0u);
}

// A message longer than 65536 bytes is cut into pieces of that size. The first piece carries the
// opcode of the type (1 text, 2 binary), the following ones opcode 0, and the last one has fin
// set.
TEST_F(WebSocketTest, LongMessagesGoOutInFragmentsOf65536Bytes) {
    struct Case {
        const char* name;
        size_t length;
        bool binary;
        // The server's list, compared as text. For 150000 bytes it is 65536 + 65536 + 18928.
        // Exactly 65536 bytes still fit in one frame, and one byte more makes a second frame of
        // length 1.
        const char* frames;
    };
    const Case cases[] = {
        {"150000 binary bytes", 150000, true,
         R"([{"opcode":2,"fin":false,"length":65536},{"opcode":0,"fin":false,"length":65536},)"
         R"({"opcode":0,"fin":true,"length":18928}])"},
        {"65536 text bytes", 65536, false, R"([{"opcode":1,"fin":true,"length":65536}])"},
        {"65537 text bytes", 65537, false,
         R"([{"opcode":1,"fin":false,"length":65536},{"opcode":0,"fin":true,"length":1}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDelegate delegate;
        // A new connection for each case, because the server's list covers all data frames of a
        // connection.
        auto socket = openSocket(delegate);
        std::string payload(c.length, '\0');
        // The binary pattern runs through all byte values; the text stays within a to z and so is
        // valid UTF-8.
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(c.binary ? i % 256 : 'a' + i % 26);
        if (c.binary) {
            socket->send(reinterpret_cast<const unsigned char*>(payload.data()), static_cast<uint32_t>(payload.size()));
        } else {
            socket->send(payload);
        }
        ASSERT_TRUE(waitForMessages(delegate, 1));
        EXPECT_EQ(delegate.lastMessage()->binary, c.binary);
        // Compared inside EXPECT_TRUE, so a failure prints this short message and not both
        // payloads in full.
        EXPECT_TRUE(delegate.lastMessage()->bytes == payload) << "the echo differs from what was sent";
        EXPECT_EQ(framesSeenByServer(*socket, delegate), c.frames);
        closeAndWait(*socket, delegate);
        // Takes the line off the server's output before the next case connects.
        server->waitForLine("closed ");
    }
}

// Messages queued together go out together, each its own frame or fragments,
// in the order they were sent, a long one among them included.
TEST_F(WebSocketTest, MessagesQueuedTogetherGoOutInOrderEachInItsOwnFrames) {
    RecordingDelegate delegate;
    auto socket = openSocket(delegate);
    // 300 texts with one long binary message put in before the text numbered 150, which makes 301
    // messages in all.
    const size_t count = 300;
    const size_t longAt = 150;
    std::string longMessage(70000, '\0');
    for (size_t i = 0; i < longMessage.size(); ++i) longMessage[i] = static_cast<char>(i % 253);
    // The expected list grows beside the sends. Each entry ends in a comma, and the last comma is
    // turned into the closing bracket after the loop.
    std::string frames = "[";
    for (size_t i = 0; i < count; ++i) {
        if (i == longAt) {
            socket->send(reinterpret_cast<const unsigned char*>(longMessage.data()),
                         static_cast<uint32_t>(longMessage.size()));
            // 70000 bytes go out as 65536 + 4464. Both pieces must stand next to each other in the
            // list, with no text frame between them.
            frames += R"({"opcode":2,"fin":false,"length":65536},{"opcode":0,"fin":true,"length":4464},)";
        }
        const std::string text = "message " + std::to_string(i);
        socket->send(text);
        frames += R"({"opcode":1,"fin":true,"length":)" + std::to_string(text.size()) + "},";
    }
    frames.back() = ']';
    ASSERT_TRUE(waitForMessages(delegate, count + 1));
    std::vector<const Event*> echoes;
    for (const Event& event : delegate.events) {
        if (event.kind == Event::MESSAGE) echoes.push_back(&event);
    }
    ASSERT_EQ(echoes.size(), count + 1);
    // The texts need a counter of their own, since it stands still at the long message:
    // echoes[149] is "message 149", echoes[150] is the long one and echoes[151] is "message 150".
    for (size_t i = 0, text = 0; i < echoes.size(); ++i) {
        SCOPED_TRACE(i);
        if (i == longAt) {
            EXPECT_TRUE(echoes[i]->binary);
            EXPECT_TRUE(echoes[i]->bytes == longMessage) << "the long echo differs from what was sent";
            continue;
        }
        EXPECT_FALSE(echoes[i]->binary);
        EXPECT_EQ(echoes[i]->bytes, "message " + std::to_string(text++));
        // Each text of a batch ends with its own 0, not with the next one's bytes.
        EXPECT_TRUE(echoes[i]->endsWithZero);
    }
    EXPECT_EQ(framesSeenByServer(*socket, delegate), frames);
    closeAndWait(*socket, delegate);
    server->waitForLine("closed ");
}

TEST_F(WebSocketTest, MessageReceivedInFragmentsIsDeliveredOnce) {
    RecordingDelegate delegate;
    auto socket = openSocket(delegate);
    // A command to the server: one binary message of 150000 bytes, sent in three fragments.
    socket->send("split 3 150000");
    ASSERT_TRUE(waitForMessages(delegate, 1));
    // Further frames, so that a fragment delivered as a message of its own would be counted.
    runFramesFor(0.1);
    ASSERT_EQ(delegate.count(Event::MESSAGE), 1u);
    const Event& message = *delegate.lastMessage();
    EXPECT_TRUE(message.binary);
    ASSERT_EQ(message.bytes.size(), 150000u);
    bool pattern = true;
    for (size_t i = 0; i < message.bytes.size() && pattern; ++i) {
        // Byte i must be i % 251; byte 50000, for example, is 51. A piece that ends up elsewhere
        // breaks the pattern unless it moved by a multiple of 251. The loop stops at the first
        // byte that differs.
        pattern = static_cast<unsigned char>(message.bytes[i]) == i % 251;
    }
    EXPECT_TRUE(pattern) << "the fragments were not joined in order";
    closeAndWait(*socket, delegate);
    server->waitForLine("closed ");
}

TEST_F(WebSocketTest, ServerCloseReportsItsCodeAndReason) {
    RecordingDelegate delegate;
    auto socket = openSocket(delegate);
    // A command that makes the server close with this code and reason. It is an orderly end, so
    // the events are OPEN and CLOSE without an ERROR.
    socket->send("close 4001 going away now");
    ASSERT_TRUE(runFramesUntil([&] { return delegate.count(Event::CLOSE) == 1; }));
    EXPECT_EQ(delegate.kinds(), (std::vector<Event::Kind>{Event::OPEN, Event::CLOSE}));
    EXPECT_EQ(socket->getCloseCode(), 4001);
    EXPECT_EQ(socket->getCloseReason(), "going away now");
    EXPECT_EQ(socket->getReadyState(), WebSocket::State::CLOSED);
    // A closed socket sends nothing and closes no more.
    socket->send("late");
    // The state is already CLOSED, so this must not bring a second CLOSE; the total of two events
    // below shows it.
    socket->requestClose();
    runFramesFor(0.05);
    EXPECT_EQ(delegate.events.size(), 2u);
    server->waitForLine("closed ");
}

// Code 1000 and the codes from 3000 to 4999 are open to a client. Any other is replaced by 1000,
// and the reason is still sent.
TEST_F(WebSocketTest, CloseSendsOnlyCodesAClientMaySend) {
    struct Case {
        int code;
        std::string reason;
        std::string seenByServer;
    };
    const std::string longReason(200, 'r');
    // 2999 and 5000 lie just outside the permitted range and 3000 on its lower edge. The reason of
    // 200 characters is cut to 123: a control frame holds at most 125 bytes, and the code takes
    // two of them.
    const Case cases[] = {
        {1005, "bye", "closed 1000 bye"},
        {4000, "x", "closed 4000 x"},
        {3000, "", "closed 3000 "},
        {1001, "away", "closed 1000 away"},
        {2999, "low", "closed 1000 low"},
        {5000, "high", "closed 1000 high"},
        {1000, longReason, "closed 1000 " + longReason.substr(0, 123)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        RecordingDelegate delegate;
        auto socket = openSocket(delegate);
        socket->requestClose(c.code, c.reason);
        // Closing at once; the service thread may already have ended it.
        EXPECT_NE(socket->getReadyState(), WebSocket::State::OPEN);
        EXPECT_NE(socket->getReadyState(), WebSocket::State::CONNECTING);
        ASSERT_TRUE(runFramesUntil([&] { return delegate.count(Event::CLOSE) == 1; }));
        // One line is taken per connection, so the lines stay in step with the cases.
        EXPECT_EQ(server->waitForLine("closed "), c.seenByServer);
    }
    // Without a code the close is a normal closure.
    RecordingDelegate delegate;
    auto socket = openSocket(delegate);
    socket->requestClose();
    // The first request decides: the server must see 1000 with no reason and not this code.
    socket->requestClose(4000, "second request changes nothing");
    ASSERT_TRUE(runFramesUntil([&] { return delegate.count(Event::CLOSE) == 1; }));
    EXPECT_EQ(server->waitForLine("closed "), "closed 1000 ");
}

// What is sent before the opening or after the request to close is dropped, not kept for later.
// The buffered amount stays at 0 both times, and the single echo at the end shows that neither
// text went out.
TEST_F(WebSocketTest, SendIsIgnoredUnlessOpen) {
    RecordingDelegate delegate;
    // Made by hand, because openSocket() returns only after the connection has opened.
    WebSocket* socket = new WebSocket;
    ASSERT_TRUE(socket->init(delegate, url()));
    EXPECT_EQ(socket->getReadyState(), WebSocket::State::CONNECTING);
    socket->send("too early");
    EXPECT_EQ(socket->getBufferedAmount(), 0u);
    ASSERT_TRUE(runFramesUntil([&] { return delegate.count(Event::OPEN) == 1; }));

    socket->send("ping");
    ASSERT_TRUE(waitForMessages(delegate, 1));
    EXPECT_EQ(delegate.lastMessage()->bytes, "ping");
    socket->requestClose();
    socket->send("too late");
    EXPECT_EQ(socket->getBufferedAmount(), 0u);
    ASSERT_TRUE(runFramesUntil([&] { return delegate.count(Event::CLOSE) == 1; }));
    EXPECT_EQ(delegate.count(Event::MESSAGE), 1u);
    socket->dropReference();
    server->waitForLine("closed ");
}

TEST_F(WebSocketTest, BufferedAmountCountsWhatIsNotWrittenYet) {
    RecordingDelegate delegate;
    auto socket = openSocket(delegate);
    // The server stops reading this connection, so once the kernel's buffers
    // are full whatever is sent stays queued here.
    socket->send("hold");
    ASSERT_TRUE(waitForMessages(delegate, 1));
    ASSERT_EQ(delegate.lastMessage()->bytes, "held");
    const std::string block(150000, 'b');
    // Ends the loop after 200 blocks, or 30000000 bytes, in case the amount never rises.
    const int mostBlocks = 200;
    int blocks = 0;
    uint32_t buffered = 0;
    // Stops once 600000 bytes, four blocks' worth, are waiting. Part of what was sent has gone
    // into the kernel's buffers, so the number of blocks needed differs from run to run.
    while (buffered < 4 * block.size() && blocks < mostBlocks) {
        socket->send(block);
        ++blocks;
        buffered = socket->getBufferedAmount();
    }
    EXPECT_LT(blocks, mostBlocks) << "what could not be written was not counted";
    // The amount can be at most the payload handed over.
    EXPECT_LE(buffered, uint32_t(blocks) * block.size());

    // The release has to come over another connection, since the server no longer reads the first
    // one.
    RecordingDelegate releaser;
    auto other = openSocket(releaser);
    other->send("release");
    ASSERT_TRUE(waitForMessages(releaser, 1));
    EXPECT_EQ(releaser.lastMessage()->bytes, "released");
    closeAndWait(*other, releaser);

    // The answer "held" and one echo for each block. Once they are all back nothing can be
    // waiting, so the buffered amount must be 0 again.
    ASSERT_TRUE(runFramesUntil([&] { return delegate.count(Event::MESSAGE) >= size_t(blocks) + 1; }, 30.0));
    EXPECT_EQ(socket->getBufferedAmount(), 0u);
    closeAndWait(*socket, delegate);
    server->waitForLine("closed ");
    // Two connections were closed, so two lines are taken.
    server->waitForLine("closed ");
}

TEST_F(WebSocketTest, RefusedConnectionReportsErrorThenClose) {
    // Holds the port for the whole test, so that no other server can take it before the socket
    // tries to connect.
    const test::ClosedPort closed;
    ASSERT_NE(closed.port, 0);
    RecordingDelegate delegate;
    WebSocket* socket = new WebSocket;
    ASSERT_TRUE(socket->init(delegate, closed.url("ws")));
    ASSERT_TRUE(runFramesUntil([&] { return delegate.count(Event::CLOSE) == 1; }));
    // A connection that never opened reports no OPEN, and its CLOSE still comes after the ERROR.
    EXPECT_EQ(delegate.kinds(), (std::vector<Event::Kind>{Event::ERROR, Event::CLOSE}));
    EXPECT_EQ(socket->getReadyState(), WebSocket::State::CLOSED);
    socket->requestClose();
    runFramesFor(0.02);
    EXPECT_EQ(delegate.events.size(), 2u);
    socket->dropReference();
}

TEST_F(WebSocketTest, UnusableUrlsAreRefusedOrFail) {
    RecordingDelegate delegate;
    WebSocket* empty = new WebSocket;
    // An empty address is refused by the return value. The same delegate is used below, where the
    // list holds only the second socket's events, so this one reported nothing.
    EXPECT_FALSE(empty->init(delegate, ""));
    empty->dropReference();

    WebSocket* bad = new WebSocket;
    // The port is above 65535, but init() still accepts the address; the failure comes later, as
    // events.
    ASSERT_TRUE(bad->init(delegate, "ws://127.0.0.1:99999/"));
    ASSERT_TRUE(runFramesUntil([&] { return delegate.count(Event::CLOSE) == 1; }));
    EXPECT_EQ(delegate.kinds(), (std::vector<Event::Kind>{Event::ERROR, Event::CLOSE}));
    bad->dropReference();
}

TEST_F(WebSocketTest, OffersTheProtocolNamesAndReportsTheChosenOne) {
    // The protocol is the one the server names in its answer, whichever of
    // the offered ones that is.
    struct Case {
        std::string path;
        std::string chosen;
    };
    // The query tells the server which name to pick. Without one it picks "chat"; asking for
    // "superchat", the second name offered, shows that the client does not simply report its
    // first.
    const Case cases[] = {
        {"/", "chat"},
        {"/?choose=superchat", "superchat"},
        {"/?choose=chat", "chat"},
    };
    const std::vector<std::string> protocols = {"chat", "superchat"};
    for (const Case& c : cases) {
        RecordingDelegate delegate;
        WebSocket* socket = new WebSocket;
        ASSERT_TRUE(socket->init(delegate, url(c.path), &protocols));
        ASSERT_TRUE(runFramesUntil([&] { return delegate.count(Event::OPEN) == 1; })) << c.path;
        EXPECT_EQ(socket->getProtocol(), c.chosen) << c.path;
        // The chosen protocol's connection carries messages as any other.
        socket->send(std::string("on ") + c.chosen);
        ASSERT_TRUE(waitForMessages(delegate, 1)) << c.path;
        EXPECT_EQ(delegate.lastMessage()->bytes, "on " + c.chosen);
        closeAndWait(*socket, delegate);
        socket->dropReference();
        server->waitForLine("closed ");
    }
}

TEST_F(WebSocketTest, IncomingMessageOverTheLimitClosesWithAnError) {
    // The limit is a static setting that counts for other sockets too, so it is put back below.
    WebSocket::setMaximumMessageLength(10000);
    RecordingDelegate delegate;
    auto socket = openSocket(delegate);
    socket->send("split 1 9000");
    ASSERT_TRUE(waitForMessages(delegate, 1));
    // 30000 bytes in three fragments are over the limit of 10000, while the 9000 bytes before were
    // under it and arrived.
    socket->send("split 3 30000");
    // The result is kept and asserted only after the limit is restored. An ASSERT here would leave
    // the test on failure with the small limit still set.
    const bool closed = runFramesUntil([&] { return delegate.count(Event::CLOSE) == 1; });
    WebSocket::setMaximumMessageLength(WebSocket::defaultMaximumMessageLength);
    ASSERT_TRUE(closed);
    EXPECT_EQ(delegate.kinds(), (std::vector<Event::Kind>{Event::OPEN, Event::MESSAGE, Event::ERROR, Event::CLOSE}));
    // 1009 is the protocol's code for a message that is too big; the client sends it before the
    // connection ends.
    EXPECT_EQ(server->waitForLine("closed "), "closed 1009 message too long");
}

// The last reference is dropped while an echo has been received but not yet delivered. That echo
// must then be discarded, and the connection must end although no close was asked for.
TEST_F(WebSocketTest, DestroyedSocketHearsNothingMoreAndItsConnectionEnds) {
    RecordingDelegate delegate;
    WebSocket* socket = new WebSocket;
    ASSERT_TRUE(socket->init(delegate, url()));
    ASSERT_TRUE(runFramesUntil([&] { return delegate.count(Event::OPEN) == 1; }));
    socket->send("echo me");
    // The echo is received and waits for a frame to deliver it.
    ASSERT_TRUE(waitWithoutFrames([&] { return socket->getWaitingMessageCount() == 1; }));
    socket->dropReference();
    runFramesFor(0.1);
    // The one event is OPEN, so the waiting echo was not delivered and no CLOSE was reported
    // either.
    EXPECT_EQ(delegate.events.size(), 1u) << "a posted event reached a destroyed socket";
    EXPECT_FALSE(server->waitForLine("closed ", 3s).empty()) << "the connection stayed open";
}

// A delegate that ends its socket on the second message it hears: by a
// synchronous close, or by letting go of its last reference.
class EndingDelegate : public RecordingDelegate {
public:
    enum class Ending { CLOSE, DESTROY };
    explicit EndingDelegate(Ending ending) : ending(ending) {}
    void handleMessage(WebSocket* socket, const WebSocket::Data& data) override {
        // Recorded first, so the count below includes the message being handled.
        RecordingDelegate::handleMessage(socket, data);
        if (count(Event::MESSAGE) != 2) return;
        if (ending == Ending::CLOSE) {
            // Called from within the socket's own callback, while further messages wait behind
            // this one.
            socket->close();
        } else {
            // This is the last reference, so the socket must not be touched after it, neither here
            // nor by the test.
            socket->dropReference();
        }
    }
    const Ending ending;
};

// Five messages are ready for delivery, and the delegate ends the socket during the second. The
// remaining three must not be delivered, whether the socket was closed or destroyed.
TEST_F(WebSocketTest, MessagesArrivedTogetherStopAtTheCloseOrEndOfTheSocket) {
    for (const EndingDelegate::Ending ending : {EndingDelegate::Ending::CLOSE, EndingDelegate::Ending::DESTROY}) {
        const bool closes = ending == EndingDelegate::Ending::CLOSE;
        SCOPED_TRACE(closes ? "closed" : "destroyed");
        EndingDelegate delegate(ending);
        auto* socket = new WebSocket;
        ASSERT_TRUE(socket->init(delegate, url()));
        ASSERT_TRUE(runFramesUntil([&] { return delegate.count(Event::OPEN) == 1; }));
        // Numbered from 0, so the second and last message heard is "message 1".
        for (int i = 0; i < 5; ++i) socket->send("message " + std::to_string(i));
        // The five echoes come in while no frame runs, so they reach the
        // main thread together.
        ASSERT_TRUE(waitWithoutFrames([&] { return socket->getWaitingMessageCount() == 5; }));
        runFramesFor(0.2);
        std::vector<Event::Kind> expected{Event::OPEN, Event::MESSAGE, Event::MESSAGE};
        // close() reports the end to the delegate; a socket that is destroyed reports nothing.
        if (closes) expected.push_back(Event::CLOSE);
        EXPECT_EQ(delegate.kinds(), expected);
        ASSERT_NE(delegate.lastMessage(), nullptr);
        EXPECT_EQ(delegate.lastMessage()->bytes, "message 1");
        EXPECT_FALSE(server->waitForLine("closed ", 3s).empty()) << "the connection stayed open";
        // In the other case the delegate has already dropped the only reference.
        if (closes) socket->dropReference();
    }
}

// The client posts a function to the main thread to deliver what has arrived. If such a function
// is thrown away unrun, the next message must get one posted again; otherwise deliveries would
// stop for good.
TEST_F(WebSocketTest, MessagesStillArriveAfterTheEngineDroppedItsPostedFunctions) {
    RecordingDelegate delegate;
    auto socket = openSocket(delegate);
    socket->send("first");
    // The echo is received and the function that delivers it is posted.
    ASSERT_TRUE(waitWithoutFrames([&] {
        // Both conditions are needed: a message may be waiting before its function is posted, and
        // clearing at that moment would drop nothing.
        return socket->getWaitingMessageCount() == 1 && test::testScheduler()->postedFunctionCount() > 0;
    }));
    // As a restart of the scripts does: what was posted for the main thread
    // is dropped, the echo of "first" with it.
    test::testScheduler()->clearPostedFunctions();
    socket->send("second");
    // Only the newest message is looked at, so the test does not depend on whether "first" is
    // delivered as well.
    ASSERT_TRUE(runFramesUntil([&] {
        const Event* last = delegate.lastMessage();
        return last != nullptr && last->bytes == "second";
    })) << "nothing reached the delegate after the posted functions were dropped";
    runFramesFor(0.1);
    EXPECT_EQ(delegate.lastMessage()->bytes, "second");
    closeAndWait(*socket, delegate);
    server->waitForLine("closed ");
}

TEST_F(WebSocketTest, SynchronousCloseCallsHandleCloseOnce) {
    RecordingDelegate delegate;
    auto socket = openSocket(delegate);
    socket->close();
    // No frame runs between close() and this check, so the event came from inside the call. The
    // frames below show that it is not delivered a second time.
    EXPECT_EQ(delegate.kinds(), (std::vector<Event::Kind>{Event::OPEN, Event::CLOSE}));
    EXPECT_EQ(socket->getReadyState(), WebSocket::State::CLOSED);
    runFramesFor(0.1);
    EXPECT_EQ(delegate.count(Event::CLOSE), 1u);
    EXPECT_FALSE(server->waitForLine("closed ").empty());

    // A socket whose connection never started closes at once.
    RecordingDelegate idle;
    // It was never given an address or a delegate, so there is no connection to wait for and
    // nobody to tell.
    WebSocket* unstarted = new WebSocket;
    unstarted->close();
    EXPECT_EQ(idle.events.size(), 0u);
    unstarted->dropReference();
}

// Adds an echo server with TLS, using certificates made for the suite. The plain server of the
// base class runs beside it.
class SecureWebSocketTest : public WebSocketTest {
protected:
    // Hides the base class's function of the same name, so that one has to be called explicitly.
    static void SetUpTestSuite() {
        certificates = std::make_unique<test::TestCertificates>();
        // The server needs the certificate files when it starts. If they could not be made,
        // secureServer stays null.
        if (certificates->isMade())
            secureServer = std::make_unique<NodePeer>(
                "ws/echo-server.js",
                std::vector<std::string>{"--tls", certificates->certificateFile(), certificates->keyFile()});
        WebSocketTest::SetUpTestSuite();
    }
    void SetUp() override {
        WebSocketTest::SetUp();
        // A fatal failure inside the base's SetUp leaves only that function, so it has to be asked
        // for here before going on.
        if (HasFatalFailure()) return;
        // Comes before the port check, since without certificates there is no server object to
        // ask.
        ASSERT_TRUE(certificates->isMade()) << "openssl could not make the test certificates";
        ASSERT_NE(secureServer->getPort(), 0) << "the ws echo server (tools/peers/ws) did not start with TLS";
    }
    static void TearDownTestSuite() {
        // The server goes first, as it was started with files that belong to the certificates
        // object.
        secureServer.reset();
        certificates.reset();
        WebSocketTest::TearDownTestSuite();
    }
    // The host is a parameter because the certificate is checked against it: tests reach the same
    // port under a name it covers and under one it does not.
    static std::string secureUrl(const std::string& host) {
        return "wss://" + host + ":" + std::to_string(secureServer->getPort()) + "/";
    }

    static std::unique_ptr<test::TestCertificates> certificates;
    static std::unique_ptr<NodePeer> secureServer;
};

std::unique_ptr<test::TestCertificates> SecureWebSocketTest::certificates;
std::unique_ptr<NodePeer> SecureWebSocketTest::secureServer;

TEST_F(SecureWebSocketTest, VerifiesTheServerAgainstTheGivenCaFile) {
    RecordingDelegate delegate;
    WebSocket* socket = new WebSocket;
    // The null stands for no protocol names; the last argument is the CA file to trust for this
    // socket.
    ASSERT_TRUE(socket->init(delegate, secureUrl("localhost"), nullptr, certificates->caFile()));
    ASSERT_TRUE(runFramesUntil([&] { return !delegate.events.empty(); }));
    ASSERT_EQ(delegate.kinds(), std::vector<Event::Kind>{Event::OPEN});
    socket->send("over tls");
    ASSERT_TRUE(waitForMessages(delegate, 1));
    EXPECT_EQ(delegate.lastMessage()->bytes, "over tls");
    closeAndWait(*socket, delegate);
    socket->dropReference();
    EXPECT_EQ(secureServer->waitForLine("closed "), "closed 1000 test over");
}

TEST_F(SecureWebSocketTest, RefusesAServerTheTrustStoreDoesNotKnow) {
    // Without a CA file (or with one that does not exist) the system's trust
    // store is used, which has never heard of the test's authority; a CA file
    // given to one socket is never used by another.
    RecordingDelegate trusted;
    WebSocket* withCa = new WebSocket;
    // Its opening is not awaited yet, so the sockets in the loop are started while this one is
    // alive with its own CA file.
    ASSERT_TRUE(withCa->init(trusted, secureUrl("localhost"), nullptr, certificates->caFile()));
    for (const std::string& caFile : {std::string(), std::string("/nonexistent/ca.pem")}) {
        SCOPED_TRACE(caFile);
        RecordingDelegate delegate;
        WebSocket* socket = new WebSocket;
        ASSERT_TRUE(socket->init(delegate, secureUrl("localhost"), nullptr, caFile));
        ASSERT_TRUE(runFramesUntil([&] { return delegate.count(Event::CLOSE) == 1; }));
        // No OPEN before the error: the connection is refused during the handshake and is never
        // usable.
        EXPECT_EQ(delegate.kinds(), (std::vector<Event::Kind>{Event::ERROR, Event::CLOSE}));
        socket->dropReference();
    }
    // The refusals beside it must not have disturbed the socket that was given the right file.
    ASSERT_TRUE(runFramesUntil([&] { return trusted.count(Event::OPEN) == 1; }));
    closeAndWait(*withCa, trusted);
    withCa->dropReference();
}

TEST_F(SecureWebSocketTest, ChecksTheHostName) {
    // The certificate names localhost and 127.0.0.1, not this other loopback address.
    RecordingDelegate delegate;
    WebSocket* socket = new WebSocket;
    // The CA file is the one with which localhost connects in the first test of this suite, so an
    // unknown authority cannot be the reason for the error.
    ASSERT_TRUE(socket->init(delegate, secureUrl("127.0.0.2"), nullptr, certificates->caFile()));
    ASSERT_TRUE(runFramesUntil([&] { return delegate.count(Event::CLOSE) == 1; }));
    EXPECT_EQ(delegate.kinds(), (std::vector<Event::Kind>{Event::ERROR, Event::CLOSE}));
    socket->dropReference();
}

// Servers that break the rules: the tests' own peer (tools/peers/hostile),
// each fault beside a connection to the well-behaved echo server that must
// go on as if nothing happened.
class HostileWebSocketTest : public WebSocketTest {
protected:
    // The hostile peer runs beside the echo server that the base class starts.
    static void SetUpTestSuite() {
        hostile = std::make_unique<test::HostilePeer>();
        WebSocketTest::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        hostile.reset();
        WebSocketTest::TearDownTestSuite();
    }
    void SetUp() override {
        WebSocketTest::SetUp();
        // Stops here when the echo server is missing, since the base's failed ASSERT does not end
        // this function.
        if (HasFatalFailure()) return;
        ASSERT_NE(hostile->getPort(), 0) << "the hostile server (tools/peers/hostile) did not start";
    }
    static std::string hostileUrl(const std::string& path) { return hostile->url("ws", path); }
    // The echo server still answers on the connection that stayed open.
    void expectStillEchoes(WebSocket& socket, RecordingDelegate& delegate, const std::string& text) {
        // The bystander is used again and again in one test, so the wait is for one message more
        // than it already has.
        const size_t before = delegate.count(Event::MESSAGE);
        socket.send(text);
        ASSERT_TRUE(waitForMessages(delegate, before + 1)) << "the other connection stopped";
        EXPECT_EQ(delegate.lastMessage()->bytes, text);
    }

    static std::unique_ptr<test::HostilePeer> hostile;
};

std::unique_ptr<test::HostilePeer> HostileWebSocketTest::hostile;

// Each step multiplies by 31 and adds a byte, so order counts as well as content: "ab" gives 97 *
// 31 + 98 = 3105. Overflow wraps, which is defined for unsigned numbers, and the cast keeps bytes
// above 127 from counting as negative.
uint64_t checksum(const char* bytes, size_t length) {
    uint64_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum = sum * 31 + static_cast<unsigned char>(bytes[i]);
    return sum;
}

// Records the length and a checksum of each message instead of its bytes, so
// that messages of tens of megabytes cost no copies.
class SizeRecordingDelegate : public RecordingDelegate {
public:
    void handleMessage(WebSocket*, const WebSocket::Data& data) override {
        // An event with empty bytes is still stored, so count() and kinds() work as in the base
        // class; lastMessage() gives no contents here.
        events.emplace_back(Event::MESSAGE, std::string(), data.isBinary);
        lengths.push_back(size_t(data.length));
        sums.push_back(checksum(data.bytes, size_t(data.length)));
    }
    // Filled together with sums: the same index in both belongs to the same message.
    std::vector<size_t> lengths;
    std::vector<uint64_t> sums;
};

TEST_F(HostileWebSocketTest, AMessageOverTheLimitEndsOnlyItsOwnConnection) {
    const size_t limit = WebSocket::defaultMaximumMessageLength;
    // Makes sure the default is in force, since the limit is a shared setting that another test
    // changes.
    ASSERT_EQ(WebSocket::getMaximumMessageLength(), limit);
    RecordingDelegate bystander;
    // Stays open through all the cases and is used after each one, to show that the fault did not
    // reach it.
    auto echo = openSocket(bystander);
    struct Case {
        const char* what;
        std::string path;
    };
    // Over the limit in different ways: in a single frame, as text, only as the sum of 100
    // fragments, and by a declared length of 2^63-1 that is far more than the 200 MiB to be sent.
    const std::vector<Case> cases = {
        {"65 MiB in one frame", "/ws/message?bytes=" + std::to_string(65 << 20)},
        {"100 MiB of text in one frame", "/ws/message?text&bytes=" + std::to_string(100 << 20)},
        {"100 MiB in 100 fragments", "/ws/message?fragments=100&bytes=" + std::to_string(100 << 20)},
        {"a frame that announces 2^63-1 bytes", "/ws/message?declared=9223372036854775807&bytes=" +
                                                    std::to_string(200 << 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SizeRecordingDelegate delegate;
        WebSocket* socket = new WebSocket;
        ASSERT_TRUE(socket->init(delegate, hostileUrl(c.path)));
        ASSERT_TRUE(runFramesUntil([&] { return delegate.count(Event::CLOSE) == 1; }, 60.0));
        // The ERROR stands where a MESSAGE would be: nothing of the oversized message reaches the
        // delegate.
        EXPECT_EQ(delegate.kinds(), (std::vector<Event::Kind>{Event::OPEN, Event::ERROR, Event::CLOSE}));
        EXPECT_EQ(socket->getReadyState(), WebSocket::State::CLOSED);
        EXPECT_EQ(hostile->waitForLine("closed /ws/message", 30s), "closed /ws/message 1009 message too long");
        socket->dropReference();
        expectStillEchoes(*echo, bystander, std::string("still here after ") + c.what);
    }
    // Beside them, a message of the limit itself arrives whole.
    SizeRecordingDelegate whole;
    WebSocket* socket = new WebSocket;
    // Exactly the limit, in four fragments: the limit itself is still allowed, and only what
    // exceeds it is refused.
    ASSERT_TRUE(socket->init(whole, hostileUrl("/ws/message?text&fragments=4&bytes=" + std::to_string(limit))));
    ASSERT_TRUE(runFramesUntil([&] { return whole.count(Event::MESSAGE) == 1; }, 60.0));
    EXPECT_EQ(whole.lengths, std::vector<size_t>{limit});
    // Builds the bytes the peer should have sent, so that its checksum can be compared with the
    // one taken on arrival.
    const std::string sent = test::hostilePattern(limit);
    EXPECT_EQ(whole.sums, std::vector<uint64_t>{checksum(sent.data(), sent.size())});
    socket->requestClose(1000, "thanks");
    ASSERT_TRUE(runFramesUntil([&] { return whole.count(Event::CLOSE) == 1; }));
    EXPECT_EQ(whole.kinds(), (std::vector<Event::Kind>{Event::OPEN, Event::MESSAGE, Event::CLOSE}));
    EXPECT_EQ(hostile->waitForLine("closed /ws/message"), "closed /ws/message 1000 thanks");
    socket->dropReference();
    closeAndWait(*echo, bystander);
    server->waitForLine("closed ");
}

TEST_F(HostileWebSocketTest, TextThatIsNotUtf8FailsTheConnectionUndelivered) {
    RecordingDelegate bystander;
    auto echo = openSocket(bystander);
    struct Case {
        const char* what;
        const char* hex;
    };
    // Each row breaks the encoding in another way. The last one has no wrong byte, only a missing
    // one, so it can be found only once the message has ended.
    const Case broken[] = {
        {"a stray continuation byte", "61ff62"},
        {"an overlong form", "c0af"},
        {"a surrogate", "eda080"},
        {"above 10FFFF", "f4908080"},
        {"a character cut short at the end", "61e282"},
    };
    for (const Case& c : broken) {
        SCOPED_TRACE(c.what);
        RecordingDelegate delegate;
        WebSocket* socket = new WebSocket;
        ASSERT_TRUE(socket->init(delegate, hostileUrl(std::string("/ws/text?hex=") + c.hex)));
        ASSERT_TRUE(runFramesUntil([&] { return delegate.count(Event::CLOSE) == 1; }));
        EXPECT_EQ(delegate.kinds(), (std::vector<Event::Kind>{Event::OPEN, Event::ERROR, Event::CLOSE}));
        // 1007 is the protocol's code for data that does not fit the message's type.
        EXPECT_EQ(hostile->waitForLine("closed /ws/text"), "closed /ws/text 1007 invalid UTF-8");
        socket->dropReference();
    }
    expectStillEchoes(*echo, bystander, "still here");
    // Beside them, valid text of every length of character arrives as sent,
    // followed by the server's next message; binary bytes are never checked.
    RecordingDelegate fine;
    WebSocket* socket = new WebSocket;
    ASSERT_TRUE(socket->init(fine, hostileUrl("/ws/text?hex=41c3a9e282acf09f9880")));
    // The text from the query and the peer's "after". The second shows that the connection goes on
    // after a valid text.
    ASSERT_TRUE(waitForMessages(fine, 2));
    EXPECT_EQ(fine.events[1].bytes, "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    EXPECT_EQ(fine.events[2].bytes, "after");
    closeAndWait(*socket, fine);
    socket->dropReference();
    hostile->waitForLine("closed /ws/text");
    // Bytes that could not pass as text. Sent as binary they must come back unchanged.
    const unsigned char notText[] = {0xff, 0xfe, 0xc0, 0xaf};
    echo->send(notText, sizeof notText);
    // The bystander's first message was the echo checked further up, so this is its second.
    ASSERT_TRUE(waitForMessages(bystander, 2));
    EXPECT_TRUE(bystander.lastMessage()->binary);
    EXPECT_EQ(bystander.lastMessage()->bytes, std::string("\xff\xfe\xc0\xaf"));
    closeAndWait(*echo, bystander);
    server->waitForLine("closed ");
}

// The socket fails 5 s after it sent its handshake: the error comes no sooner,
// and not much later (the bound above is loose, for a loaded machine).
TEST_F(HostileWebSocketTest, AServerThatNeverAnswersTheHandshakeIsAFailure) {
    using Clock = std::chrono::steady_clock;
    RecordingDelegate delegate;
    WebSocket* socket = new WebSocket;
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(socket->init(delegate, hostileUrl("/ws/silent")));
    // The zero value means that no error has been seen yet.
    Clock::time_point failed{};
    ASSERT_TRUE(runFramesUntil(
        [&] {
            // The condition is evaluated while frames run, so this notes the time at which the
            // ERROR is first seen, not that of the CLOSE.
            if (failed == Clock::time_point{} && delegate.count(Event::ERROR) == 1) failed = Clock::now();
            return delegate.count(Event::CLOSE) == 1;
        },
        30.0));
    EXPECT_EQ(delegate.kinds(), (std::vector<Event::Kind>{Event::ERROR, Event::CLOSE}));
    const double seconds = std::chrono::duration<double>(failed - start).count();
    EXPECT_GE(seconds, 4.9);
    EXPECT_LE(seconds, 10.0);
    socket->dropReference();
}

// Uses a server of its own, started with compression, and so needs none of the fixtures.
TEST(WebSocketCompressionTest, NegotiatesPerMessageDeflate) {
    NodePeer deflating("ws/echo-server.js", {"--deflate"});
    ASSERT_NE(deflating.getPort(), 0);
    RecordingDelegate delegate;
    WebSocket* socket = new WebSocket;
    ASSERT_TRUE(socket->init(delegate, "ws://127.0.0.1:" + std::to_string(deflating.getPort()) + "/"));
    ASSERT_TRUE(runFramesUntil([&] { return delegate.count(Event::OPEN) == 1; }));
    // The client offers compression by itself: init() was given nothing to ask for it.
    EXPECT_EQ(socket->getExtensions(), "permessage-deflate");
    // Short messages go uncompressed inside the compressed session, long ones compressed.
    const std::string text(100000, 'z');
    // A long message between two short ones, so the session changes from uncompressed to
    // compressed and back and must keep contents and order.
    socket->send("40");
    socket->send(text);
    socket->send("41");
    ASSERT_TRUE(runFramesUntil([&] { return delegate.count(Event::MESSAGE) == 3; }));
    EXPECT_EQ(delegate.events[1].bytes, "40");
    EXPECT_TRUE(delegate.events[2].bytes == text);
    EXPECT_EQ(delegate.events[3].bytes, "41");
    // Lets a repeated delivery show up; the count is then checked to be still 3.
    runFramesFor(0.2);
    EXPECT_EQ(delegate.count(Event::MESSAGE), 3u) << "a message was delivered more than once";
    socket->requestClose(1000, "");
    ASSERT_TRUE(runFramesUntil([&] { return delegate.count(Event::CLOSE) == 1; }));
    socket->dropReference();
}

} // namespace
} // namespace kestrel::network
