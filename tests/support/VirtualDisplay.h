#pragma once
// An X server of a test's own (Xvfb, 1920x1080, 24-bit, 96 dpi). Tests that
// send input to a window or read the screen run on one, so that no window of
// another test running beside them can cover theirs, take the keyboard focus
// or show in their pixels. The server ends with the object, and with the test
// process if that dies first.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

extern char** environ;

namespace xsupport {

class VirtualDisplay {
public:
    // Starts the server and waits (a bounded time) until it takes connections.
    // Call it from the thread that lives as long as the display is needed: the
    // server is ended when that thread's process or thread ends.
    VirtualDisplay() {
        const std::string program = findProgram("Xvfb");
        if (program.empty()) return;
        std::vector<std::string> arguments{"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24",
                                           "-dpi", "96", "-nolisten", "tcp", "-noreset"};
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            // Only async-signal-safe calls until the exec.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(1);
            dup2(ends[1], 3);  // Xvfb writes its display number there once it listens
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            execve(program.c_str(), argv.data(), environ);
            _exit(127);
        }
        close(ends[1]);
        std::string number;
        pollfd readable{ends[0], POLLIN, 0};
        char c = 0;
        const int guard = int(std::chrono::milliseconds(kestrel::test::peerStartGuard).count());
        while (pid > 0 && poll(&readable, 1, guard) == 1 && read(ends[0], &c, 1) == 1 && c != '\n') number += c;
        close(ends[0]);
        if (!number.empty()) name = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", or empty when the server did not start.
    std::string name;

private:
    static std::string findProgram(const std::string& program) {
        const char* path = std::getenv("PATH");
        std::string folders = path ? path : "/usr/bin:/bin";
        size_t start = 0;
        while (start <= folders.size()) {
            const size_t end = std::min(folders.find(':', start), folders.size());
            const std::string candidate = folders.substr(start, end - start) + "/" + program;
            if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
            start = end + 1;
        }
        return {};
    }

    pid_t pid = -1;
};

// The test process's own display, started by the first call (on the main
// thread, before anything connects to X) and ended with the process. From then
// on $DISPLAY names it, so GLFW, the programs the test starts and xdotool all
// use it. CTest runs every test case as a process of its own, so each case has
// a display nobody else uses; run by hand, one binary's cases share one, one
// after the other. Empty when Xvfb did not start.
inline const std::string& ownDisplayName() {
    static const std::string name = [] {
        static const VirtualDisplay display;
        if (!display.name.empty()) setenv("DISPLAY", display.name.c_str(), 1);
        return display.name;
    }();
    return name;
}

} // namespace xsupport
