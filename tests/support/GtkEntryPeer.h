#pragma once
// The platform's own text field, to type the same keys into as into the
// program's: a GTK 3 entry (or multi-line text view) of
// tests/support/gtk_entry_peer.py in a window of its own on a given X display,
// using the input method its environment names (GTK_IM_MODULE, XMODIFIERS,
// the input method's bus), as any GTK program would. It says exactly what text
// it holds, where its caret is and what the input method is composing in it.
// Stopped when the object goes.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/BoundedWait.h"
#include "tests/support/ChildProcess.h"

extern char** environ;

namespace kestrel::test {

class GtkEntryPeer {
public:
    enum class Field { singleLine, multiLine };

    struct State {
        bool focused = false;   // the field has the keyboard focus of the active window
        size_t caret = 0;       // in characters from the start of the text
        unsigned marks = 0;     // presses of Control_R that passed the field
        std::string text;       // UTF-8, without what is being composed
        std::string preedit;    // what the input method is composing, UTF-8
    };

    // Starts the field on `display` (":N") with the test's environment; what
    // it prints besides its answers goes to `logFile`.
    GtkEntryPeer(const std::string& display, Field field, const std::string& logFile) : displayName(display) {
        // One socket carries the questions and the answers: a write to a
        // peer that has ended fails instead of raising SIGPIPE.
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        std::vector<std::string> arguments{systemPython, KESTREL_SOURCE_DIR "/tests/support/gtk_entry_peer.py"};
        if (field == Field::multiLine) arguments.emplace_back("--multi-line");
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables{"DISPLAY=" + display};
        for (char** variable = environ; *variable != nullptr; ++variable)
            if (std::strncmp(*variable, "DISPLAY=", 8) != 0) variables.emplace_back(*variable);
        std::vector<char*> envp;
        for (std::string& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile.empty() ? "/dev/null" : logFile.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (posix_spawn(&child, systemPython, &actions, nullptr, argv.data(), envp.data()) != 0) child = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        channel = ends[0];
        x = XOpenDisplay(display.c_str());
    }
    ~GtkEntryPeer() {
        if (channel >= 0) shutdown(channel, SHUT_WR);  // the peer ends with its input
        if (child > 0) {
            bool ended = waitWithoutFrames([&] { return waitpid(child, nullptr, WNOHANG) == child; }, 5.0);
            if (!ended) {
                kill(child, SIGKILL);
                waitpid(child, nullptr, 0);
            }
        }
        if (channel >= 0) close(channel);
        if (x) XCloseDisplay(x);
    }
    GtkEntryPeer(const GtkEntryPeer&) = delete;
    GtkEntryPeer& operator=(const GtkEntryPeer&) = delete;

    // Waits until the window is mapped, gives it the keyboard focus, and waits
    // until the field has the focus and `inputContextReady` holds (the test's
    // look at its input method, for the state the keys need there).
    bool waitUntilReady(const std::function<bool()>& inputContextReady = {}) {
        if (child <= 0 || x == nullptr) return false;
        const std::string mapped = readLine();
        if (mapped.rfind("window ", 0) != 0) return false;
        xWindow = static_cast<Window>(std::strtoul(mapped.c_str() + 7, nullptr, 10));
        XSetInputFocus(x, xWindow, RevertToParent, CurrentTime);
        XSync(x, False);
        if (!waitForState([](const State& state) { return state.focused; })) return false;
        return !inputContextReady || waitWithoutFrames(inputContextReady, double(peerStartGuard.count()));
    }

    Window window() const { return xWindow; }

    // What the field holds now; empty when the peer does not answer.
    std::optional<State> state() {
        const std::string line = ask("state");
        std::istringstream words(line);
        std::string word, text, preedit;
        State state;
        int focused = 0;
        if (!(words >> word >> focused >> state.caret >> state.marks >> text >> preedit) || word != "state") return {};
        state.focused = focused == 1;
        state.text = fromHex(text);
        state.preedit = fromHex(preedit);
        return state;
    }

    // Presses Control_R into the focused window and waits until it has passed
    // the field: the input method has then answered every key sent before it.
    // The field's state then, or empty.
    std::optional<State> settledState() {
        const std::optional<State> before = state();
        if (!before) return {};
        std::vector<std::string> words{"xdotool", "key", "Control_R"};
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        std::string variable = "DISPLAY=" + displayName;
        std::vector<char*> envp{variable.data(), nullptr};
        pid_t tool = -1;
        int status = 0;
        if (posix_spawnp(&tool, "xdotool", nullptr, nullptr, argv.data(), envp.data()) != 0) return {};
        if (waitpid(tool, &status, 0) != tool || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
        std::optional<State> settled;
        const unsigned marks = before->marks;
        if (!waitForState([&](const State& now) {
                settled = now;
                return now.marks > marks;
            }))
            return {};
        return settled;
    }

    // Another widget of the window takes the focus, as after a click on it.
    bool moveFocusAway() { return ask("unfocus") == "ok"; }
    bool takeFocus() { return ask("focus") == "ok"; }
    bool clear() { return ask("clear") == "ok"; }

private:
    bool waitForState(const std::function<bool(const State&)>& done) {
        bool answered = true;
        const bool held = waitWithoutFrames(
            [&] {
                const std::optional<State> now = state();
                answered = now.has_value();
                return !answered || done(*now);
            },
            double(peerStartGuard.count()));
        return held && answered;
    }

    std::string ask(const std::string& command) {
        const std::string line = command + "\n";
        if (channel < 0 || send(channel, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) return {};
        return readLine();
    }

    // The next line the peer prints, waiting for it a bounded time.
    std::string readLine() {
        const auto guard = std::chrono::steady_clock::now() + peerStartGuard;
        size_t end;
        while ((end = pending.find('\n')) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(guard - std::chrono::steady_clock::now());
            pollfd readable{channel, POLLIN, 0};
            if (channel < 0 || left.count() <= 0 || poll(&readable, 1, int(left.count())) != 1) return {};
            char chunk[4096];
            const ssize_t got = read(channel, chunk, sizeof chunk);
            if (got <= 0) return {};
            pending.append(chunk, size_t(got));
        }
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        return line;
    }

    static std::string fromHex(const std::string& hex) {
        std::string bytes;
        if (hex == "-") return bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return bytes;
    }

    std::string displayName;
    pid_t child = -1;
    int channel = -1;
    std::string pending;
    ::Display* x = nullptr;
    Window xWindow = 0;
};

} // namespace kestrel::test
