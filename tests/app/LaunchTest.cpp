#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/SingleInstanceLock.h"
#include "platform/UrlSchemeRegistration.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/StallingPeer.h"
#include "tests/support/XSupport.h"

namespace {

const std::string kestrelProgram = std::string(KESTREL_BINARY_DIR) + "/bin/kestrel";

void writeFile(const std::string& path, const std::string& text);

// Runs the `kestrel` program with its home, data, config and runtime folders
// in a fresh temporary folder.
class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(xsupport::ownDisplayName().empty()) << "Xvfb did not start: run tools/setup.sh";
        ASSERT_NE(x.get(), nullptr) << "cannot connect to the test's own X display";
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-launch-XXXXXX").string();
        root = mkdtemp(pattern.data());
        const std::pair<const char*, std::string> overrides[] = {
            {"HOME", root}, {"XDG_DATA_HOME", root + "/data"}, {"XDG_CONFIG_HOME", root + "/config"},
            {"XDG_RUNTIME_DIR", root}};
        for (char** entry = environ; *entry; ++entry) {
            const std::string variable(*entry);
            bool replaced = false;
            for (const auto& [name, value] : overrides)
                replaced = replaced || variable.rfind(std::string(name) + "=", 0) == 0;
            if (!replaced) environment.push_back(variable);
        }
        for (const auto& [name, value] : overrides) environment.push_back(std::string(name) + "=" + value);
        for (std::string& variable : environment) environmentPointers.push_back(variable.data());
        environmentPointers.push_back(nullptr);
    }
    void TearDown() override {
        for (pid_t pid : started) {
            int status = 0;
            if (!xsupport::reaped(pid, status)) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
        }
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }

    pid_t startKestrel(const std::vector<std::string>& arguments = {}, const std::string& program = kestrelProgram,
                       const std::string& outputPath = {}) {
        return startKestrelWith(environmentPointers.data(), arguments, program, outputPath);
    }
    // With the fixture's environment but its DISPLAY replaced (`display`
    // empty: none at all).
    pid_t startKestrelOnDisplay(const std::string& display, const std::string& outputPath = {}) {
        std::vector<std::string> changed;
        for (const std::string& variable : environment)
            if (variable.rfind("DISPLAY=", 0) != 0) changed.push_back(variable);
        if (!display.empty()) changed.push_back("DISPLAY=" + display);
        std::vector<char*> pointers;
        for (std::string& variable : changed) pointers.push_back(variable.data());
        pointers.push_back(nullptr);
        return startKestrelWith(pointers.data(), {}, kestrelProgram, outputPath);
    }
    pid_t startKestrelWith(char** envp, const std::vector<std::string>& arguments, const std::string& program,
                           const std::string& outputPath) {
        std::vector<std::string> command{program};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const pid_t pid = xsupport::spawn(command, envp, outputPath);
        if (pid > 0) started.push_back(pid);
        return pid;
    }
    // The fixture's environment with some variables replaced or (an entry
    // "NAME" without '=') removed.
    std::vector<std::string> environmentWith(const std::vector<std::string>& changes) const {
        std::vector<std::string> changed;
        for (const std::string& variable : environment) {
            bool replaced = false;
            for (const std::string& change : changes)
                replaced = replaced || variable.rfind(change.substr(0, change.find('=')) + "=", 0) == 0;
            if (!replaced) changed.push_back(variable);
        }
        for (const std::string& change : changes)
            if (change.find('=') != std::string::npos) changed.push_back(change);
        return changed;
    }
    pid_t startKestrelWithEnvironment(std::vector<std::string> variables, const std::vector<std::string>& arguments,
                                      const std::string& program, const std::string& outputPath) {
        std::vector<char*> pointers;
        for (std::string& variable : variables) pointers.push_back(variable.data());
        pointers.push_back(nullptr);
        return startKestrelWith(pointers.data(), arguments, program, outputPath);
    }
    // A copy of the program in `folder` (below the fixture's root) beside the scripts; its path.
    std::string gameIn(const std::string& folder, const std::string& mainScript) {
        const std::string program = root + "/" + folder + "/kestrel";
        std::filesystem::create_directories(root + "/" + folder);
        std::filesystem::copy_file(kestrelProgram, program);
        writeFile(root + "/" + folder + "/jsb-adapter/jsb-builtin.js", "");
        writeFile(root + "/" + folder + "/main.js", mainScript);
        return program;
    }
    Window waitForWindow(pid_t pid) {
        Window window = 0;
        xsupport::waitUntil([&] { return (window = x.findWindow("Kestrel Game", pid)) != 0; }, {}, 30.0);
        return window;
    }
    // The instance opens its window, and closed as a window manager would, exits with status 0.
    void expectItCarriesOn(pid_t pid) {
        const Window window = waitForWindow(pid);
        ASSERT_NE(window, 0u);
        x.requestClose(window);
        const int status = waitForExit(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // The lock file of a program (a full path) started with the fixture's runtime folder.
    std::string lockPathOf(const std::string& program) const {
        kestrel::test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", root.c_str());
        return kestrel::platform::SingleInstanceLock("Global\\DARA2_PC_CN_SingleInstance_Mutex",
                                                     std::filesystem::canonical(program).string())
            .path();
    }
    // The wait status once the process has ended; fails the test when it does not.
    int waitForExit(pid_t pid) {
        int status = -1;
        EXPECT_TRUE(xsupport::waitUntil([&] { return xsupport::reaped(pid, status); }, {}, 30.0));
        return status;
    }

    std::string root;
    std::vector<std::string> environment;
    std::vector<char*> environmentPointers;
    std::vector<pid_t> started;
    // Made with the fixture, before SetUp copies the environment, which then
    // names the test's own display: the tests close the program's window as a
    // window manager would.
    const xsupport::Display& x = xsupport::ownDisplay();
};

std::string readFile(const std::string& path);

// Whether the text holds the piece.
bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

std::string readFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

} // namespace

