// Device information and maintenance of cc.OtherTestRud: facts from this
// machine and from injected sources, the appended log, the restart script and
// the log upload to a real FTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <regex>

#include "game/device/OtherTestRud.h"
#include "game/services/GameServiceSettings.h"
#include "tests/support/LocalFtpServer.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryTree.h"

namespace kestrel::test {
namespace {

// Stands in for the console: what the members print, read back as text.
class Console {
public:
    // A temporary file gives the members a real FILE* to print to and needs no name or cleanup:
    // the system removes it once the destructor closes it.
    Console() : file(std::tmpfile()) {}
    ~Console() { std::fclose(file); }
    FILE* stream() const { return file; }
    // Returns everything printed since construction, not just what is new, so checks late in a
    // test also see the output of every earlier device that shares this console.
    std::string text() const {
        // Pending output has to reach the file before the stream turns from writing to reading.
        std::fflush(file);
        std::rewind(file);
        std::string all;
        char chunk[256];
        size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) all.append(chunk, got);
        // Back to the end, so that what a member prints after this call is added behind the
        // earlier text. C also requires a reposition between reading and writing on one stream.
        std::fseek(file, 0, SEEK_END);
        return all;
    }

private:
    FILE* file;
};

class OtherTestRudTest : public ::testing::Test {
protected:
    // Starts from the real machine's sources and redirects only the two streams; a test then
    // replaces just the functions it wants to control. The streams stay owned by the fixture,
    // whose consoles outlive the devices local to a test body.
    OtherTestRud::Sources sources() {
        OtherTestRud::Sources given = OtherTestRud::Sources::machine();
        given.consoleOut = out.stream();
        given.consoleError = error.stream();
        return given;
    }
    Console out;
    Console error;
};

// Runs the test body with the working directory in `folder`.
class WorkingDirectory {
public:
    // The old folder must be read before the change. An empty `previous` marks it as unknown, and
    // the destructor then stays where it is.
    explicit WorkingDirectory(const std::string& folder) {
        if (getcwd(previous, sizeof(previous)) == nullptr) previous[0] = '\0';
        changed = chdir(folder.c_str()) == 0;
    }
    // The working directory belongs to the whole process, so without the way back later tests
    // would run in this folder.
    ~WorkingDirectory() {
        if (changed && previous[0] != '\0' && chdir(previous) != 0) std::perror("chdir");
    }
    // For the test to assert on: a constructor cannot use gtest's fatal assertions, which need a
    // function returning void.
    bool changed = false;

private:
    char previous[PATH_MAX];
};

TEST_F(OtherTestRudTest, GuidsAreNewAtEveryCallWithALowerCaseThirdGroup) {
    OtherTestRud device(sources());
    const std::string first = device.getDevice();
    const std::string second = device.getDevice();
    // The fixed 4 and the [89AB] are the version and variant digits of a random GUID. Only the
    // third group accepts lower case.
    const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9a-f]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(first, shape)) << first;
    EXPECT_TRUE(std::regex_match(second, shape)) << second;
    EXPECT_NE(first, second);
    EXPECT_EQ(out.text(), "guid: " + first + "\nguid: " + second + "\n");

    // The third group is lower case, the others upper case, from the same fields.
    OtherTestRud::Sources fixed = sources();
    // Distinct bytes show where each field lands: data3 0x4C5D prints as "4c5d", the first two
    // bytes of data4 make the fourth group "E6F7" and the other six the last group.
    fixed.createGuid = [](platform::Guid& guid) {
        guid.data1 = 0xABCDEF01;
        guid.data2 = 0x2A3B;
        guid.data3 = 0x4C5D;
        const uint8_t tail[8] = {0xE6, 0xF7, 0x08, 0x19, 0x2A, 0x3B, 0x4C, 0x5D};
        std::copy(tail, tail + 8, guid.data4);
        return true;
    };
    EXPECT_EQ(OtherTestRud(fixed).getDevice(), "ABCDEF01-2A3B-4c5d-E6F7-08192A3B4C5D");

    OtherTestRud::Sources failing = sources();
    // When no GUID can be made, the answer is one fixed GUID and a line on the error stream. The
    // exact text below also shows that the earlier devices reported no error there.
    failing.createGuid = [](platform::Guid&) { return false; };
    EXPECT_EQ(OtherTestRud(failing).getDevice(), "E9F933D0-8E86-46fe-A742-6422DC2C1A1E");
    EXPECT_EQ(error.text(), "create guid error\n");
}

