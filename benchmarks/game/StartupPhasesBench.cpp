// Start-up of the real `kestrel` executable by phase, under an X display
// (xvfb-run will do). Each round starts the program from a bundle folder whose
// main.js closes the window at the first gameTick, with KESTREL_STARTUP_PHASES
// set so the program prints its marks; the marks and the spawn time share the
// monotonic clock. A program that does nothing (/bin/true) is started in the
// same rounds as the baseline of process start, and a bare GLFW program that
// opens the same 1920x1080 window with its GL context as the floor under the
// first gameTick (its context current) and under the first frame (its first
// present), and the same bare program linked to V8's library, which shows how
// much of the distance loading that library alone takes. Medians of the
// rounds, one line per phase, then the program beside its floors.
// Usage: startup_phases_bench [rounds] [extra environment...]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/StartupPhases.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const mainScript =
    "var ticks = 0;\n"
    "function gameTick() { if (++ticks === 1) close(); }\n";

struct Run {
    int64_t spawnedAt = 0;
    int64_t exitedAt = 0;
    std::map<std::string, int64_t> marks;
    bool ok = false;
};

// Starts the program with the extra environment, reads its stderr for marks.
Run runOnce(const std::string& program, const std::vector<std::string>& extraEnvironment) {
    Run run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> environment;
    for (char** each = environ; *each != nullptr; ++each) environment.emplace_back(*each);
    environment.emplace_back("KESTREL_STARTUP_PHASES=1");
    for (const std::string& each : extraEnvironment) environment.push_back(each);
    std::vector<char*> envp;
    for (std::string& each : environment) envp.push_back(each.data());
    envp.push_back(nullptr);
    std::string programCopy = program;
    char* argv[] = {programCopy.data(), nullptr};

    pid_t child = 0;
    run.spawnedAt = kestrel::monotonicNanoseconds();
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return run;
    }
    std::string output;
    char chunk[4096];
    for (ssize_t got; (got = read(pipeFds[0], chunk, sizeof chunk)) > 0;) output.append(chunk, size_t(got));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.exitedAt = kestrel::monotonicNanoseconds();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    size_t start = 0;
    while (start < output.size()) {
        const size_t end = std::min(output.find('\n', start), output.size());
        char name[64];
        long long at = 0;
        if (std::sscanf(output.c_str() + start, "startup phase %63s %lld", name, &at) == 2) run.marks[name] = at;
        start = end + 1;
    }
    return run;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The bundle folder beside this bench: the program, an empty adapter and main.js.