TEST_F(LaunchTest, RegistersSchemeOpensWindowAndExitsWithZeroOnClose) {
    const pid_t kestrel = startKestrel();
    ASSERT_GT(kestrel, 0);
    const Window window = waitForWindow(kestrel);
    ASSERT_NE(window, 0u);

    // The scheme is registered after the first frame, so the files may come
    // a little after the window.
    const std::string entryPath = root + "/data/applications/kestrel-vodivizarev.desktop";
    EXPECT_TRUE(xsupport::waitUntil([&] { return std::filesystem::exists(root + "/config/mimeapps.list"); }));
    const std::string entry = readFile(entryPath);
    EXPECT_EQ(entry, kestrel::platform::desktopEntryText(
                         {"vodivizarev", "URL:VODIVizArev Protocol", std::filesystem::canonical(kestrelProgram)}));
    EXPECT_EQ(readFile(root + "/config/mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/vodivizarev=kestrel-vodivizarev.desktop\n");

    x.requestClose(window);
    const int status = waitForExit(kestrel);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(LaunchTest, RegistersTheSchemeAfterTheFirstFrame) {
    // The first tick runs before the first frame is presented: the desktop
    // entry is not there yet; by the third tick it is.
    const std::string folder = root + "/game";
    const std::string program = folder + "/kestrel";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(kestrelProgram, program);
    const std::string entryPath = root + "/data/applications/kestrel-vodivizarev.desktop";
    writeFile(folder + "/jsb-adapter/jsb-builtin.js", "");
    writeFile(folder + "/main.js",
              "var ticks = 0;\n"
              "function entry() { return jsb.FileUtils.getInstance().getStringFromFile('" + entryPath +
                  "').length > 0; }\n"
              "window.gameTick = function () {\n"
              "  ++ticks;\n"
              "  if (ticks === 1 || ticks === 3) console.log('TICK ' + ticks + ' ENTRY ' + entry());\n"
              "  if (ticks === 3) close();\n"
              "};\n");
    const std::string output = root + "/output.txt";

    const pid_t kestrel = startKestrel({}, program, output);
    ASSERT_GT(kestrel, 0);
    const int status = waitForExit(kestrel);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string text = readFile(output);
    EXPECT_NE(text.find("TICK 1 ENTRY false"), std::string::npos) << text;
    EXPECT_NE(text.find("TICK 3 ENTRY true"), std::string::npos) << text;
    EXPECT_EQ(readFile(entryPath), kestrel::platform::desktopEntryText(
                                       {"vodivizarev", "URL:VODIVizArev Protocol", std::filesystem::canonical(program)}));
}

// The first closes as when its window is closed (status 0), and only then
// does the second hold the lock.
TEST_F(LaunchTest, SecondInstanceEndsTheFirstAndCarriesOn) {
    const pid_t first = startKestrel();
    ASSERT_GT(first, 0);
    ASSERT_NE(waitForWindow(first), 0u);
    // The first holds the instance lock (from the start of its main).
    const std::string lock = lockPathOf(kestrelProgram);
    ASSERT_TRUE(xsupport::waitUntil(
        [&] { return kestrel::platform::SingleInstanceLock::holderOf(lock) == long(first); }, {}, 30.0));

    const pid_t second = startKestrel({"vodivizarev://join?code=1"});
    ASSERT_GT(second, 0);
    const int firstStatus = waitForExit(first);
    EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << firstStatus;

    expectItCarriesOn(second);
}

// The X display (over TCP, port 6000 plus its number) of a peer on 127.0.0.1.
std::string displayAtPort(int port) { return "127.0.0.1:" + std::to_string(port - 6000); }

// An instance started while the first is still opening its window (its
// display, a peer that never answers, holds it there for good) ends the
// first and carries on, as one started after the first's window does.
TEST_F(LaunchTest, SecondInstanceStartedWhileTheFirstOpensItsWindowEndsIt) {
    const std::string held = root + "/display.count";
    kestrel::test::StallingPeer silentDisplay(held);
    ASSERT_TRUE(silentDisplay.isRunning());
    ASSERT_GT(silentDisplay.port, 6000);
    const pid_t first = startKestrelOnDisplay(displayAtPort(silentDisplay.port));
    ASSERT_GT(first, 0);
    // The first has asked its display for a connection: its window's set-up has begun.
    ASSERT_TRUE(xsupport::waitUntil([&] { return readFile(held) == "1"; }, {}, 30.0));

    const pid_t second = startKestrel();
    ASSERT_GT(second, 0);
    const int firstStatus = waitForExit(first);
    EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << firstStatus;
    expectItCarriesOn(second);
}

// Two instances started one right after the other: whichever reaches the
// lock first, the one started later is the one that carries on; the first
// ends with status 0 (ended by the second, or by itself on finding the newer one).
TEST_F(LaunchTest, SecondInstanceStartedRightAfterTheFirstCarriesOn) {
    const std::string firstOutput = root + "/first.txt";
    const pid_t first = startKestrel({}, kestrelProgram, firstOutput);
    const pid_t second = startKestrel();
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    const int firstStatus = waitForExit(first);
    EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << firstStatus << "\n" << readFile(firstOutput);
    expectItCarriesOn(second);
}

TEST_F(LaunchTest, RunsStartupScriptsFromItsFolderAndHandsTheLinkOver) {
    // A copy of the program in a folder of its own, beside its scripts; it is
    // started from another working directory.
    const std::string folder = root + "/game";
    const std::string program = folder + "/kestrel";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(kestrelProgram, program);
    writeFile(folder + "/jsb-adapter/jsb-builtin.js",
              "console.log('BUILTIN ' + window.innerWidth + 'x' + window.innerHeight);\n");
    writeFile(folder + "/main.js",
              "var ticks = 0;\n"
              "window.onNativeCallback = function (u) { console.log('LINK[' + u + '] ' + typeof u); };\n"
              "window.gameTick = function () { if (++ticks === 3) console.log('TICKS 3'); };\n");
    const std::string link = "vodivizarev://x?a=\"q\"\\n';alert(1)//\nnext line";
    const std::string output = root + "/output.txt";

    const pid_t kestrel = startKestrel({link}, program, output);
    ASSERT_GT(kestrel, 0);
    const Window window = waitForWindow(kestrel);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(xsupport::waitUntil([&] { return readFile(output).find("TICKS 3") != std::string::npos; }));
    x.requestClose(window);
    const int status = waitForExit(kestrel);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::string text = readFile(output);
    EXPECT_NE(text.find("BUILTIN 1920x1080"), std::string::npos) << text;
    EXPECT_NE(text.find("LINK[" + link + "] string"), std::string::npos) << text;
    // The log shows the link without its query, which may carry login codes.
    const size_t logLine = text.find("[AppDelegate]");
    ASSERT_NE(logLine, std::string::npos) << text;
    EXPECT_EQ(text.substr(logLine, text.find('\n', logLine) - logLine),
              "[AppDelegate] \xE4\xBB\x8E URL Scheme \xE6\x94\xB6\xE5\x88\xB0\xE5\x90\xAF\xE5\x8A\xA8"
              "\xE5\x8F\x82\xE6\x95\xB0: vodivizarev://x");
}

TEST_F(LaunchTest, RestartGivesFreshScriptObjectsAndCloseEndsWithZero) {
    // The first world marks "jsb" and asks for a restart; the second sees a new
    // "jsb" without the mark, reads the count kept in local storage and closes.
    const std::string folder = root + "/game";
    const std::string program = folder + "/kestrel";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(kestrelProgram, program);
    writeFile(folder + "/jsb-adapter/jsb-builtin.js", "");
    writeFile(folder + "/main.js",
              "var world = Number(sys.localStorage.getItem('world') || 0) + 1;\n"
              "sys.localStorage.setItem('world', String(world));\n"
              "console.log('WORLD ' + world + ' MARKED ' + (jsb.marked === true));\n"
              "jsb.marked = true;\n"
              "var ticks = 0;\n"
              "window.gameTick = function () {\n"
              "  if (++ticks !== 3) return;\n"
              "  if (world === 1) __restartVM(); else close();\n"
              "};\n");
    const std::string output = root + "/output.txt";

    const pid_t kestrel = startKestrel({}, program, output);
    ASSERT_GT(kestrel, 0);
    const int status = waitForExit(kestrel);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string text = readFile(output);
    EXPECT_NE(text.find("WORLD 1 MARKED false"), std::string::npos) << text;
    EXPECT_NE(text.find("WORLD 2 MARKED false"), std::string::npos) << text;
    EXPECT_EQ(text.find("WORLD 3"), std::string::npos) << text;
}

// A game that reads its local storage and never writes it, started three
// times on one data folder and restarting its scripts once in each start,
// never hears of lost saves: on a store never written, and on one an earlier
// game saved to, whose save it reads every time.
TEST_F(LaunchTest, AGameThatOnlyReadsItsStorageHearsOfNoLossAcrossStartsAndRestarts) {
    const std::string folder = root + "/game";
    const std::string program = folder + "/kestrel";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(kestrelProgram, program);
    writeFile(folder + "/jsb-adapter/jsb-builtin.js", "");
    const std::string output = root + "/output.txt";
    const auto runToItsEnd = [&](const std::string& script) {
        writeFile(folder + "/main.js", script);
        const pid_t kestrel = startKestrel({}, program, output);
        EXPECT_GT(kestrel, 0);
        const int status = kestrel > 0 ? waitForExit(kestrel) : -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return readFile(output);
    };
    // A mark in a file of its own (not in the store) tells the scripts that
    // they were restarted.
    const std::string reader =
        "var files = jsb.FileUtils.getInstance();\n"
        "var mark = files.getWritablePath() + 'restarted.mark';\n"
        "console.log('LEVEL ' + sys.localStorage.getItem('level') + ' OF ' + sys.localStorage.length);\n"
        "var ticks = 0;\n"
        "window.gameTick = function () {\n"
        "  if (++ticks !== 3) return;\n"
        "  if (files.isFileExist(mark)) { files.removeFile(mark); close(); }\n"
        "  else { files.writeStringToFile('1', mark); __restartVM(); }\n"
        "};\n";
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "a store an earlier game saved to" : "a store never written");
        std::error_code ignored;
        std::filesystem::remove_all(root + "/data", ignored);
        if (saved) {
            const std::string written = runToItsEnd(
                "sys.localStorage.setItem('level', '7');\n"
                "var ticks = 0;\n"
                "window.gameTick = function () { if (++ticks === 3) close(); };\n");
            EXPECT_EQ(written.find("Error in localStorage"), std::string::npos) << written;
        }
        const std::string read = saved ? "LEVEL 7 OF 1" : "LEVEL null OF 0";
        for (int start = 1; start <= 3; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            const std::string text = runToItsEnd(reader);
            size_t reads = 0;
            for (size_t at = text.find(read); at != std::string::npos; at = text.find(read, at + 1)) ++reads;
            EXPECT_EQ(reads, 2u) << text;
            EXPECT_EQ(text.find("Error in localStorage"), std::string::npos) << text;
        }
    }
}