TEST_F(OtherTestRudTest, AddressOfTheHostWithItsFallbacks) {
    // This machine's address is not known beforehand, so only its dotted form is checked.
    const std::regex dotted("(\\d{1,3}\\.){3}\\d{1,3}");
    EXPECT_TRUE(std::regex_match(OtherTestRud(sources()).getMacaddr(), dotted));

    OtherTestRud::Sources resolving = sources();
    resolving.hostName = [](std::string& name) { name = "game-host"; return true; };
    std::string asked;
    // Records the host it is asked for, to prove that the name from hostName is what gets looked
    // up. `asked` is held by reference, also in the copy made for `unresolved`.
    resolving.ipv4Of = [&asked](const std::string& host, std::string& address) {
        asked = host;
        address = "10.1.2.3";
        return true;
    };
    EXPECT_EQ(OtherTestRud(resolving).getMacaddr(), "10.1.2.3");
    EXPECT_EQ(asked, "game-host");

    OtherTestRud::Sources unresolved = resolving;
    unresolved.ipv4Of = [](const std::string&, std::string&) { return false; };
    EXPECT_EQ(OtherTestRud(unresolved).getMacaddr(), "192.168.0.1");

    OtherTestRud::Sources nameless = sources();
    nameless.hostName = [](std::string&) { return false; };
    EXPECT_EQ(OtherTestRud(nameless).getMacaddr(), "192.168.0.1");
    EXPECT_EQ(out.text().rfind("Error: ", 0), 0u) << out.text();
}

TEST_F(OtherTestRudTest, ManufacturerModelAndSystem) {
    OtherTestRud device(sources());
    EXPECT_EQ(device.getManufacturer(), std::string("\xCE\xA2\xEF\xBF\xBD\xEF\xBF\xBD", 8));

    // Each number is followed by a semicolon, the last one included.
    EXPECT_EQ(OtherTestRud::modelText({1, 2, 3}), "1;2;3;");
    const std::string model = device.getModel();
    std::smatch numbers;
    ASSERT_TRUE(std::regex_match(model, numbers, std::regex("(\\d+);(\\d+);(\\d+);"))) << model;
    EXPECT_GT(std::stoul(numbers[1]), 0u) << "total memory";
    EXPECT_LE(std::stoul(numbers[2]), std::stoul(numbers[1])) << "available memory";
    // The console gets the same numbers in another form: a model of "1;2;3;" is printed as "model:
    // 1.2.3".
    EXPECT_EQ(out.text(), "model: " + numbers[1].str() + "." + numbers[2].str() + "." + numbers[3].str() + "\n");

    // The running system in the game's "<name>_<bits>" form.
    const struct {
        const char* osRelease;
        const char* kernelName;
        const char* kernelRelease;
        bool is64Bit;
        const char* name;
    } systems[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\nVERSION_ID=\"12\"\n", "Linux", "6.1.0-18-amd64",
         true, "debian12_64"},
        {"ID=ubuntu\nVERSION_ID='24.04'\n", "Linux", "6.8.0", false, "ubuntu24.04_32"},
        {"ID=arch\n", "Linux", "6.9.1-arch1", true, "arch_64"},
        {"ID=\"x; rm -rf /\"\nVERSION_ID=1\n", "Linux", "6.1", true, "xrm-rf1_64"},
        {"", "Linux", "6.1.0-18-amd64", true, "linux6.1_64"},
        {"NAME=Something\n", "Linux", "5", false, "linux5_32"},
        {"", "", "", true, "linux_64"},
    };
    // ID and VERSION_ID are joined after quotes, spaces, semicolons and slashes are dropped, so
    // "x; rm -rf /" with version 1 gives "xrm-rf1". A missing version is left out. Without an ID
    // the lower-case kernel name and at most two parts of its release stand in: "6.1.0-18-amd64"
    // gives "linux6.1", and with nothing known "linux" remains.
    for (const auto& each : systems)
        EXPECT_EQ(OtherTestRud::linuxSystemNameFor(each.osRelease, each.kernelName, each.kernelRelease, each.is64Bit),
                  each.name)
            << each.osRelease;

    OtherTestRud::Sources narrow = sources();
    narrow.is64BitArchitecture = [] { return false; };
    narrow.osRelease = [] { return std::string("ID=debian\nVERSION_ID=\"12\"\n"); };
    EXPECT_EQ(OtherTestRud(narrow).getSystem(), "debian12_32");
    // This machine: its own distribution, never a Windows name.
    const std::string system = OtherTestRud().getSystem();
    EXPECT_EQ(system.find("windows"), std::string::npos) << system;
    // The suffix follows the pointer size of this build.
    EXPECT_EQ(system.substr(system.size() - 3), sizeof(void*) == 8 ? "_64" : "_32") << system;
}

