#pragma once
// Runs a benchmark program as the game program itself: the program finds
// main.js beside its executable, as the real `kestrel` does, so the bench
// copies itself into a temporary bundle folder with the script and runs the
// copy with "--in-bundle", where the application starts with the bench's own
// script functions registered.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "game/AppDelegate.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "tests/support/TemporaryTree.h"

namespace kestrel::bench {

// Writes `mainScript` as the bundle's main.js, runs a copy of this executable
// named `copyName` in it and gives its exit status; `usage`, when given, gets
// the copy's resource use (its peak resident memory among them).
inline int runSelfInBundle(const std::string& mainScript, const char* copyName, rusage* usage = nullptr) {
    kestrel::test::TemporaryTree tree;
    tree.write("game/jsb-adapter/jsb-builtin.js", "");
    tree.write("game/main.js", mainScript);
    const std::string copy = tree.path(std::string("game/") + copyName);
    std::filesystem::copy_file("/proc/self/exe", copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    setenv("HOME", tree.folder().c_str(), 1);
    setenv("XDG_DATA_HOME", tree.path("data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", tree.path("config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", tree.folder().c_str(), 1);
    if (chdir(tree.path("game").c_str()) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
        execl(copy.c_str(), copy.c_str(), "--in-bundle", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage used{};
    if (child < 0 || wait4(child, &status, 0, &used) != child) return 1;
    if (usage != nullptr) *usage = used;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The whole main of such a bench: in the bundle, the application of the given
// window size with `registerCallback` added; outside, the run of the copy.
inline int runGameBench(int argc, char** argv, const std::string& mainScript, const char* copyName,
                        se::ScriptEngine::RegisterCallback registerCallback, int32_t width, int32_t height) {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "needs an X display (run under xvfb-run -a)\n");
        return 2;
    }
    if (argc > 1 && std::strcmp(argv[1], "--in-bundle") == 0) {
        se::ScriptEngine::getInstance()->addRegisterCallback(registerCallback);
        AppDelegate application(width, height);
        application.runMainLoop();
        return 0;
    }
    return runSelfInBundle(mainScript, copyName);
}

} // namespace kestrel::bench