// A display that cannot be opened (a display number nobody serves, or no
// display named at all) is a clear error: the reason printed, a message on
// standard error and a non-zero exit status; no script runs.
TEST_F(LaunchTest, WithoutUsableDisplayPrintsWhyAndRunsNoScripts) {
    for (const char* display : {":4711", ""}) {
        SCOPED_TRACE(std::string("DISPLAY=") + display);
        const std::string output = root + "/output.txt";
        const pid_t kestrel = startKestrelOnDisplay(display, output);
        ASSERT_GT(kestrel, 0);
        const int status = waitForExit(kestrel);
        const std::string text = readFile(output);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status << "\n" << text;
        EXPECT_NE(text.find("Can't create window\nMore info: \nGLFWError #"), std::string::npos) << text;
        EXPECT_NE(text.find("Kestrel: the game's window could not be opened: "), std::string::npos) << text;
        EXPECT_EQ(text.find("runScript"), std::string::npos) << text;
        EXPECT_EQ(text.find("Initializing V8"), std::string::npos) << text;
        // No frame was presented; the work kept for after it still ran.
        EXPECT_NE(
            readFile(root + "/data/applications/kestrel-vodivizarev.desktop").find("x-scheme-handler/vodivizarev"),
            std::string::npos);
    }
}

// A game that saves on every frame, under a key of its start (the link names
// it), and says what it saved once setItem returned; at its start it says
// every save it finds.
const char* const savingGame =
    "var id = null, saved = 0;\n"
    "window.onNativeCallback = function (link) {\n"
    "  id = link.split('/').pop();\n"
    "  var found = [];\n"
    "  for (var i = 0; i < sys.localStorage.length; ++i) {\n"
    "    var key = sys.localStorage.key(i);\n"
    "    found.push(key + '=' + sys.localStorage.getItem(key));\n"
    "  }\n"
    "  console.log('FOUND ' + found.sort().join(' ') + ' END');\n"
    "};\n"
    "window.gameTick = function () {\n"
    "  if (id === null) return;\n"
    "  sys.localStorage.setItem('save-' + id, String(++saved));\n"
    "  console.log('SAVED ' + id + ' ' + saved);\n"
    "};\n";