TEST_F(OtherTestRudTest, TextIsAppendedUnchanged) {
    TemporaryTree folder;
    OtherTestRud device(sources());
    const std::string path = folder.path("zirer.log");
    // The percent signs must arrive as they are: the text is data, not a printf format.
    device.writeZirerLog("count %d %s\n", path);
    device.writeZirerLog("", path);
    device.writeZirerLog("second\r\nline", path);
    // The empty write added nothing, "\r\n" was kept and no line end was put after the last text.
    EXPECT_EQ(folder.read("zirer.log"), "count %d %s\nsecond\r\nline");

    // A folder that does not exist is not created; the text is dropped and the call still returns.
    device.writeZirerLog("lost", folder.path("missing/zirer.log"));
    EXPECT_FALSE(folder.exists("missing"));
}

TEST_F(OtherTestRudTest, RestartRunsTheScriptOfTheWorkingDirectory) {
    TemporaryTree folder;
    // Despite its name the script is run by a shell. It records its argument count and folder; the
    // 42 given to restart must not show up as an argument.
    folder.write("restart.bat", "printf 'ran with %s arguments in %s' \"$#\" \"$(pwd)\" > restarted.txt\n");
    {
        // The inner block ends the stay in the folder before the results are read.
        WorkingDirectory inFolder(folder.folder());
        ASSERT_TRUE(inFolder.changed);
        OtherTestRud(sources()).restart(42);
    }
    char real[PATH_MAX];
    // The folder's path may lead through symbolic links, so it is resolved before it is compared
    // with what pwd printed.
    ASSERT_NE(realpath(folder.folder().c_str(), real), nullptr);
    EXPECT_EQ(folder.read("restarted.txt"), "ran with 0 arguments in " + std::string(real));

    // Without the script the shell reports it and the game goes on.
    TemporaryTree empty;
    // Declared after `empty`, so it is destroyed first and the process leaves the folder before
    // the tree goes.
    WorkingDirectory inEmpty(empty.folder());
    ASSERT_TRUE(inEmpty.changed);
    OtherTestRud(sources()).restart(0);
    EXPECT_FALSE(empty.exists("restarted.txt"));
}