std::string makeBundle(const fs::path& folder) {
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder / "jsb-adapter");
    std::ofstream(folder / "jsb-adapter" / "jsb-builtin.js") << "\n";
    std::ofstream(folder / "main.js") << mainScript;
    const fs::path program = folder / "kestrel";
    fs::create_hard_link(KESTREL_EXECUTABLE, program, error);
    if (error) fs::copy_file(KESTREL_EXECUTABLE, program, error);
    return error ? std::string() : program.string();
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::vector<std::string> extraEnvironment(argv + std::min(argc, 2), argv + argc);
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "no DISPLAY: run under xvfb-run -a\n");
        return 1;
    }
    const fs::path folder = fs::path(argv[0]).parent_path() / ("startup-bundle-" + std::to_string(getpid()));
    const std::string program = makeBundle(folder);
    if (program.empty()) {
        std::fprintf(stderr, "could not place the program in %s\n", folder.c_str());
        return 1;
    }

    // Phase name, the mark that ends it (the previous one starts it).
    const char* const phases[][2] = {
        {"dynamic loading (spawn to relocated, less a bare process start)", "relocated"},
        {"library constructors", "constructed"},
        {"the program's own static start-up", "main"},
        {"window and GL context", "window"},
        {"waiting for the engine's set-up thread", "engine-joined"},
        {"the rest of the application, the launch, the engine taken over", "engine"},
        {"scripts", "scripts"},
        {"launch's end to the first gameTick", "first-tick"},
        {"first frame (its gameTick and its present)", "first-frame"},
    };
    // The window phase's parts, from "main" to "window".
    const char* const windowParts[][2] = {
        {"  glfwInit (X connection)", "glfw-init"},
        {"  GL driver (one GLX query loads the vendor and its driver)", "gl-driver"},
        {"  window creation (and its GLX context)", "window-created"},
        {"  context made current", "context-current"},
        {"  GL version check and entry points", "gl-loaded"},
        {"  rest of the view and application", "window"},
    };
    // The engine's set-up thread, beside the window from "main" on.
    const char* const setUpParts[][2] = {
        {"  set-up thread: V8 platform (from main)", "engine-platform"},
        {"  set-up thread: isolate and context", "engine-isolate"},
        {"  set-up thread: the modules' classes registered", "engine-classes"},
    };
    std::vector<double> bare, total, toFirstTick, floorWindow, floorFrame, tickAboveFloor, frameAboveFloor;
    std::vector<double> v8FloorWindow, tickAboveV8Floor;
    std::map<std::string, std::vector<double>> durations;
    int failed = 0;
    for (int round = 0; round < rounds; ++round) {
        const Run baseline = runOnce("/bin/true", {});
        const Run floor = runOnce(BARE_WINDOW_FLOOR, {});
        const bool floorOpened =
            floor.ok && floor.marks.count("window") == 1 && floor.marks.count("first-frame") == 1;
        if (floorOpened) {
            floorWindow.push_back(double(floor.marks.at("window") - floor.spawnedAt) / 1e6);
            floorFrame.push_back(double(floor.marks.at("first-frame") - floor.spawnedAt) / 1e6);
        }
        const Run v8Floor = runOnce(BARE_WINDOW_FLOOR_WITH_V8, {});
        const bool v8FloorOpened = v8Floor.ok && v8Floor.marks.count("window") == 1;
        if (v8FloorOpened) v8FloorWindow.push_back(double(v8Floor.marks.at("window") - v8Floor.spawnedAt) / 1e6);
        const Run run = runOnce(program, extraEnvironment);
        bool complete = run.ok;
        for (const auto& phase : phases) complete = complete && run.marks.count(phase[1]) == 1;
        if (!complete) {
            ++failed;
            continue;
        }
        const double bareMs = double(baseline.exitedAt - baseline.spawnedAt) / 1e6;
        bare.push_back(bareMs);
        int64_t previous = run.spawnedAt;
        for (const auto& phase : phases) {
            double ms = double(run.marks.at(phase[1]) - previous) / 1e6;
            if (previous == run.spawnedAt) ms -= bareMs;
            durations[phase[0]].push_back(ms);
            previous = run.marks.at(phase[1]);
        }
        total.push_back(double(run.marks.at("first-frame") - run.spawnedAt) / 1e6);
        toFirstTick.push_back(double(run.marks.at("first-tick") - run.spawnedAt) / 1e6);
        // The round's own floor, started just before: a shared machine's load
        // moves both alike, so their difference holds better than the medians'.
        if (floorOpened) {
            tickAboveFloor.push_back(toFirstTick.back() - floorWindow.back());
            frameAboveFloor.push_back(total.back() - floorFrame.back());
        }
        if (v8FloorOpened) tickAboveV8Floor.push_back(toFirstTick.back() - v8FloorWindow.back());
        // Each list of parts runs one after the other from "main"; a part
        // whose mark the program does not print joins the next one.
        const auto addParts = [&](const auto& parts) {
            int64_t from = run.marks.at("main");
            for (const auto& part : parts) {
                if (run.marks.count(part[1]) == 0) continue;
                durations[part[0]].push_back(double(run.marks.at(part[1]) - from) / 1e6);
                from = run.marks.at(part[1]);
            }
        };
        addParts(windowParts);
        addParts(setUpParts);
    }
    std::error_code error;
    fs::remove_all(folder, error);
    if (total.empty()) {
        std::fprintf(stderr, "no complete run in %d (does the program start here?)\n", rounds);
        return 1;
    }
    std::printf("start-up of %s, medians of %zu rounds%s\n", KESTREL_EXECUTABLE, total.size(),
                failed ? " (some rounds failed)" : "");
    std::printf("%-66s %9.2f ms\n", "process start (baseline: /bin/true, spawn to exit)", median(bare));
    for (const auto& phase : phases) {
        std::printf("%-66s %9.2f ms\n", phase[0], median(durations[phase[0]]));
        if (std::strcmp(phase[1], "window") != 0) continue;
        for (const auto& part : windowParts)
            if (!durations[part[0]].empty()) std::printf("%-66s %9.2f ms\n", part[0], median(durations[part[0]]));
        for (const auto& part : setUpParts)
            if (!durations[part[0]].empty()) std::printf("%-66s %9.2f ms\n", part[0], median(durations[part[0]]));
    }
    std::printf("%-66s %9.2f ms\n", "total: spawn to first gameTick", median(toFirstTick));
    std::printf("%-66s %9.2f ms\n", "total: spawn to first frame presented", median(total));
    if (floorWindow.empty()) {
        std::printf("the bare GLFW window did not open: no floor\n");
        return 0;
    }
    const double windowFloor = median(floorWindow), frameFloor = median(floorFrame);
    std::printf("%-66s %9.2f ms\n", "floor: bare GLFW window, spawn to its context current", windowFloor);
    std::printf("%-66s %9.2f ms\n", "floor: bare GLFW window, spawn to its first present", frameFloor);
    std::printf("%-66s %9.2f ms\n", "first gameTick above the floor", median(toFirstTick) - windowFloor);
    std::printf("%-66s %9.2f ms\n", "first frame above the floor", median(total) - frameFloor);
    std::printf("%-66s %9.2f ms\n", "first gameTick above its round's floor (median)", median(tickAboveFloor));
    std::printf("%-66s %9.2f ms\n", "first frame above its round's floor (median)", median(frameAboveFloor));
    if (!v8FloorWindow.empty()) {
        const double v8Floor = median(v8FloorWindow);
        std::printf("%-66s %9.2f ms\n", "floor with V8's library linked, spawn to its context current", v8Floor);
        std::printf("%-66s %9.2f ms\n", "  of which loading V8's library (above the bare floor)", v8Floor - windowFloor);
        std::printf("%-66s %9.2f ms\n", "first gameTick above the floor with V8's library", median(toFirstTick) - v8Floor);
        std::printf("%-66s %9.2f ms\n", "first gameTick above its round's floor with V8's library (median)",
                    median(tickAboveV8Floor));
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::printf("machine load: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