// The last "SAVED <id> <n>" of an output; 0 when it saved nothing.
int lastSave(const std::string& output, int id) {
    const std::string mark = "SAVED " + std::to_string(id) + " ";
    const size_t at = output.rfind(mark);
    return at == std::string::npos ? 0 : std::atoi(output.c_str() + at + mark.size());
}

// Whether the start has recorded itself as the newest beside the lock: it
// waits for the lock from then on, or has it.
bool waitsForTheLock(pid_t pid, const std::string& lock) {
    return kestrel::platform::SingleInstanceLock::newestStartOf(lock) == long(pid);
}

// Bursts of starts, as a player who clicks the icon again and again: back to
// back (each while the ones before are starting), while the last one runs
// and saves, while it is held up closing (stopped: a newer start then waits
// for it, and one newer still supersedes the waiting one), and while it exits.
// After each burst exactly one instance runs, the last one started; every
// other one has ended with status 0. No two ever share the store: a start
// holds it only once the one before has let it go, every save any of them
// made is there at the next start, and none reports saves lost.
TEST_F(LaunchTest, BurstsOfStartsLeaveTheLastOneAndKeepEverySave) {
    const std::string program = gameIn("game", savingGame);
    std::map<int, pid_t> starts;
    auto start = [&](int id) {
        starts[id] = startKestrel({"vodivizarev://burst/" + std::to_string(id)}, program,
                                  root + "/out-" + std::to_string(id) + ".txt");
        ASSERT_GT(starts[id], 0);
    };
    auto output = [&](int id) { return readFile(root + "/out-" + std::to_string(id) + ".txt"); };
    std::map<int, int> ended;  // the wait status of each start that has ended
    auto statusOf = [&](int id) {
        if (!ended.count(id)) ended[id] = waitForExit(starts[id]);
        return ended[id];
    };
    // Every start before `last` ends with 0; `last` runs, with its window, and saves.
    auto onlyTheLastRuns = [&](int first, int last) {
        for (int id = first; id < last; ++id) {
            const int status = statusOf(id);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << id << ": " << status << "\n" << output(id);
        }
        const Window window = waitForWindow(starts[last]);
        EXPECT_NE(window, 0u) << output(last);
        // Half a second of saves: the next starts come while the store is written.
        EXPECT_TRUE(xsupport::waitUntil([&] { return lastSave(output(last), last) >= 30; }, {}, 30.0)) << output(last);
        int status = 0;
        EXPECT_FALSE(xsupport::reaped(starts[last], status)) << "the last start ended: " << status;
        return window;
    };

    for (int id = 0; id < 6; ++id) start(id);
    onlyTheLastRuns(0, 5);
    for (int id = 6; id < 9; ++id) start(id);
    onlyTheLastRuns(5, 8);
    // Held up: the next start asks it to end and waits; it still holds the
    // store. A newer start supersedes the waiting one and waits in turn.
    const std::string lock = lockPathOf(program);
    kill(starts[8], SIGSTOP);
    start(9);
    EXPECT_TRUE(xsupport::waitUntil([&] { return waitsForTheLock(starts[9], lock); }, {}, 30.0)) << output(9);
    start(10);
    int status = statusOf(9);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(xsupport::waitUntil([&] { return waitsForTheLock(starts[10], lock); }, {}, 30.0)) << output(10);
    EXPECT_EQ(kestrel::platform::SingleInstanceLock::holderOf(lock), long(starts[8]));
    EXPECT_EQ(x.findWindow("Kestrel Game", starts[10]), 0u);
    kill(starts[8], SIGCONT);
    const Window tenth = onlyTheLastRuns(8, 10);
    // Closing: starts that come meanwhile wait for it.
    x.requestClose(tenth);
    for (int id = 11; id < 13; ++id) start(id);
    const Window twelfth = onlyTheLastRuns(10, 12);
    x.requestClose(twelfth);
    status = statusOf(12);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // The next start finds every save of every start, as each last said it.
    const int next = 13;
    start(next);
    ASSERT_TRUE(xsupport::waitUntil([&] { return has(output(next), " END"); }, {}, 30.0)) << output(next);
    std::string expected = "FOUND";
    std::map<std::string, int> saves;
    for (int id = 0; id < next; ++id)
        if (const int saved = lastSave(output(id), id)) saves["save-" + std::to_string(id)] = saved;
    for (const auto& [key, saved] : saves) expected += " " + key + "=" + std::to_string(saved);
    const std::string last = output(next);
    EXPECT_TRUE(has(last, expected + " END\n")) << expected << "\n" << last;
    EXPECT_GE(saves.size(), 4u) << "the starts that ran (5, 8, 10 and 12) saved";
    x.requestClose(waitForWindow(starts[next]));
    status = statusOf(next);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int id = 0; id <= next; ++id) {
        // One that ran its scripts was asked to end and closed in order: its
        // store closed as the engine's clean-up began, before that ended.
        if (lastSave(output(id), id) > 0)
            EXPECT_TRUE(has(output(id), "ScriptEngine::cleanup end")) << id << "\n" << output(id);
        EXPECT_FALSE(has(output(id), "has lost the writes")) << id << "\n" << output(id);
        EXPECT_FALSE(has(output(id), "Error in localStorage")) << id << "\n" << output(id);
        EXPECT_FALSE(has(output(id), "Error initializing DB")) << id << "\n" << output(id);
    }
}

