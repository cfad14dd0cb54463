/*
 * An acceptor thread polls the listening socket and starts a worker thread for each connection.
 * The worker reads one request, records it under the lock, runs the handler and closes the socket
 * once the handler returns. Handlers of different connections can run at the same time, so state
 * they share needs its own protection. The stopping flag ends the polling loops, and a handler
 * that runs long has to watch it through its Connection.
 */
#pragma once
// A small HTTP server of the test's own on a free 127.0.0.1 port, for what a
// real web server will not do on request: answer slowly, drop the connection,
// send a bad status line or endless body, redirect to another protocol. Each
// connection is read up to the end of its request head and its body, recorded,
// and handed to the test's handler, which writes whatever bytes it likes.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/AsciiText.h"

namespace kestrel::test {

class ScriptedServer {
public:
    struct Exchange {
        std::string head;  // request line and headers, up to the blank line
        std::string body;
    };
    class Connection {
    public:
        Connection(int fd, const std::atomic<bool>& stopping) : fd(fd), stopping(stopping) {}
        bool send(const std::string& bytes) {
            size_t sent = 0;
            while (sent < bytes.size()) {
                // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes
                // writing to a closed peer return an error instead of raising SIGPIPE, which would
                // by default end the test process.
                const ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (count <= 0) return false;
                sent += size_t(count);
            }
            return true;
        }
        // Waits in small steps, so that stopping the server is never held up.
        bool pause(std::chrono::milliseconds duration) {
            const auto end = std::chrono::steady_clock::now() + duration;
            while (std::chrono::steady_clock::now() < end) {
                if (stopping) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return !stopping;
        }
        bool isStopping() const { return stopping; }

    private:
        int fd;
        // Refers to the server's own flag, so a stop is seen in the middle of a handler; a
        // Connection must not outlive its server.
        const std::atomic<bool>& stopping;
    };
    using Handler = std::function<void(const Exchange&, Connection&)>;

    explicit ScriptedServer(Handler handler) : handler(std::move(handler)) {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // The port was left at 0, so bind picks a free one and getsockname reads it back. If a
        // step fails, no thread starts and port() stays -1.
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(listener, 64) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            serverPort = ntohs(address.sin_port);
            acceptor = std::thread([this] { acceptLoop(); });
        }
    }
    ~ScriptedServer() { stop(); }

    void stop() {
        // Only the first call does the work, so the destructor after an explicit stop() does not
        // join or close again.
        if (stopping.exchange(true)) return;
        // The acceptor is the only thread that adds to workers, so it must end before the loop
        // below walks them.
        if (acceptor.joinable()) acceptor.join();
        for (std::thread& worker : workers) worker.join();
        close(listener);
    }

    int port() const { return serverPort; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(serverPort) + path;
    }
    std::vector<Exchange> exchanges() const {
        std::lock_guard<std::mutex> guard(lock);
        return received;
    }

private:
    void acceptLoop() {
        while (!stopping) {
            pollfd waiting{listener, POLLIN, 0};
            // The 20 ms timeout lets the loop look at stopping again when nobody connects.
            if (poll(&waiting, 1, 20) <= 0) continue;
            const int fd = accept(listener, nullptr, nullptr);
            if (fd < 0) continue;
            workers.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        Exchange exchange;
        if (readRequest(fd, &exchange)) {
            {
                // Recorded before the handler runs, so a client that has its answer finds its
                // request in exchanges().
                std::lock_guard<std::mutex> guard(lock);
                received.push_back(exchange);
            }
            Connection connection(fd, stopping);
            handler(exchange, connection);
        }
        close(fd);
    }

    bool readRequest(int fd, Exchange* exchange) {
        std::string bytes;
        size_t headEnd = std::string::npos;
        size_t wanted = 0;
        for (;;) {
            // The 4 is the blank line's "\r\n\r\n": a head of 60 bytes with Content-Length 5 is
            // complete at 69 bytes.
            if (headEnd != std::string::npos && bytes.size() >= headEnd + 4 + wanted) break;
            pollfd waiting{fd, POLLIN, 0};
            if (stopping) return false;
            if (poll(&waiting, 1, 20) <= 0) continue;
            char chunk[16384];
            const ssize_t count = recv(fd, chunk, sizeof(chunk), 0);
            if (count <= 0) return false;
            bytes.append(chunk, size_t(count));
            // Searches all bytes so far, since the blank line can be split between two reads.
            if (headEnd == std::string::npos && (headEnd = bytes.find("\r\n\r\n")) != std::string::npos) {
                wanted = contentLength(bytes.substr(0, headEnd));
            }
        }
        exchange->head = bytes.substr(0, headEnd);
        exchange->body = bytes.substr(headEnd + 4, wanted);
        return true;
    }

    static size_t contentLength(const std::string& head) {
        const std::string lower = kestrel::asciiLowered(head);
        const size_t at = lower.find("\r\ncontent-length:");
        // 17 is the length of the searched text, line break included; stoul skips the space after
        // it. Without the header the body counts as empty.
        return at == std::string::npos ? 0 : size_t(std::stoul(lower.substr(at + 17)));
    }

    Handler handler;
    int listener = -1;
    int serverPort = -1;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    std::vector<std::thread> workers;
    mutable std::mutex lock;
    std::vector<Exchange> received;
};

} // namespace kestrel::test