// The restart script runs with the game's environment less the secrets of
// its settings: those are for the voice-message and log-upload services.
TEST_F(OtherTestRudTest, TheRestartScriptGetsNoSecretOfTheSettings) {
    TemporaryTree folder;
    folder.write("restart.bat", "env > environment.txt\n");
    const ScopedEnvironment appId("KESTREL_VOICE_APP_ID", "1234567890");
    const ScopedEnvironment appKey("KESTREL_VOICE_APP_KEY", "0fabf4db4fc9e28984e52b5d08b5f9df");
    const ScopedEnvironment password("KESTREL_LOG_UPLOAD_PASSWORD", "Zq9QqYt8Bb8RxQ8t");
    {
        WorkingDirectory inFolder(folder.folder());
        ASSERT_TRUE(inFolder.changed);
        OtherTestRud(sources()).restart(0);
    }
    const std::string environment = folder.read("environment.txt");
    // The app id is no secret and must get through. This also proves that the script received the
    // environment at all, without which the checks below would pass for nothing.
    EXPECT_NE(environment.find("KESTREL_VOICE_APP_ID=1234567890\n"), std::string::npos) << environment;
    // Reads the variables set above the way the game does, so the values searched for are those
    // its settings really hold.
    const GameServiceSettings read = gameServiceSettingsFromEnvironment();
    for (const std::string& secret : {read.voiceMessages.appKey, read.logUpload.password}) {
        // An empty string is found at position 0 of any text, so the search below would mean
        // nothing for a secret that was not read.
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(environment.find(secret), std::string::npos) << secret << " reached the restart script";
    }
}

TEST_F(OtherTestRudTest, TheLogReachesTheFtpServerByteForByte) {
    LocalFtpServer server;
    ASSERT_NE(server.listeningPort(), 0) << "no FTP server: run tools/setup.sh";
    // The settings are shared by the whole process; they are put back at the end of the test.
    const GameServiceSettings saved = gameServiceSettings();
    GameServiceSettings settings;
    settings.logUpload.host = "127.0.0.1";
    settings.logUpload.port = server.listeningPort();
    settings.logUpload.user = LocalFtpServer::writer;
    settings.logUpload.password = LocalFtpServer::writerPassword;
    setGameServiceSettings(settings);

    TemporaryTree local;
    // The content would expose a transfer that alters it: a "\r\n" beside plain "\n" line ends,
    // 5000 numbered lines and a final zero byte that C string handling would lose, 48915 bytes in
    // all.
    std::string log = "[pc][GCloud] init done\r\n";
    for (int i = 0; i < 5000; ++i) log += "line " + std::to_string(i) + "\n";
    log.push_back('\0');
    const std::string path = local.write("game_log.txt", log);
    OtherTestRud device(sources());
    EXPECT_EQ(device.uploadlog(path, "player-7_game_log.txt"), 1);
    EXPECT_EQ(readWholeFile(server.folder().path("player-7_game_log.txt")), log);

    // A missing local file gives 0 and leaves no empty file on the server.
    EXPECT_EQ(device.uploadlog(local.path("missing.txt"), "missing.txt"), 0);
    EXPECT_FALSE(server.folder().exists("missing.txt"));

    // The same device is used again, so the refusal shows that it takes the settings at each
    // upload and not once at construction.
    settings.logUpload.password = "wrong-password-1";
    setGameServiceSettings(settings);
    EXPECT_EQ(device.uploadlog(path, "refused.txt"), 0);
    EXPECT_FALSE(server.folder().exists("refused.txt"));
    // Holds the reports of both failed uploads; they may say what went wrong but must contain
    // neither password.
    const std::string reported = error.text();
    EXPECT_NE(reported.find("uploadlog failed: "), std::string::npos);
    EXPECT_EQ(reported.find("wrong-password-1"), std::string::npos) << reported;
    EXPECT_EQ(reported.find(LocalFtpServer::writerPassword), std::string::npos) << reported;
    setGameServiceSettings(saved);
}

TEST_F(OtherTestRudTest, TheSingletonAndTheConsole) {
    OtherTestRud* first = OtherTestRud::getInstance();
    EXPECT_EQ(OtherTestRud::getInstance(), first);
    OtherTestRud::destroy();
    OtherTestRud::destroy();  // nothing left to delete
    // After destroy the next getInstance makes a new object; the destroy that follows leaves none
    // behind for other tests.
    EXPECT_NE(OtherTestRud::getInstance(), nullptr);
    OtherTestRud::destroy();

    OtherTestRud device(sources());
    std::fputs("before the console opens", out.stream());
    device.otherZirerInterface(3, "ignored");
    // The exact match shows that the call neither printed anything nor cleared what was there.
    EXPECT_EQ(out.text(), "before the console opens");
}

} // namespace
} // namespace kestrel::test