// An older instance that does not close once asked (its scripts hang, so
// it never reads the request) is ended outright after the grace: the newer
// start carries on, says so, and finds what the hung one had saved. The
// instances of SecondInstanceEndsTheFirstAndCarriesOn, which close, end with 0.
TEST_F(LaunchTest, AnOlderInstanceThatDoesNotCloseIsEndedOutright) {
    const std::string program = gameIn("hung",
                                       "var hang = false;\n"
                                       "window.onNativeCallback = function (link) {\n"
                                       "  if (link === 'vodivizarev://hang') { hang = true; return; }\n"
                                       "  console.log('FOUND ' + sys.localStorage.getItem('before-hang') + ' END');\n"
                                       "};\n"
                                       "window.gameTick = function () {\n"
                                       "  if (!hang) return;\n"
                                       "  sys.localStorage.setItem('before-hang', 'kept');\n"
                                       "  console.log('HANGS');\n"
                                       "  for (;;) {}\n"
                                       "};\n");
    const std::string firstOutput = root + "/first.txt", secondOutput = root + "/second.txt";
    const pid_t first = startKestrel({"vodivizarev://hang"}, program, firstOutput);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(xsupport::waitUntil([&] { return has(readFile(firstOutput), "HANGS"); }, {}, 30.0))
        << readFile(firstOutput);
    const pid_t second = startKestrel({"vodivizarev://look"}, program, secondOutput);
    ASSERT_GT(second, 0);
    const int firstStatus = waitForExit(first);
    EXPECT_TRUE(WIFSIGNALED(firstStatus) && WTERMSIG(firstStatus) == SIGKILL) << firstStatus;
    EXPECT_TRUE(xsupport::waitUntil([&] { return has(readFile(secondOutput), " END"); }, {}, 30.0))
        << readFile(secondOutput);
    const std::string said = readFile(secondOutput);
    EXPECT_TRUE(has(said, "FOUND kept END")) << said;
    EXPECT_TRUE(has(said, "an older instance of the game did not close within 10 s of being asked; it was ended"))
        << said;
    expectItCarriesOn(second);
}

