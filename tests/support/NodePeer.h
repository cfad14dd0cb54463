#pragma once
// A real network peer for the tests and benchmarks: one of the Node.js programs
// under tools/peers/, run by the machine's node on 127.0.0.1. The program prints
// "port <n>" when it listens and one line per thing it wants the test to see;
// it ends when asked or when the test's end of its standard input closes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"

extern char** environ;

namespace kestrel::test {

inline std::string peersFolder() { return std::string(KESTREL_SOURCE_DIR) + "/tools/peers"; }

// Runs a program with the arguments (no shell) and waits for it; its exit status,
// or -1 when it could not be started.
inline int runProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class NodePeer {
public:
    // script is relative to tools/peers/, e.g. "ws/echo-server.js". A program
    // that listens on no port (a client) is not waited for.
    explicit NodePeer(const std::string& script, const std::vector<std::string>& extraArguments = {},
                      bool listens = true) {
        std::vector<std::string> arguments = {"node", peersFolder() + "/" + script};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);

        int output[2];
        int input[2];
        if (pipe(output) != 0) return;
        if (pipe(input) != 0) {
            ::close(output[0]);
            ::close(output[1]);
            return;
        }
        fcntl(output[0], F_SETFD, FD_CLOEXEC);
        fcntl(input[1], F_SETFD, FD_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        const int started = posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        stdinWrite = input[1];
        if (started != 0) {
            pid = -1;
            ::close(output[0]);
            return;
        }
        reader = std::thread([this, fd = output[0]] { readLines(fd); });
        if (!listens) return;
        const std::string line = waitForLine("port ", peerStartGuard);
        if (!line.empty()) port = std::atoi(line.c_str() + 5);
    }

    ~NodePeer() { stop(); }
    NodePeer(const NodePeer&) = delete;
    NodePeer& operator=(const NodePeer&) = delete;

    // The port it listens on; 0 when it did not start (see tools/setup.sh).
    int getPort() const { return port; }

    // The first line not yet taken that starts with the prefix, taken; empty
    // when none came in time.
    std::string waitForLine(const std::string& prefix, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> lock(mutex);
        std::string found;
        auto take = [&] {
            for (auto it = lines.begin(); it != lines.end(); ++it) {
                if (it->compare(0, prefix.size(), prefix) == 0) {
                    found = *it;
                    lines.erase(it);
                    return true;
                }
            }
            return ended;
        };
        condition.wait_for(lock, limit, take);
        return found;
    }

    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
            pid = -1;
        }
        if (stdinWrite >= 0) {
            ::close(stdinWrite);
            stdinWrite = -1;
        }
        if (reader.joinable()) reader.join();
    }

private:
    void readLines(int fd) {
        std::string pending;
        char chunk[4096];
        ssize_t got = 0;
        while ((got = ::read(fd, chunk, sizeof chunk)) > 0) {
            pending.append(chunk, static_cast<size_t>(got));
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                std::lock_guard<std::mutex> lock(mutex);
                lines.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
                condition.notify_all();
            }
        }
        ::close(fd);
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        condition.notify_all();
    }

    pid_t pid = -1;
    int stdinWrite = -1;
    int port = 0;
    std::thread reader;
    std::mutex mutex;
    std::condition_variable condition;
    std::deque<std::string> lines;
    bool ended = false;
};

} // namespace kestrel::test
