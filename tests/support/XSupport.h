#pragma once
// Helpers for tests that drive real windows on the X display (Xvfb): bounded
// waits, xdotool runs, and what a window manager would do (close requests and
// minimise state).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/VirtualDisplay.h"

extern char** environ;

namespace xsupport {

// Calls `step` and tests `done` until it holds or `seconds` have passed.
inline bool waitUntil(const std::function<bool()>& done, const std::function<void()>& step = {},
                      double seconds = 10.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (step) step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Starts a program with arguments (no shell) and an optional environment;
// with `outputPath`, its standard output and error go to that file.
inline pid_t spawn(const std::vector<std::string>& arguments, char** environment = environ,
                   const std::string& outputPath = {}) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outputPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    const int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

// True once the child has ended; its wait status goes to `status`.
inline bool reaped(pid_t pid, int& status) { return waitpid(pid, &status, WNOHANG) == pid; }

// Runs xdotool with the arguments to its end while `step` runs between looks
// (a window handling its events); true when it ended by itself with status 0.
inline bool runXdotool(std::vector<std::string> arguments, const std::function<void()>& step = {},
                       double seconds = 10.0) {
    arguments.insert(arguments.begin(), "xdotool");
    const pid_t tool = spawn(arguments);
    if (tool <= 0) return false;
    int status = 0;
    if (!waitUntil([&] { return reaped(tool, status); }, step, seconds)) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Display {
public:
    // Windows of other processes may vanish while they are looked at: such
    // errors are ignored instead of ending the test program. An X server
    // resets when its last client leaves and refuses connections meanwhile,
    // so connecting is retried for a bounded time. `name` is a display such
    // as ":5"; null means $DISPLAY, empty no connection at all.
    explicit Display(const char* name = nullptr) {
        if (name && *name == '\0') return;
        waitUntil([&] { return (display = XOpenDisplay(name)) != nullptr; }, {}, 5.0);
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    }
    ~Display() {
        if (display) XCloseDisplay(display);
    }
    ::Display* get() const { return display; }

    // The top-level window with this title whose _NET_WM_PID is `pid` (any pid when 0).
    Window findWindow(const std::string& title, pid_t pid = 0) const {
        return findWindow(title, [&](Window window) { return pid == 0 || windowPid(window) == pid; });
    }

    // The top-level window with this title that `accept` takes: tests running
    // beside each other open windows of the same title on one display.
    Window findWindow(const std::string& title, const std::function<bool(Window)>& accept) const {
        if (!display) return 0;
        Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            if (windowTitle(children[i]) == title && accept(children[i])) found = children[i];
        }
        if (children) XFree(children);
        return found;
    }

    std::string windowTitle(Window window) const {
        char* name = nullptr;
        std::string title;
        if (XFetchName(display, window, &name) && name) title = name;
        if (name) XFree(name);
        return title;
    }

    long windowPid(Window window) const {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        long pid = 0;
        Atom atom = XInternAtom(display, "_NET_WM_PID", False);
        if (XGetWindowProperty(display, window, atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &left,
                               &data) == Success && data && items == 1)
            pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return pid;
    }

    // What a window manager sends when the user closes the window.
    void requestClose(Window window) const {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }

    // What a window manager records when it minimises (IconicState, 3) or
    // restores (NormalState, 1) a window.
    void setWindowState(Window window, long state) const {
        Atom wmState = XInternAtom(display, "WM_STATE", False);
        long data[2] = {state, 0};
        XChangeProperty(display, window, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(data), 2);
        XFlush(display);
    }

private:
    ::Display* display = nullptr;
};

// The test program's one connection to $DISPLAY, open until it ends, so the
// server never resets between the windows the tests open and close.
inline const Display& display() {
    static const Display shared;
    return shared;
}

// The same for the test process's own display (VirtualDisplay.h), which it
// starts: for tests that send input to windows or change their state. Not
// connected when Xvfb did not start.
inline const Display& ownDisplay() {
    static const Display own(ownDisplayName().c_str());
    return own;
}

} // namespace xsupport
