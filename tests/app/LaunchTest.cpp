#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/SingleInstanceLock.h"
#include "platform/UrlSchemeRegistration.h"
#include "tests/support/StallingPeer.h"
#include "tests/support/XSupport.h"

namespace {

const std::string kestrelProgram = std::string(KESTREL_BINARY_DIR) + "/bin/kestrel";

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

TEST_F(LaunchTest, SecondInstanceEndsTheFirstAndCarriesOn) {
    const pid_t first = startKestrel();
    ASSERT_GT(first, 0);
    ASSERT_NE(waitForWindow(first), 0u);
    // The first holds the instance lock (from the start of its main).
    const std::string lock = root + "/Global_DARA2_PC_CN_SingleInstance_Mutex.lock";
    ASSERT_TRUE(xsupport::waitUntil(
        [&] { return kestrel::platform::SingleInstanceLock::holderOf(lock) == long(first); }, {}, 30.0));

    const pid_t second = startKestrel({"vodivizarev://join?code=1"});
    ASSERT_GT(second, 0);
    const int firstStatus = waitForExit(first);
    EXPECT_TRUE(WIFSIGNALED(firstStatus) && WTERMSIG(firstStatus) == SIGTERM);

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
    EXPECT_TRUE(WIFSIGNALED(firstStatus) && WTERMSIG(firstStatus) == SIGTERM) << firstStatus;
    expectItCarriesOn(second);
}

// Two instances started one right after the other: whichever reaches the
// lock first, the one started later is the one that carries on; the first
// ends (ended by the second, or by itself on finding the newer one).
TEST_F(LaunchTest, SecondInstanceStartedRightAfterTheFirstCarriesOn) {
    const std::string firstOutput = root + "/first.txt";
    const pid_t first = startKestrel({}, kestrelProgram, firstOutput);
    const pid_t second = startKestrel();
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    const int firstStatus = waitForExit(first);
    EXPECT_TRUE((WIFSIGNALED(firstStatus) && WTERMSIG(firstStatus) == SIGTERM) ||
                (WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0))
        << firstStatus << "\n" << readFile(firstOutput);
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
