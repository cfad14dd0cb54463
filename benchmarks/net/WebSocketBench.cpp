// WebSocket and Socket.IO throughput against local servers: echo messages per
// second at 100 bytes (one at a time and 100 in flight) and MB/s at 1 MB, each
// beside the ws package's own Node.js client doing the same in the same run;
// then Socket.IO emits per second, round trip, for both server generations,
// the 0.9 rows beside the ws package's client speaking 0.9 to the same server.
// The 0.9.19 server ends a websocket connection once its frame parser has
// counted 100 MB, and it counts the unread rest of a read again for every
// frame in it: a client with many frames in flight is cut off sooner.
// The main thread runs frames back to back (no 60 Hz pacing), so the figures
// are the client's, not the frame rate's.
#include "benchmarks/net/BenchSupport.h"
#include "net/SocketIO.h"
#include "net/WebSocket.h"
#include "tests/support/EngineLoop.h"
#include "tests/support/NodePeer.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using kestrel::bench::Clock;
using kestrel::bench::secondsSince;
using kestrel::network::SIOClient;
using kestrel::network::SocketIO;
using kestrel::network::WebSocket;
using kestrel::test::NodePeer;

// Frames until the condition holds or the limit passes.
bool spin(const std::function<bool()>& condition, double limit = 60.0) {
    std::shared_ptr<kestrel::Scheduler> scheduler = kestrel::test::testScheduler();
    const Clock::time_point start = Clock::now();
    while (!condition()) {
        if (secondsSince(start) > limit) return false;
        scheduler->advance(0.0f);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

class EchoCounter : public WebSocket::Delegate {
public:
    void handleOpen(WebSocket*) override { open = true; }
    void handleMessage(WebSocket* socket, const WebSocket::Data& data) override {
        ++received;
        bytes += static_cast<size_t>(data.length);
        if (sent < total) {
            socket->send(payload.data(), static_cast<uint32_t>(payload.size()));
            ++sent;
        }
    }
    void handleClose(WebSocket*) override { closed = true; }
    void handleError(WebSocket*, WebSocket::ErrorCode) override { failed = true; }

    std::vector<unsigned char> payload;
    size_t total = 0, sent = 0, received = 0, bytes = 0;
    bool open = false, closed = false, failed = false;
};

// Seconds for `count` echoes of `size`-byte messages with `inFlight` unanswered; < 0 on failure.
double kestrelEcho(const std::string& url, size_t size, size_t count, size_t inFlight) {
    EchoCounter counter;
    counter.payload.assign(size, 7);
    counter.total = count;
    auto* socket = new WebSocket();
    socket->setCompressionOffered(false);
    socket->init(counter, url);
    if (!spin([&] { return counter.open || counter.failed; }) || counter.failed) return -1;
    const Clock::time_point start = Clock::now();
    for (; counter.sent < std::min(count, inFlight); ++counter.sent) {
        socket->send(counter.payload.data(), static_cast<uint32_t>(size));
    }
    const bool done = spin([&] { return counter.received >= count || counter.closed; });
    const double seconds = secondsSince(start);
    socket->requestClose(1000, "");
    spin([&] { return counter.closed; }, 5.0);
    socket->dropReference();
    return done && counter.received >= count ? seconds : -1;
}

double nodeEcho(const std::string& url, size_t size, size_t count, size_t inFlight) {
    NodePeer client("ws/bench-client.js",
                    {url, std::to_string(size), std::to_string(count), std::to_string(inFlight)}, false);
    const std::string line = client.waitForLine("done ", std::chrono::seconds(120));
    if (line.empty()) return -1;
    const size_t space = line.rfind(' ');
    return std::atof(line.c_str() + space + 1);
}

void compareEcho(const char* label, const std::string& url, size_t size, size_t count, size_t inFlight, bool megabytes) {
    const double ours = kestrelEcho(url, size, count, inFlight);
    const double node = nodeEcho(url, size, count, inFlight);
    auto figure = [&](double seconds) {
        if (seconds <= 0) return 0.0;
        return megabytes ? double(size) * double(count) / (1024.0 * 1024.0) / seconds : double(count) / seconds;
    };
    const char* unit = megabytes ? "MB/s" : "msg/s";
    std::printf("  %-44s Kestrel %10.1f %s   Node.js ws %10.1f %s%s\n", label, figure(ours), unit, figure(node), unit,
                ours < 0 || node < 0 ? "   (failures!)" : "");
}

class EmitCounter : public SocketIO::SIODelegate {
public:
    void handleClose(SIOClient*) override { closed = true; }
    void handleError(SIOClient*, const std::string&) override { failed = true; }
    void dispatchScriptEvent(SIOClient* client, const std::string& name, const std::string&) override {
        if (name == "connect") connected = true;
        if (name != "echo") return;
        ++received;
        if (sent < total) {
            client->emit("echo", "0123456789");
            ++sent;
        }
    }
    size_t total = 0, sent = 0, received = 0;
    bool connected = false, closed = false, failed = false;
};

// The ws package's client speaking the 0.9 framing to a server of its own,
// as the same-run baseline of the 0.9 rows: emits per second, or 0 with the
// echoes it got when the server ended the connection first.
double nodeSocketIo09Emits(size_t count, size_t inFlight, size_t* echoes) {
    NodePeer server("socketio-0.9/server.js");
    if (server.getPort() == 0) return 0;
    NodePeer client("socketio-0.9/bench-client.js",
                    {std::to_string(server.getPort()), std::to_string(count), std::to_string(inFlight)}, false);
    const std::string done = client.waitForLine("done ", std::chrono::seconds(120));
    if (!done.empty()) {
        *echoes = count;
        return double(count) / std::atof(done.c_str() + done.rfind(' ') + 1);
    }
    const std::string closed = client.waitForLine("closed ", std::chrono::seconds(1));
    *echoes = closed.empty() ? 0 : size_t(std::atoll(closed.c_str() + 7));
    return 0;
}

void socketIoEmits(const char* label, const std::string& folder, size_t count, size_t inFlight) {
    NodePeer server(folder + "/server.js");
    if (server.getPort() == 0) {
        std::printf("  %-44s (server did not start)\n", label);
        return;
    }
    EmitCounter counter;
    counter.total = count;
    SIOClient* client = SocketIO::connect("http://127.0.0.1:" + std::to_string(server.getPort()), counter);
    client->addReference();
    double seconds = -1;
    if (spin([&] { return counter.connected || counter.failed; }) && counter.connected) {
        const Clock::time_point start = Clock::now();
        for (; counter.sent < std::min(count, inFlight); ++counter.sent) client->emit("echo", "0123456789");
        if (spin([&] { return counter.received >= count || counter.closed; }) && counter.received >= count) {
            seconds = secondsSince(start);
        }
    }
    const size_t echoes = counter.received;
    client->disconnect();
    spin([&] { return counter.closed; }, 5.0);
    client->dropReference();
    std::string baseline;
    if (folder == "socketio-0.9") {
        size_t nodeEchoes = 0;
        const double node = nodeSocketIo09Emits(count, inFlight, &nodeEchoes);
        char text[96];
        if (node > 0) {
            std::snprintf(text, sizeof text, "   Node.js ws client %10.1f emits/s", node);
        } else {
            std::snprintf(text, sizeof text, "   Node.js ws client cut off after %zu echoes", nodeEchoes);
        }
        baseline = text;
    }
    char outcome[64] = "";
    if (seconds <= 0) std::snprintf(outcome, sizeof outcome, "   (cut off after %zu echoes)", echoes);
    std::printf("  %-44s %10.1f emits/s%s%s\n", label, seconds > 0 ? double(count) / seconds : 0.0, outcome,
                baseline.c_str());
}

} // namespace

int main() {
    NodePeer server("ws/echo-server.js");
    if (server.getPort() == 0) {
        std::fprintf(stderr, "the ws echo server did not start: run tools/setup.sh\n");
        return 1;
    }
    const std::string url = "ws://127.0.0.1:" + std::to_string(server.getPort()) + "/";
    std::printf("WebSocket echo against the local ws server\n");
    compareEcho("100-byte messages, one at a time", url, 100, 2000, 1, false);
    compareEcho("100-byte messages, 100 in flight", url, 100, 20000, 100, false);
    compareEcho("1 MB messages, 4 in flight", url, 1 << 20, 64, 4, true);
    std::printf("Socket.IO emits, round trip (event and its echo)\n");
    socketIoEmits("socket.io 0.9.19, one at a time", "socketio-0.9", 2000, 1);
    // Within what the 0.9.19 server lets one connection send it at this window.
    socketIoEmits("socket.io 0.9.19, 100 in flight", "socketio-0.9", 10000, 100);
    socketIoEmits("socket.io 1.7.4, one at a time", "socketio-1.x", 2000, 1);
    socketIoEmits("socket.io 1.7.4, 100 in flight", "socketio-1.x", 20000, 100);
    return 0;
}
