// WebSocket and Socket.IO throughput against local servers: echo messages per
// second at 100 bytes (one at a time and 100 in flight) and MB/s at 1 MB, each
// beside the ws package's own Node.js client doing the same in the same run,
// and beside a bare libwebsockets client on one thread (the library Kestrel's
// client is built on, with nothing of Kestrel's: no service thread, no main
// thread, no hand-off between them); then Socket.IO emits per second, round
// trip, for both server generations, the 0.9 rows beside the ws package's
// client speaking 0.9 to the same server.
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

#include <libwebsockets.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using kestrel::bench::Clock;
using kestrel::bench::secondsSince;
using kestrel::network::SIOClient;
using kestrel::network::SocketIO;
using kestrel::network::WebSocket;
using kestrel::test::NodePeer;

// The pause between two frames of this bench's main loop.
void betweenFrames() { std::this_thread::sleep_for(std::chrono::microseconds(50)); }

// Frames until the condition holds or the limit passes.
bool spin(const std::function<bool()>& condition, double limit = 60.0) {
    std::shared_ptr<kestrel::Scheduler> scheduler = kestrel::test::testScheduler();
    const Clock::time_point start = Clock::now();
    while (!condition()) {
        if (secondsSince(start) > limit) return false;
        scheduler->advance(0.0f);
        betweenFrames();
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

// The echo as a bare libwebsockets client does it on the calling thread:
// messages written in 64 KiB fragments as Kestrel's client writes them, the
// next one sent the moment an echo is complete.
class BareEcho {
public:
    BareEcho(size_t size, size_t count, size_t inFlight)
        : message(LWS_PRE + std::min<size_t>(size, fragment), 7), size(size), total(count), window(inFlight) {}

    // Seconds for the echoes; < 0 on failure.
    double run(const std::string& host, int port) {
        static const lws_protocols protocols[] = {{"", &BareEcho::callback, 0, 65536, 0, nullptr, 0},
                                                  {nullptr, nullptr, 0, 0, 0, nullptr, 0}};
        lws_context_creation_info info;
        std::memset(&info, 0, sizeof info);
        info.port = CONTEXT_PORT_NO_LISTEN;
        info.protocols = protocols;
        info.gid = -1;
        info.uid = -1;
        info.pt_serv_buf_size = 65536 + LWS_PRE;
        info.user = this;
        lws_context* context = lws_create_context(&info);
        if (context == nullptr) return -1;
        lws_client_connect_info connect;
        std::memset(&connect, 0, sizeof connect);
        connect.context = context;
        connect.address = host.c_str();
        connect.host = host.c_str();
        connect.origin = host.c_str();
        connect.port = port;
        connect.path = "/";
        connect.ietf_version_or_minus_one = -1;
        if (lws_client_connect_via_info(&connect) == nullptr) {
            lws_context_destroy(context);
            return -1;
        }
        // The library's poll has no time limit of its own: a watch ends a
        // run whose server went quiet.
        std::atomic<bool> over{false};
        std::thread watch([&] {
            const Clock::time_point begun = Clock::now();
            while (!over) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (secondsSince(begun) > 120) failed = true;
                lws_cancel_service(context);
            }
        });
        while (!failed && received < total) lws_service(context, 0);
        const double seconds = secondsSince(start);
        over = true;
        watch.join();
        lws_context_destroy(context);
        return failed ? -1 : seconds;
    }

private:
    static constexpr size_t fragment = 65536;

    static int callback(lws* wsi, lws_callback_reasons reason, void*, void*, size_t) {
        lws_context* context = lws_get_context(wsi);
        auto* self = context ? static_cast<BareEcho*>(lws_context_user(context)) : nullptr;
        if (self == nullptr) return 0;
        switch (reason) {
        case LWS_CALLBACK_CLIENT_ESTABLISHED:
            self->start = Clock::now();
            self->unsent = std::min(self->total, self->window);
            lws_callback_on_writable(wsi);
            return 0;
        case LWS_CALLBACK_CLIENT_WRITEABLE:
            return self->write(wsi);
        case LWS_CALLBACK_CLIENT_RECEIVE:
            if (lws_remaining_packet_payload(wsi) == 0 && lws_is_final_fragment(wsi)) {
                ++self->received;
                if (self->sent + self->unsent < self->total) {
                    ++self->unsent;
                    lws_callback_on_writable(wsi);
                }
            }
            return 0;
        case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        case LWS_CALLBACK_CLIENT_CLOSED:
            self->failed = self->received < self->total;
            return 0;
        default:
            return 0;
        }
    }

    // One fragment per callback, as Kestrel's client writes.
    int write(lws* wsi) {
        if (unsent == 0) return 0;
        const size_t n = std::min(fragment, size - offset);
        int type = offset == 0 ? LWS_WRITE_BINARY : LWS_WRITE_CONTINUATION;
        if (offset + n < size) type |= LWS_WRITE_NO_FIN;
        // The library masks the payload in place: each fragment starts from the plain bytes.
        std::fill(message.begin() + LWS_PRE, message.end(), 7);
        if (lws_write(wsi, message.data() + LWS_PRE, n, static_cast<lws_write_protocol>(type)) < int(n)) return -1;
        offset += n;
        if (offset == size) {
            offset = 0;
            --unsent;
            ++sent;
        }
        if (unsent > 0) lws_callback_on_writable(wsi);
        return 0;
    }

    std::vector<unsigned char> message;
    const size_t size;
    const size_t total;
    const size_t window;
    size_t unsent = 0;
    size_t sent = 0;
    size_t received = 0;
    size_t offset = 0;
    bool failed = false;
    Clock::time_point start = Clock::now();
};

double nodeEcho(const std::string& url, size_t size, size_t count, size_t inFlight) {
    NodePeer client("ws/bench-client.js",
                    {url, std::to_string(size), std::to_string(count), std::to_string(inFlight)}, false);
    const std::string line = client.waitForLine("done ", std::chrono::seconds(120));
    if (line.empty()) return -1;
    const size_t space = line.rfind(' ');
    return std::atof(line.c_str() + space + 1);
}

void compareEcho(const char* label, int port, size_t size, size_t count, size_t inFlight, bool megabytes) {
    const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/";
    const double ours = kestrelEcho(url, size, count, inFlight);
    const double node = nodeEcho(url, size, count, inFlight);
    const double bare = BareEcho(size, count, inFlight).run("127.0.0.1", port);
    auto figure = [&](double seconds) {
        if (seconds <= 0) return 0.0;
        return megabytes ? double(size) * double(count) / (1024.0 * 1024.0) / seconds : double(count) / seconds;
    };
    const char* unit = megabytes ? "MB/s" : "msg/s";
    std::printf("  %-44s Kestrel %10.1f %s   Node.js ws %10.1f %s   bare libwebsockets %10.1f %s%s\n", label,
                figure(ours), unit, figure(node), unit, figure(bare), unit,
                ours < 0 || node < 0 || bare < 0 ? "   (failures!)" : "");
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
    // The library's notices would fall between the figures.
    lws_set_log_level(0, nullptr);
    NodePeer server("ws/echo-server.js");
    if (server.getPort() == 0) {
        std::fprintf(stderr, "the ws echo server did not start: run tools/setup.sh\n");
        return 1;
    }
    const int port = server.getPort();
    // The server's JavaScript runs slowly until V8 has optimised it: whichever
    // client went first would meet a server several times slower than the
    // ones after it. Echoes that no figure counts warm it up first.
    const double inFlight = BareEcho(100, 20000, 100).run("127.0.0.1", port);
    const double oneAtATime = BareEcho(100, 4000, 1).run("127.0.0.1", port);
    std::printf("WebSocket echo against the local ws server (warmed up by 24 000 echoes in %.1f s, not counted)%s\n",
                inFlight + oneAtATime, inFlight < 0 || oneAtATime < 0 ? "   (warm-up failures!)" : "");
    const char* only = std::getenv("KESTREL_BENCH_ONLY");  // a row's number: that row alone
    auto wanted = [only](int row) { return only == nullptr || std::atoi(only) == row; };
    // Each echo a Kestrel client receives reaches its delegate in the next
    // frame of the main thread, and what it sends wakes the service thread:
    // the two hand-offs alone set a floor.
    auto handOffs = [](const char* label, size_t count, size_t inFlight) {
        const double rate =
            kestrel::bench::handOffRoundTrips(count, inFlight, kestrel::bench::WorkerWait::Poll, betweenFrames);
        std::printf("  %-44s %10.1f round trips/s\n", label, rate);
    };
    if (wanted(1)) {
        compareEcho("100-byte messages, one at a time", port, 100, 2000, 1, false);
        handOffs("the two hand-offs alone (no network)", 2000, 1);
    }
    if (wanted(2)) {
        compareEcho("100-byte messages, 100 in flight", port, 100, 20000, 100, false);
        handOffs("the two hand-offs alone, 100 in flight", 20000, 100);
    }
    if (wanted(3)) compareEcho("1 MB messages, 4 in flight", port, 1 << 20, 64, 4, true);
    if (only != nullptr) return 0;
    std::printf("Socket.IO emits, round trip (event and its echo)\n");
    socketIoEmits("socket.io 0.9.19, one at a time", "socketio-0.9", 2000, 1);
    // Within what the 0.9.19 server lets one connection send it at this window.
    socketIoEmits("socket.io 0.9.19, 100 in flight", "socketio-0.9", 10000, 100);
    socketIoEmits("socket.io 1.7.4, one at a time", "socketio-1.x", 2000, 1);
    socketIoEmits("socket.io 1.7.4, 100 in flight", "socketio-1.x", 20000, 100);
    return 0;
}