// Two games (two executables) keep one instance each, side by side: a second
// start of one ends only that one's older instance.
TEST_F(LaunchTest, TwoGamesRunSideBySideEachWithOneInstance) {
    const std::string one = gameIn("one", ""), other = gameIn("other", "");
    const pid_t oneFirst = startKestrel({}, one);
    ASSERT_NE(waitForWindow(oneFirst), 0u);
    const pid_t otherFirst = startKestrel({}, other);
    ASSERT_NE(waitForWindow(otherFirst), 0u);
    int status = 0;
    EXPECT_FALSE(xsupport::reaped(oneFirst, status)) << "a start of another game ended it: " << status;

    const pid_t otherSecond = startKestrel({}, other);
    status = waitForExit(otherFirst);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_NE(waitForWindow(otherSecond), 0u);
    EXPECT_FALSE(xsupport::reaped(oneFirst, status)) << "a start of another game ended it: " << status;

    const pid_t oneSecond = startKestrel({}, one);
    status = waitForExit(oneFirst);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_NE(waitForWindow(oneSecond), 0u);
    EXPECT_FALSE(xsupport::reaped(otherSecond, status)) << "a start of another game ended it: " << status;
    EXPECT_NE(lockPathOf(one), lockPathOf(other));
    expectItCarriesOn(oneSecond);
    expectItCarriesOn(otherSecond);
}

