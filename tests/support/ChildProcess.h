#pragma once
// Runs a program from a test as a child process with an argument vector (never
// shell text), and stops exactly that process again, or a function of the test
// in a forked copy of it; and what tests that start peers share: how long a
// peer may take to come up, and the Python to run.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kestrel::test {

// How long a test waits for a peer it starts (a server, a daemon, a display)
// to take connections: a guard against one that never comes up, long enough
// for a loaded machine and a sanitizer build and below CTest's limit of 120 s
// a test, never a speed check.
inline constexpr std::chrono::seconds peerStartGuard{60};

// Debian's interpreter, which tools/setup.sh installs with pyftpdlib. A
// python3 found on PATH may be a version manager's shim, which takes seconds
// to start on a loaded machine and may lack the Debian modules.
inline constexpr const char* systemPython = "/usr/bin/python3";

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(); }

    // Starts the program (looked up on PATH) with standard output and error
    // going to the given file, or inherited when it is empty. With
    // `ownProcessGroup` the program leads a process group of its own, and
    // stopping it stops every process it started too (a daemon's helpers).
    bool start(const std::vector<std::string>& arguments, const std::string& outputFile = std::string(),
               bool ownProcessGroup = false) {
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!outputFile.empty()) {
            posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (ownProcessGroup) {
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes, 0);
        }
        const int status = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        group = ownProcessGroup;
        if (status != 0) pid = -1;
        return pid > 0;
    }

    // Whether the process has ended (on its own or stopped).
    bool hasExited() {
        if (pid <= 0) return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return true;
        }
        return false;
    }

    // Waits until the process ends by itself: its exit status, or -1 when a
    // signal ended it.
    int waitForExit() {
        if (pid <= 0) return -1;
        int status = 0;
        const bool ended = waitpid(pid, &status, 0) == pid;
        pid = -1;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void stop() {
        if (pid <= 0) return;
        const pid_t target = group ? -pid : pid;
        kill(target, SIGTERM);
        int status = 0;
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            usleep(10000);
        }
        kill(target, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
    }

    pid_t id() const { return pid; }

private:
    pid_t pid = -1;
    bool group = false;
};

// What a function run in a forked copy of the test returned, and how that copy
// ended (as waitpid gives it; -1 when it could not be started).
struct ForkedRun {
    std::string output;
    int status = -1;
    bool exitedWithZero() const { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Runs the function in a forked copy of this process, for what the test's own
// process must not go through (a change of user, a limit on file sizes, a
// library loaded for the first time), and waits for that copy to end. The
// copy exits with 0 once the text the function returns has reached this
// process, without running any clean-up, or with the code of an _exit the
// function makes.
inline ForkedRun runForked(const std::function<std::string()>& body) {
    ForkedRun run;
    int results[2];
    if (pipe(results) != 0) return run;
    const pid_t child = fork();
    if (child < 0) {
        close(results[0]);
        close(results[1]);
        return run;
    }
    if (child == 0) {
        close(results[0]);
        const std::string text = body();
        _exit(write(results[1], text.data(), text.size()) == ssize_t(text.size()) ? 0 : 120);
    }
    close(results[1]);
    char chunk[4096];
    for (ssize_t got; (got = read(results[0], chunk, sizeof chunk)) > 0;) run.output.append(chunk, size_t(got));
    close(results[0]);
    if (waitpid(child, &run.status, 0) != child) run.status = -1;
    return run;
}

} // namespace kestrel::test
