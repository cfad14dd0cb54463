#pragma once
// A name server that never answers: a UDP socket bound to port 53 on an
// address of its own in 127.0.0.0/8 that takes every query and replies to
// none, and a resolv.conf naming it. A process that uses that resolv.conf
// waits in each name look-up for the whole time-out the file gives (the
// system's resolver cannot be interrupted), as it does when the machine's
// resolver drops queries. The file is put over /etc/resolv.conf in a mount
// namespace of the test's own (needs root, as the tests run under CI): either
// for a program the test starts (launcher()) or for the calling process
// (useInThisProcess(), before it starts any thread).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/TemporaryTree.h"

namespace kestrel::test {

class SilentNameServer {
public:
    // Each look-up waits `timeoutSeconds` for each of `attempts` tries.
    explicit SilentNameServer(int timeoutSeconds = 5, int attempts = 2) {
        // An address of its own, so that tests running at once never share one.
        for (unsigned tried = 0; tried < 4096 && socketFd < 0; ++tried) {
            const unsigned pick = (unsigned(getpid()) * 7 + tried) % 65024 + 256;
            const std::string candidate = "127.53." + std::to_string(pick >> 8) + "." + std::to_string(pick & 255);
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return;
            sockaddr_in where{};
            where.sin_family = AF_INET;
            where.sin_port = htons(53);
            inet_pton(AF_INET, candidate.c_str(), &where.sin_addr);
            if (bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) == 0) {
                socketFd = fd;
                address = candidate;
            } else {
                ::close(fd);
            }
        }
        if (socketFd < 0) return;
        configuration = files.write("resolv.conf", "nameserver " + address + "\noptions timeout:" +
                                                       std::to_string(timeoutSeconds) +
                                                       " attempts:" + std::to_string(attempts) + "\n");
    }
    ~SilentNameServer() {
        if (socketFd >= 0) ::close(socketFd);
    }
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    bool isRunning() const { return socketFd >= 0; }
    const std::string& resolverAddress() const { return address; }

    // The words that run a program, given after them, with this server as its
    // only name server.
    std::vector<std::string> launcher() const {
        return {"unshare", "--mount", "--propagation", "private", "sh", "-c",
                "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"", configuration};
    }

    // Makes it the calling process's only name server: false when the mount
    // namespace or the mount is refused.
    bool useInThisProcess() const {
        return isRunning() && unshare(CLONE_NEWNS) == 0 &&
               mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount(configuration.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    }

private:
    TemporaryTree files;
    int socketFd = -1;
    std::string address;
    std::string configuration;
};

} // namespace kestrel::test