// Without a runtime folder, the lock goes to a folder of the user's own in
// the temporary folder. When another user made that folder first, a start
// says in one line that it runs without the lock, and still ends the older
// instance of the game: one runs. The control: the folder made by the game.
TEST_F(LaunchTest, WithoutAPrivateLockFolderSaysSoAndStillEndsTheOlderInstance) {
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);  // the other user reaches the temporary folders
    for (const bool plantedByAnotherUser : {false, true}) {
        SCOPED_TRACE(plantedByAnotherUser ? "planted by another user" : "made by the game");
        const std::string temporary = root + (plantedByAnotherUser ? "/planted" : "/made");
        std::filesystem::create_directories(temporary);
        ASSERT_EQ(chmod(temporary.c_str(), 01777), 0);
        const std::string own = temporary + "/kestrel-" + std::to_string(geteuid());
        if (plantedByAnotherUser) {
            const kestrel::test::ForkedRun planted = kestrel::test::runForked([&] {
                if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
                return std::string(mkdir(own.c_str(), 0700) == 0 ? "" : strerror(errno));
            });
            ASSERT_TRUE(planted.exitedWithZero() && planted.output.empty()) << planted.output;
        }
        const std::vector<std::string> variables = environmentWith({"XDG_RUNTIME_DIR", "TMPDIR=" + temporary});
        const std::string firstOutput = temporary + "/first.txt", secondOutput = temporary + "/second.txt";
        // A copy of its own: without the lock the instances of the game are
        // found in the process list by their executable, and the tests beside
        // this one run the build's.
        const std::string program = gameIn(plantedByAnotherUser ? "planted-game" : "made-game", "");
        const pid_t first = startKestrelWithEnvironment(variables, {}, program, firstOutput);
        ASSERT_NE(waitForWindow(first), 0u) << readFile(firstOutput);
        const pid_t second = startKestrelWithEnvironment(variables, {}, program, secondOutput);
        const int status = waitForExit(first);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        expectItCarriesOn(second);
        const std::string line = "Kestrel: the game runs without its single-instance lock (" + own +
                                 " belongs to user 65534, not " + std::to_string(geteuid()) +
                                 "); older instances were ended.\n";
        for (const std::string& output : {readFile(firstOutput), readFile(secondOutput)}) {
            EXPECT_EQ(has(output, line), plantedByAnotherUser) << output;
            EXPECT_EQ(has(output, "single-instance lock"), plantedByAnotherUser) << output;
        }
        struct stat folder {};
        ASSERT_EQ(lstat(own.c_str(), &folder), 0);
        EXPECT_EQ(folder.st_uid, plantedByAnotherUser ? 65534u : geteuid());
        EXPECT_EQ(std::filesystem::is_empty(own), plantedByAnotherUser) << "the lock's files are in the game's own folder";
    }
}

