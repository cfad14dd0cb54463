#pragma once
// A real FTP server for the upload tests: Debian's pyftpdlib, started on a
// free port of 127.0.0.1 over a temporary folder, with one user who may write
// and one who may only read. Stopped when the object goes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryTree.h"

namespace kestrel::test {

class LocalFtpServer {
public:
    static constexpr const char* writer = "uploader";
    static constexpr const char* writerPassword = "Zq7RfLp2Xw9KmT4b";
    static constexpr const char* reader = "reader";
    static constexpr const char* readerPassword = "readonly";

    // With `receivedBytesPerSecond`, the server takes uploaded data no faster
    // than that (a server whose link or disk crawls).
    explicit LocalFtpServer(int receivedBytesPerSecond = 0) {
        int output[2];
        if (pipe2(output, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        std::vector<std::string> words = {"python3", "-c", serverScript, files.folder(), writer, writerPassword,
                                          reader, readerPassword, std::to_string(receivedBytesPerSecond)};
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        if (posix_spawn(&child, systemPython, &actions, nullptr, argv.data(), environ) != 0) child = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        if (child > 0) port = readPort(output[0]);
        close(output[0]);
    }
    ~LocalFtpServer() {
        if (child <= 0) return;
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
    LocalFtpServer(const LocalFtpServer&) = delete;
    LocalFtpServer& operator=(const LocalFtpServer&) = delete;

    // 0 when the server did not start (tools/setup.sh installs python3-pyftpdlib).
    uint16_t listeningPort() const { return port; }
    // The server's folder, which both users see as their root.
    const TemporaryTree& folder() const { return files; }

private:
    // Prints the port it listens on, then serves until it is ended.
    static constexpr const char* serverScript =
        "import logging, sys\n"
        "from pyftpdlib.authorizers import DummyAuthorizer\n"
        "from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler\n"
        "from pyftpdlib.servers import FTPServer\n"
        "logging.basicConfig(level=logging.ERROR)\n"
        "root, user, password, reader, readerPassword, readLimit = sys.argv[1:7]\n"
        "if int(readLimit) > 0:\n"
        "    ThrottledDTPHandler.read_limit = int(readLimit)\n"
        "    FTPHandler.dtp_handler = ThrottledDTPHandler\n"
        "authorizer = DummyAuthorizer()\n"
        "authorizer.add_user(user, password, root, perm='elradfmw')\n"
        "authorizer.add_user(reader, readerPassword, root, perm='elr')\n"
        "FTPHandler.authorizer = authorizer\n"
        "FTPHandler.auth_failed_timeout = 0\n"
        "server = FTPServer(('127.0.0.1', 0), FTPHandler)\n"
        "print(server.socket.getsockname()[1], flush=True)\n"
        "server.serve_forever()\n";

    static uint16_t readPort(int fd) {
        std::string line;
        while (line.find('\n') == std::string::npos) {
            pollfd wanted{fd, POLLIN, 0};
            if (poll(&wanted, 1, int(std::chrono::milliseconds(peerStartGuard).count())) <= 0) return 0;
            char chunk[64];
            const ssize_t got = read(fd, chunk, sizeof(chunk));
            if (got <= 0) return 0;
            line.append(chunk, size_t(got));
        }
        const long value = std::strtol(line.c_str(), nullptr, 10);
        return value > 0 && value < 65536 ? uint16_t(value) : 0;
    }

    TemporaryTree files;
    pid_t child = 0;
    uint16_t port = 0;
};

} // namespace kestrel::test
