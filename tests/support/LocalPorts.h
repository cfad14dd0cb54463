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

// The address of a port of 127.0.0.1 (0: one the system picks at bind).
inline sockaddr_in loopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// A TCP socket bound to a port of 127.0.0.1 that the system picks, and
// listening when asked; -1 when that failed. `port` gets the port.
inline int bindLoopbackSocket(bool listening, int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address = loopbackAddress(0);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || (listening && listen(fd, 64) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

inline std::string loopbackUrl(const char* scheme, int port) {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/";
}

// A port that was free a moment ago (the system picks it). Only for a server
// the test starts on it at once: by the time a client connects, another
// test's server may listen there.
inline int findFreePort() {
    int port = -1;
    const int fd = bindLoopbackSocket(false, port);
    if (fd >= 0) close(fd);
    return fd >= 0 ? port : -1;
}

inline bool acceptsConnections(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    const sockaddr_in address = loopbackAddress(port);
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
}

// A port on 127.0.0.1 that refuses every connection for as long as this
// lives: a socket holds it bound and never listens, so no other server can
// take it meanwhile (a port merely found free can be a parallel test's
// server a moment later, and a connection meant to be refused reaches it).
class ClosedPort {
public:
    ClosedPort() : holder(bindLoopbackSocket(false, port)) {}
    ~ClosedPort() {
        if (holder >= 0) ::close(holder);
    }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    std::string url(const char* scheme) const { return loopbackUrl(scheme, port); }

    int port = 0;
    int holder = -1;
};

// A TCP peer on 127.0.0.1 that takes connections (the system's backlog does)
// and never answers them: a socket to it stays in its handshake, and a
// request to it waits for its time-out, until it is ended.
class SilentPeer {
public:
    SilentPeer() : listener(bindLoopbackSocket(true, port)) {}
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
    std::string url(const char* scheme) const { return loopbackUrl(scheme, port); }

    int port = 0;
    int listener = -1;
};

} // namespace kestrel::test
