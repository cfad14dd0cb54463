#pragma once
// A scripted file server for the downloader tests: serves one body, answers
// HEAD and GET, and can be told how to treat byte ranges (honour them, answer
// with the whole body, refuse them with 416) and how to spell its headers.
#include "tests/net/support/ScriptedServer.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace kestrel::test {

struct RangeServerOptions {
    std::string body;
    std::string acceptRangesLine = "Accept-Ranges: bytes";  // empty: not sent
    std::string etag = "\"v1\"";
    enum class Ranges { Honour, WholeBody, Refuse } ranges = Ranges::Honour;
    int headStatus = 200;
    int delayMs = 0;  // before each GET answer
};

class RangeServer {
public:
    explicit RangeServer(RangeServerOptions options)
        : options(std::move(options)),
          server([this](const ScriptedServer::Exchange& exchange, ScriptedServer::Connection& connection) {
              answer(exchange, connection);
          }) {}

    std::string url(const std::string& path) const { return server.url(path); }
    std::vector<ScriptedServer::Exchange> exchanges() const { return server.exchanges(); }
    int mostAtOnce() const { return peak; }

private:
    static std::string headerOf(const std::string& head, const std::string& name) {
        std::string lowerHead;
        for (char c : head) lowerHead += char(tolower(static_cast<unsigned char>(c)));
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
            const std::string range = headerOf(exchange.head, "range");
            long long first = -1;
            if (!range.empty() && sscanf(range.c_str(), "bytes=%lld-", &first) == 1 &&
                options.ranges == RangeServerOptions::Ranges::Refuse) {
                reply = "HTTP/1.1 416 Range Not Satisfiable\r\n" + common + "Content-Length: 0\r\n\r\n";
            } else if (first >= 0 && options.ranges == RangeServerOptions::Ranges::Honour &&
                       size_t(first) < options.body.size()) {
                const std::string part = options.body.substr(size_t(first));
                reply = "HTTP/1.1 206 Partial Content\r\n" + common + "Content-Range: bytes " +
                        std::to_string(first) + "-" + std::to_string(options.body.size() - 1) + "/" +
                        std::to_string(options.body.size()) + "\r\nContent-Length: " + std::to_string(part.size()) +
                        "\r\n\r\n" + part;
            } else {
                reply = "HTTP/1.1 200 OK\r\n" + common + "Content-Length: " + std::to_string(options.body.size()) +
                        "\r\n\r\n" + options.body;
            }
        }
        --active;
        connection.send(reply);
    }

    RangeServerOptions options;
    std::atomic<int> active{0};
    std::atomic<int> peak{0};
    ScriptedServer server;
};

} // namespace kestrel::test
