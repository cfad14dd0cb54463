#pragma once
// A TCP peer on 127.0.0.1 that takes every connection, reads what the client
// sends first (for https, its TLS client hello) and never answers: the
// client's handshake stalls there until the client gives up or the peer ends.
// It counts the connections that have sent something in a file, written
// whole each time, so that a program under test can wait until its own
// requests are stalled mid-handshake before it goes on.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LocalPorts.h"

namespace kestrel::test {

class StallingPeer {
public:
    // `countFile`: where the number of stalled connections is written.
    explicit StallingPeer(std::string countFile) : countFile(std::move(countFile)) {
        listener = bindLoopbackSocket(true, port);
        if (listener < 0 || pipe(stopPipe) != 0) return;
        writeCount();
        server = std::thread([this] { serve(); });
    }
    ~StallingPeer() {
        if (server.joinable()) {
            const char stop = 's';
            (void)!::write(stopPipe[1], &stop, 1);
            server.join();
        }
        for (int fd : {listener, stopPipe[0], stopPipe[1]})
            if (fd >= 0) ::close(fd);
    }
    StallingPeer(const StallingPeer&) = delete;
    StallingPeer& operator=(const StallingPeer&) = delete;

    bool isRunning() const { return server.joinable(); }
    std::string url(const char* scheme, const std::string& path = "/") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
    }

    int port = 0;

private:
    struct Connection {
        int fd;
        bool heard;
    };

    void serve() {
        std::vector<Connection> connections;
        for (;;) {
            std::vector<pollfd> watched{{stopPipe[0], POLLIN, 0}, {listener, POLLIN, 0}};
            for (const Connection& connection : connections) watched.push_back({connection.fd, POLLIN, 0});
            if (poll(watched.data(), watched.size(), -1) < 0) break;
            if (watched[0].revents != 0) break;
            if (watched[1].revents & POLLIN) {
                const int accepted = accept(listener, nullptr, nullptr);
                if (accepted >= 0) connections.push_back({accepted, false});
            }
            for (size_t i = 2; i < watched.size(); ++i) {
                if (watched[i].revents == 0) continue;
                Connection& connection = connections[i - 2];
                char bytes[4096];
                const ssize_t read = ::read(connection.fd, bytes, sizeof bytes);
                if (read > 0 && !connection.heard) {
                    connection.heard = true;
                    ++stalled;
                    writeCount();
                } else if (read <= 0) {
                    // The client gave up: the connection goes, its count stays.
                    ::close(connection.fd);
                    connection.fd = -1;
                }
            }
            std::vector<Connection> open;
            for (const Connection& connection : connections)
                if (connection.fd >= 0) open.push_back(connection);
            connections.swap(open);
        }
        for (const Connection& connection : connections) ::close(connection.fd);
    }

    // Written beside and renamed into place: a reader sees a whole number.
    void writeCount() const {
        const std::string fresh = countFile + ".new";
        if (FILE* file = std::fopen(fresh.c_str(), "w")) {
            std::fprintf(file, "%d", stalled);
            std::fclose(file);
            std::rename(fresh.c_str(), countFile.c_str());
        }
    }

    std::string countFile;
    int listener = -1;
    int stopPipe[2] = {-1, -1};
    int stalled = 0;
    std::thread server;
};

} // namespace kestrel::test
