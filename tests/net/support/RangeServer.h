#pragma once
// A scripted file server for the downloader tests: serves one body, answers
// HEAD and GET, and can be told how to treat byte ranges (honour them, answer
// with the whole body, refuse them with 416, or answer only part of what was
// asked) and how to spell its headers.
#include "tests/net/support/ScriptedServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kestrel::test {

struct RangeServerOptions {
    std::string body;
    std::string acceptRangesLine = "Accept-Ranges: bytes";  // empty: not sent
    std::string etag = "\"v1\"";
    enum class Ranges { Honour, WholeBody, Refuse } ranges = Ranges::Honour;
    int headStatus = 200;
    int delayMs = 0;  // before each GET answer
    // Each GET waits, counted as running, until the test releases its path.
    bool holdGets = false;
    // A range honoured is answered up to this byte (-1: the body's last) and
    // names this total ("": the body's size).
    long long partialLast = -1;
    std::string partialTotal;
    // Header lines (each ending in CRLF) added to every GET answer.
    std::string getLines;
};

class RangeServer {
public:
    explicit RangeServer(RangeServerOptions options)
        : options(std::move(options)),
          server([this](const ScriptedServer::Exchange& exchange, ScriptedServer::Connection& connection) {
              answer(exchange, connection);
          }) {}

    ~RangeServer() { releaseAll(); }

    std::string url(const std::string& path) const { return server.url(path); }
    std::vector<ScriptedServer::Exchange> exchanges() const { return server.exchanges(); }
    int mostAtOnce() const { return peak; }

    // With holdGets: the paths of the GETs held, once `count` of them are
    // held and none that was released is still among them (what is held at
    // the hang guard's end otherwise).
    std::vector<std::string> waitForHeld(size_t count) {
        std::unique_lock<std::mutex> lock(holdMutex);
        holdChanged.wait_for(lock, std::chrono::seconds(20), [&] {
            return held.size() >= count &&
                   std::none_of(held.begin(), held.end(), [&](const std::string& path) { return released.count(path); });
        });
        return std::vector<std::string>(held.begin(), held.end());
    }
    void release(const std::string& path) {
        std::lock_guard<std::mutex> lock(holdMutex);
        released.insert(path);
        holdChanged.notify_all();
    }
    void releaseAll() {
        std::lock_guard<std::mutex> lock(holdMutex);
        releasingAll = true;
        holdChanged.notify_all();
    }

private:
    static std::string headerOf(const std::string& head, const std::string& name) {
        const std::string lowerHead = kestrel::asciiLowered(head);
        const size_t at = lowerHead.find("\r\n" + name + ":");
        if (at == std::string::npos) return std::string();
        size_t start = at + 3 + name.size();
        while (start < head.size() && head[start] == ' ') ++start;
        return head.substr(start, head.find("\r\n", start) - start);
    }

    // An exchange counts as running from its request until just before its
    // answer goes out: the client cannot start another transfer in its place
    // before it has the answer, whereas this thread may be slow to count down
    // once the answer is sent.
    void answer(const ScriptedServer::Exchange& exchange, ScriptedServer::Connection& connection) {
        const int now = ++active;
        for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
        }
        const bool head = exchange.head.compare(0, 5, "HEAD ") == 0;
        std::string common = "Content-Type: application/octet-stream\r\nConnection: close\r\n";
        if (!options.acceptRangesLine.empty()) common += options.acceptRangesLine + "\r\n";
        if (!options.etag.empty()) common += "ETag: " + options.etag + "\r\n";
        std::string reply;
        if (head) {
            reply = "HTTP/1.1 " + std::to_string(options.headStatus) + " Whatever\r\n" + common +
                    "Content-Length: " + std::to_string(options.body.size()) + "\r\n\r\n";
        } else {
            if (options.delayMs > 0) connection.pause(std::chrono::milliseconds(options.delayMs));
            if (options.holdGets) holdUntilReleased(pathOf(exchange.head), connection);
            const std::string range = headerOf(exchange.head, "range");
            long long first = -1;
            if (!range.empty() && sscanf(range.c_str(), "bytes=%lld-", &first) == 1 &&
                options.ranges == RangeServerOptions::Ranges::Refuse) {
                reply = "HTTP/1.1 416 Range Not Satisfiable\r\n" + common + "Content-Length: 0\r\n\r\n";
            } else if (first >= 0 && options.ranges == RangeServerOptions::Ranges::Honour &&
                       size_t(first) < options.body.size()) {
                const long long last = options.partialLast >= 0 ? options.partialLast
                                                                 : static_cast<long long>(options.body.size()) - 1;
                const std::string part = options.body.substr(size_t(first), size_t(last - first + 1));
                const std::string total =
                    options.partialTotal.empty() ? std::to_string(options.body.size()) : options.partialTotal;
                reply = "HTTP/1.1 206 Partial Content\r\n" + common + options.getLines + "Content-Range: bytes " +
                        std::to_string(first) + "-" + std::to_string(last) + "/" + total +
                        "\r\nContent-Length: " + std::to_string(part.size()) + "\r\n\r\n" + part;
            } else {
                reply = "HTTP/1.1 200 OK\r\n" + common + options.getLines + "Content-Length: " +
                        std::to_string(options.body.size()) + "\r\n\r\n" + options.body;
            }
        }
        --active;
        connection.send(reply);
    }

    static std::string pathOf(const std::string& head) {
        const size_t start = head.find(' ') + 1;
        return head.substr(start, head.find(' ', start) - start);
    }

    void holdUntilReleased(const std::string& path, ScriptedServer::Connection& connection) {
        std::unique_lock<std::mutex> lock(holdMutex);
        held.insert(path);
        holdChanged.notify_all();
        // Woken by a release; the short steps only let a stopping server go.
        while (!releasingAll && released.count(path) == 0 && !connection.isStopping()) {
            holdChanged.wait_for(lock, std::chrono::milliseconds(50));
        }
        held.erase(path);
        holdChanged.notify_all();
    }

    RangeServerOptions options;
    std::mutex holdMutex;
    std::condition_variable holdChanged;
    std::set<std::string> held;
    std::set<std::string> released;
    bool releasingAll = false;
    std::atomic<int> active{0};
    std::atomic<int> peak{0};
    ScriptedServer server;
};

} // namespace kestrel::test