// Whether a window manager runs on the display: it names its check window on the root.
bool windowManagerRuns(::Display* display) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const bool runs = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                         &format, &items, &left, &data) == Success &&
                      data != nullptr && items == 1;
    if (data) XFree(data);
    return runs;
}

// Whether nothing holds the lock file (its holder has ended).
bool lockIsFree(const std::string& path) {
    const int file = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (file < 0) return false;
    const bool free = flock(file, LOCK_EX | LOCK_NB) == 0;
    close(file);
    return free;
}

// A link opened by the desktop's openers reaches the program exactly once, as
// the very same string, through the entry the program wrote at its start:
// GLib's `gio open`, xdg-open in a desktop session (which hands the link to
// gio), xdg-open without one (which reads the entry itself) and under a plain
// window manager. The game lies in a folder whose path holds blanks, quotes,
// '$', a backslash, backticks, '%' and letters beyond ASCII, and, as the
// control, in a plain one.
TEST_F(LaunchTest, DesktopOpenersHandTheLinkOverExactlyOnce) {
    const char* const linksFile = "/links.txt";
    const std::string game =
        "var files = jsb.FileUtils.getInstance(), links = '" + root + linksFile + "';\n"
        "window.onNativeCallback = function (link) {\n"
        "  files.writeStringToFile(files.getStringFromFile(links) + link + '\\n', links);\n"
        "  close();\n"
        "};\n"
        "var ticks = 0;\n"
        "window.gameTick = function () { if (++ticks === 3 && window.__pendingNativeCallbackUrl === undefined) close(); };\n";
    kestrel::test::ChildProcess windowManager;
    for (const std::string folder : {std::string("plain"), std::string("game 'q' \"dq\" $HOME \\b `t` 100% \xC3\xA9")}) {
        SCOPED_TRACE(folder);
        const std::string program = gameIn(folder, game);
        // The first start registers the scheme after its first frame.
        int status = waitForExit(startKestrel({}, program));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string lock = lockPathOf(program);
        struct Opener {
            const char* name;
            std::vector<std::string> command;
            std::vector<std::string> environment;
            bool windowManager;
        };
        const std::vector<std::string> noSession{"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID",
                                                 "KDE_FULL_SESSION", "DBUS_SESSION_BUS_ADDRESS"};
        auto with = [&](std::vector<std::string> changes, const std::vector<std::string>& more) {
            changes.insert(changes.end(), more.begin(), more.end());
            return changes;
        };
        const Opener openers[] = {
            {"gio open", {"gio", "open"}, noSession, false},
            {"xdg-open in a desktop session", {"xdg-open"}, with(noSession, {"XDG_CURRENT_DESKTOP=GNOME"}), false},
            {"xdg-open without a session", {"xdg-open"}, noSession, false},
            {"xdg-open under a plain window manager", {"xdg-open"}, noSession, true},
        };
        for (const Opener& opener : openers) {
            SCOPED_TRACE(opener.name);
            if (opener.windowManager && windowManager.hasExited()) {
                ASSERT_TRUE(windowManager.start({"openbox"}, root + "/openbox.txt"));
                ASSERT_TRUE(xsupport::waitUntil([&] { return windowManagerRuns(x.get()); }, {}, 30.0))
                    << readFile(root + "/openbox.txt");
            }
            const std::string link = std::string("vodivizarev://open?via=") + opener.name +
                                     "&q=\"x\"&s='y'&c=$(id)&b=`id`&p=%00&u=\xC3\xA9&back=\\\\";
            std::filesystem::remove(root + linksFile);
            std::vector<std::string> arguments(opener.command.begin() + 1, opener.command.end());
            arguments.push_back(link);
            const pid_t pid = startKestrelWithEnvironment(environmentWith(opener.environment), arguments,
                                                          opener.command[0], root + "/opener.txt");
            ASSERT_GT(pid, 0);
            status = waitForExit(pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << readFile(root + "/opener.txt");
            ASSERT_TRUE(xsupport::waitUntil([&] { return !readFile(root + linksFile).empty(); }, {}, 30.0))
                << readFile(root + "/opener.txt");
            ASSERT_TRUE(xsupport::waitUntil([&] { return lockIsFree(lock); }, {}, 30.0));
            EXPECT_EQ(readFile(root + linksFile), link + "\n") << readFile(root + "/opener.txt");
        }
    }
}
