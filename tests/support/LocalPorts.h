#pragma once
// Free ports on 127.0.0.1 for the servers a test starts, a check that a
// server has begun to accept connections, a port that refuses every
// connection, and a peer that never answers.
#include <arpa/inet.h>
#include <chrono>
#include <string>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kestrel::test {

// A port that was free a moment ago (the system picks it). Only for a server
// the test starts on it at once: by the time a client connects, another
// test's server may listen there.
inline int findFreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int port = -1;
    socklen_t length = sizeof(address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

inline bool acceptsConnections(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
}

// A port on 127.0.0.1 that refuses every connection for as long as this
// lives: a socket holds it bound and never listens, so no other server can
// take it meanwhile (a port merely found free can be a parallel test's
// server a moment later, and a connection meant to be refused reaches it).
class ClosedPort {
public:
    ClosedPort() {
        holder = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (holder < 0 || bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
    }
    ~ClosedPort() {
        if (holder >= 0) ::close(holder);
    }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    std::string url(const char* scheme) const { return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/"; }

    int holder = -1;
    int port = 0;
};

// A TCP peer on 127.0.0.1 that takes connections (the system's backlog does)
// and never answers them: a socket to it stays in its handshake, and a
// request to it waits for its time-out, until it is ended.
class SilentPeer {
public:
    SilentPeer() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 64) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
    }
    ~SilentPeer() {
        if (listener >= 0) ::close(listener);
    }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;
    // Waits (a bounded time) for the next connection and keeps it open.
    bool accepted() {
        pollfd entry{listener, POLLIN, 0};
        if (poll(&entry, 1, 20000) != 1) return false;
        return accept(listener, nullptr, nullptr) >= 0;
    }
    std::string url(const char* scheme) const { return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/"; }

    int listener = -1;
    int port = 0;
};

} // namespace kestrel::test
