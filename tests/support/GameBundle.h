#pragma once
// A game bundle run by the real `kestrel` program: a temporary folder holding
// a copy of the program beside "jsb-adapter/jsb-builtin.js", "main.js" and
// whatever else the test writes, run with its home, data, config and runtime
// folders inside the bundle's folder. The scripts end the run with close();
// everything the program prints comes back as text. Needs an X display: its
// tests begin with TEST_NEEDS_DISPLAY().
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TemporaryTree.h"
#include "tests/support/TestNeeds.h"

extern char** environ;

namespace kestrel::test {

class GameBundle {
public:
    struct Run {
        std::string output;      // standard output and standard error, interleaved
        bool exited = false;     // ended by itself within the time given
        int exitCode = -1;       // its exit code when it did
        // When its end was seen (within the 10 ms the wait polls at).
        std::chrono::system_clock::time_point endedAt;
    };

    GameBundle() {
        std::filesystem::create_directories(folder());
        std::filesystem::copy_file(std::string(KESTREL_BINARY_DIR) + "/bin/kestrel", program());
        write("jsb-adapter/jsb-builtin.js", "");
    }

    // Writes a file of the bundle (relative to the program's folder).
    std::string write(const std::string& relative, const std::string& contents) const {
        return tree.write("game/" + relative, contents);
    }
    std::string read(const std::string& relative) const { return tree.read("game/" + relative); }
    std::string path(const std::string& relative) const { return tree.path("game/" + relative); }
    // The program's folder, which is also its working directory.
    std::string folder() const { return tree.path("game"); }
    // Where the program's writable folder lies ($XDG_DATA_HOME/kestrel/).
    std::string writableFolder() const { return tree.path("data/kestrel/"); }
    // What the program has printed so far, read from another thread while run() waits.
    std::string outputSoFar() const { return tree.read("output.txt"); }

    // How long a run may last before it counts as hung and is killed: a guard
    // against a program that never ends, long enough for a sanitizer build on
    // a loaded machine (and below CTest's own limit), never a speed check.
    static constexpr double hangGuardSeconds = 90.0;

    // Runs the program through these words (a program and its arguments,
    // given the program to run after them) from now on.
    void runThrough(std::vector<std::string> words) { launcher = std::move(words); }

    // Runs the program with `arguments` and extra "NAME=value" environment
    // entries until it exits or `seconds` pass (then it is killed). With
    // `killWhenPrinted`, it is also killed as soon as its output holds that
    // text (a program stopped midway).
    Run run(double seconds = hangGuardSeconds, const std::vector<std::string>& arguments = {},
            const std::vector<std::string>& extraEnvironment = {}, const std::string& killWhenPrinted = {}) const {
        std::vector<std::string> environment = environmentWith(extraEnvironment);
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> command = launcher;
        command.push_back(program());
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : command) argv.push_back(argument.data());
        argv.push_back(nullptr);

        const std::string outputPath = tree.path("output.txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder().c_str());
        posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);

        Run result;
        if (spawned != 0) return result;
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (waitpid(pid, &status, WNOHANG) != pid) {
            const bool printed =
                !killWhenPrinted.empty() && tree.read("output.txt").find(killWhenPrinted) != std::string::npos;
            if (printed || std::chrono::steady_clock::now() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                result.output = tree.read("output.txt");
                return result;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        result.endedAt = std::chrono::system_clock::now();
        result.output = tree.read("output.txt");
        result.exited = WIFEXITED(status);
        result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
        // A crash shows in the output every failed expectation prints.
        if (WIFSIGNALED(status))
            result.output += "\n[the program was ended by signal " + std::to_string(WTERMSIG(status)) + ": " +
                             strsignal(WTERMSIG(status)) + "]\n";
        return result;
    }

private:
    std::string program() const { return tree.path("game/kestrel"); }

    std::vector<std::string> environmentWith(const std::vector<std::string>& extra) const {
        std::vector<std::string> overrides{
            "HOME=" + tree.folder(), "XDG_DATA_HOME=" + tree.path("data"), "XDG_CONFIG_HOME=" + tree.path("config"),
            "XDG_RUNTIME_DIR=" + tree.folder()};
        overrides.insert(overrides.end(), extra.begin(), extra.end());
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string variable(*entry);
            bool replaced = false;
            for (const std::string& override : overrides)
                replaced = replaced || variable.compare(0, override.find('=') + 1, override, 0, override.find('=') + 1) == 0;
            if (!replaced) environment.push_back(variable);
        }
        environment.insert(environment.end(), overrides.begin(), overrides.end());
        return environment;
    }

    TemporaryTree tree;
    std::vector<std::string> launcher;
};

} // namespace kestrel::test
