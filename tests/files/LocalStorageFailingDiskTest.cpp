// Local storage on a disk that accepts writes and then fails them (a real
// ext4 on a failing FUSE disk, tests/support/FailingDisk.h): writes before,
// during and after the failure; a normal close, a kill and a power cut during
// it and after it; the game started again. The game is a process of its own
// that the test steers; each verdict is read after the file system was
// unmounted, checked with e2fsck and mounted again, and each case beside the
// same run on a disk that never fails.
#include "LocalStorageSupport.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/EngineLoop.h"
#include "tests/support/FailingDisk.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/TestNeeds.h"
#include "files/LocalStorage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace kestrel::test {
namespace {

const char* const failureReport = "the disk did not take the writes to";
const char* const closeReport = "closes without the disk holding its writes";
// What a start says of writes it could not read back.
const char* const lossReports[] = {"has lost the writes of its saves", "do not read as whole writes"};

std::string keyOf(int i) { return "key" + std::to_string(i); }
std::string valueOf(int i, const std::string& phase) { return phase + "-" + std::to_string(i) + std::string(300, '.'); }

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A game with its store open at the path, in a process of its own that runs
// frames while it waits for the test's next command, and prints to a file.
class Game {
public:
    Game(const std::string& database, const std::string& output) : output(output) {
        int commands[2];
        int replies[2];
        if (pipe(commands) != 0 || pipe(replies) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(commands[1]);
            close(replies[0]);
            const int printed = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (printed < 0 || dup2(printed, 1) < 0) _exit(3);
            setvbuf(stdout, nullptr, _IONBF, 0);
            localStorageOpen(database);
            serve(output, commands[0], replies[1]);
            _exit(0);
        }
        close(commands[0]);
        close(replies[1]);
        toGame = commands[1];
        fromGame = replies[0];
    }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;
    ~Game() {
        kill();
        if (toGame >= 0) close(toGame);
        if (fromGame >= 0) close(fromGame);
    }

    bool started() const { return pid > 0; }
    // Sets the keys from `first` to `last` to their values of the phase; true
    // once every call has returned.
    bool write(int first, int last, const std::string& phase) {
        return ask("write " + std::to_string(first) + " " + std::to_string(last) + " " + phase);
    }
    // Every key the game reads now, with its value.
    std::map<std::string, std::string> view() {
        std::map<std::string, std::string> values;
        if (!ask("read")) return values;
        std::istringstream lines(readWholeFile(output + ".view"));
        std::string line;
        while (std::getline(lines, line)) {
            const size_t tab = line.find('\t');
            if (tab != std::string::npos) values[line.substr(0, tab)] = line.substr(tab + 1);
        }
        return values;
    }
    // Closes the store; true once the close has returned, and the game has ended.
    bool closeStore() {
        const bool closed = ask("close");
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid) pid = -1;
        return closed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    void kill() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    std::string printed() const { return readWholeFile(output); }

private:
    static void serve(const std::string& output, int commands, int replies) {
        std::string line;
        for (;;) {
            pollfd readable{commands, POLLIN, 0};
            // The frames run the store's work that its thread hands the main thread.
            if (!runFramesUntil([&] { return poll(&readable, 1, 0) > 0; }, 300.0)) _exit(4);
            char byte = 0;
            line.clear();
            while (read(commands, &byte, 1) == 1 && byte != '\n') line.push_back(byte);
            std::istringstream words(line);
            std::string command;
            words >> command;
            if (command == "write") {
                int first = 0;
                int last = 0;
                std::string phase;
                words >> first >> last >> phase;
                for (int i = first; i <= last; ++i) localStorageSetItem(keyOf(i), valueOf(i, phase));
            } else if (command == "read") {
                std::string lines;
                for (const std::string& key : storedKeys()) lines += key + "\t" + storedItem(key) + "\n";
                std::ofstream(output + ".view", std::ios::binary | std::ios::trunc) << lines;
            } else if (command == "close") {
                localStorageClose();
            } else {
                _exit(5);
            }
            if (::write(replies, "\n", 1) != 1) _exit(6);
            if (command == "close") return;
        }
    }

    bool ask(const std::string& command) {
        const std::string line = command + "\n";
        if (pid <= 0 || ::write(toGame, line.data(), line.size()) != ssize_t(line.size())) return false;
        pollfd answered{fromGame, POLLIN, 0};
        // A guard against a game that hangs, far above what a command takes.
        char byte = 0;
        return poll(&answered, 1, 60000) == 1 && read(fromGame, &byte, 1) == 1;
    }

    std::string output;
    pid_t pid = -1;
    int toGame = -1;
    int fromGame = -1;
};

// The values a store expects, and what one reads back: each mismatch on a line.
class Expected {
public:
    Expected() = default;
    explicit Expected(std::map<std::string, std::string> values) : values(std::move(values)) {}

    const std::map<std::string, std::string>& all() const { return values; }
    void wrote(int first, int last, const std::string& phase) {
        for (int i = first; i <= last; ++i) values[keyOf(i)] = valueOf(i, phase);
    }

    // Opened in this process, which has no store open otherwise.
    std::string mismatchesIn(const std::string& database) const {
        ::testing::internal::CaptureStdout();
        localStorageOpen(database);
        std::string mismatches;
        for (const auto& [key, value] : values) {
            const std::string read = storedItem(key);
            if (read != value) mismatches += key + " reads " + read.substr(0, 20) + ", not " + value.substr(0, 20) + "\n";
        }
        if (storedCount() != int(values.size())) mismatches += "length " + std::to_string(storedCount()) + "\n";
        localStorageClose();
        const std::string printed = ::testing::internal::GetCapturedStdout();
        return mismatches + printed;
    }

private:
    std::map<std::string, std::string> values;
};

struct DiskRun {
    explicit DiskRun(bool failing) : failing(failing) {}
    const bool failing;
    FailingDisk disk;
    Expected expected;
    std::string database() const { return disk.path("jsb.sqlite"); }
    std::string output() const { return disk.path("game-output.txt"); }
    std::string trace() const { return failing ? "on a disk that fails" : "on a sound disk"; }

    bool write(Game& game, int first, int last, const std::string& phase) {
        if (!game.write(first, last, phase)) return false;
        expected.wrote(first, last, phase);
        return true;
    }
    // The disk fails, and the game writes in two batches, each more than
    // the log of unsaved writes keeps before it saves them to the database,
    // each written, saved and synced while the disk fails: the store meets
    // the failure (and says so) after the first, and goes on writing.
    bool writeWhileTheDiskFails(Game& game, int first, int last) {
        const int middle = (first + last) / 2;
        if (failing && !disk.fail()) return false;
        if (!write(game, first, middle, "during")) return false;
        if (!failing) return write(game, middle + 1, last, "during");
        const bool met = waitWithoutFrames(
            [&] { return disk.failedWrites() > 0 && game.printed().find(failureReport) != std::string::npos; }, 60.0);
        const uint64_t failedBefore = disk.failedWrites();
        return met && write(game, middle + 1, last, "during") &&
               waitWithoutFrames([&] { return disk.failedWrites() > failedBefore; }, 60.0);
    }
    // The disk works again.
    bool mend() { return !failing || disk.work(); }
    // A machine that lost its power now would find every value written.
    bool waitUntilAPowerCutLosesNothing() {
        return waitWithoutFrames(
            [&] {
                const std::unique_ptr<SmallFileSystem> copy = disk.afterPowerCut();
                return copy->mounted() && expected.mismatchesIn(copy->path("jsb.sqlite")).empty();
            },
            60.0);
    }
    // Every value written, read after the file system was checked and
    // mounted again.
    std::string mismatchesOnTheDisk() {
        if (!disk.checkAndRemount()) return disk.error();
        return expected.mismatchesIn(database());
    }
};

// What the game printed over the whole run, on a disk that failed or not:
// the failure once, or nothing.
void expectTheFailureSaidOnce(const DiskRun& run, const std::string& printed) {
    EXPECT_EQ(occurrences(printed, failureReport), run.failing ? 1u : 0u) << printed;
    if (run.failing) {
        EXPECT_NE(printed.find("Input/output error"), std::string::npos) << printed;
    }
}

// More than the log of unsaved writes keeps before it saves them.
constexpr int batch = 300;

// Writes before the failure, during it and after the disk works again, then a
// normal close: every write is on the disk.
TEST(LocalStorageFailingDisk, WritesBeforeDuringAndAfterAFailureAreOnTheDiskAfterANormalClose) {
    for (const bool failing : {false, true}) {
        DiskRun run(failing);
        SCOPED_TRACE(run.trace());
        TEST_NEEDS(run.disk.mounted(), "an ext4 on a failing FUSE disk (run as root): " + run.disk.error());
        Game game(run.database(), run.output());
        ASSERT_TRUE(game.started());
        ASSERT_TRUE(run.write(game, 0, batch - 1, "before"));
        ASSERT_TRUE(run.writeWhileTheDiskFails(game, batch / 2, 2 * batch)) << run.disk.error();
        ASSERT_TRUE(run.mend());
        ASSERT_TRUE(run.write(game, 2 * batch - 20, 2 * batch + 20, "after"));
        ASSERT_TRUE(game.closeStore());
        const std::string printed = game.printed();
        expectTheFailureSaidOnce(run, printed);
        EXPECT_EQ(printed.find(closeReport), std::string::npos) << printed;
        EXPECT_EQ(run.mismatchesOnTheDisk(), "");
    }
}

// The disk fails, then works again, and the game writes nothing more: a
// moment later the store has written again what the disk lacked, and a power
// cut loses nothing.
TEST(LocalStorageFailingDisk, APowerCutOnceTheDiskWorksAgainLosesNoWrite) {
    for (const bool failing : {false, true}) {
        DiskRun run(failing);
        SCOPED_TRACE(run.trace());
        TEST_NEEDS(run.disk.mounted(), "an ext4 on a failing FUSE disk (run as root): " + run.disk.error());
        Game game(run.database(), run.output());
        ASSERT_TRUE(game.started());
        ASSERT_TRUE(run.write(game, 0, batch - 1, "before"));
        ASSERT_TRUE(run.writeWhileTheDiskFails(game, batch / 2, 2 * batch)) << run.disk.error();
        ASSERT_TRUE(run.mend());
        // A guard against a hang, far above the moments the store waits.
        ASSERT_TRUE(run.waitUntilAPowerCutLosesNothing());
        ASSERT_TRUE(run.disk.cut());
        game.kill();
        expectTheFailureSaidOnce(run, game.printed());
        EXPECT_EQ(run.mismatchesOnTheDisk(), "");
    }
}

// What a start after a kill or a close during the failure read is on the
// disk once it has closed. It reads from the system's cache what the disk
// lacks, and reads every write unless the system dropped those pages (as it
// may, under memory pressure): then it says what it lost.
void expectTheRestartKeptWhatItRead(DiskRun& run, const std::map<std::string, std::string>& read,
                                    const std::string& printed) {
    if (read != run.expected.all()) {
        const bool said = printed.find(lossReports[0]) != std::string::npos ||
                          printed.find(lossReports[1]) != std::string::npos;
        EXPECT_TRUE(run.failing && said) << "a start read " << read.size() << " of " << run.expected.all().size()
                                         << " values and said: " << printed;
    }
    ASSERT_TRUE(run.disk.checkAndRemount()) << run.disk.error();
    EXPECT_EQ(Expected(read).mismatchesIn(run.database()), "");
}

// The disk works again, and the game starts again and closes: what it read
// is then on the disk.
void startAgainOnceTheDiskWorks(DiskRun& run) {
    ASSERT_TRUE(run.mend());
    Game again(run.database(), run.output() + "2");
    ASSERT_TRUE(again.started());
    const std::map<std::string, std::string> read = again.view();
    ASSERT_TRUE(again.closeStore());
    EXPECT_EQ(occurrences(again.printed(), failureReport), 0u) << again.printed();
    expectTheRestartKeptWhatItRead(run, read, again.printed());
}

// The game is killed while the disk fails; the disk works again and the game
// starts again, and closes: what it read is then on the disk, though the
// start read it from the system's cache.
TEST(LocalStorageFailingDisk, AStartAfterAKillDuringTheFailureWritesAgainWhatItReads) {
    for (const bool failing : {false, true}) {
        DiskRun run(failing);
        SCOPED_TRACE(run.trace());
        TEST_NEEDS(run.disk.mounted(), "an ext4 on a failing FUSE disk (run as root): " + run.disk.error());
        {
            Game game(run.database(), run.output());
            ASSERT_TRUE(game.started());
            ASSERT_TRUE(run.write(game, 0, batch - 1, "before"));
            ASSERT_TRUE(run.writeWhileTheDiskFails(game, batch / 2, 2 * batch)) << run.disk.error();
            game.kill();
            expectTheFailureSaidOnce(run, game.printed());
        }
        startAgainOnceTheDiskWorks(run);
    }
}

// A close while the disk fails returns, and says what the disk did not
// take; the next start, once the disk works, writes again what it read.
TEST(LocalStorageFailingDisk, ACloseDuringTheFailureSaysWhatTheDiskLacksAndTheNextStartWritesItAgain) {
    for (const bool failing : {false, true}) {
        DiskRun run(failing);
        SCOPED_TRACE(run.trace());
        TEST_NEEDS(run.disk.mounted(), "an ext4 on a failing FUSE disk (run as root): " + run.disk.error());
        {
            Game game(run.database(), run.output());
            ASSERT_TRUE(game.started());
            ASSERT_TRUE(run.write(game, 0, batch - 1, "before"));
            ASSERT_TRUE(run.writeWhileTheDiskFails(game, batch / 2, 2 * batch)) << run.disk.error();
            ASSERT_TRUE(game.closeStore());
            const std::string printed = game.printed();
            expectTheFailureSaidOnce(run, printed);
            EXPECT_EQ(occurrences(printed, closeReport), run.failing ? 1u : 0u) << printed;
            if (run.failing) {
                EXPECT_NE(printed.find(run.database() + " " + closeReport), std::string::npos) << printed;
            }
        }
        startAgainOnceTheDiskWorks(run);
    }
}

// A power cut while the disk fails: every write the disk held before the
// failure is there, and the store opens without damage to its database.
TEST(LocalStorageFailingDisk, APowerCutDuringTheFailureKeepsWhatTheDiskHeldBefore) {
    for (const bool failing : {false, true}) {
        DiskRun run(failing);
        SCOPED_TRACE(run.trace());
        TEST_NEEDS(run.disk.mounted(), "an ext4 on a failing FUSE disk (run as root): " + run.disk.error());
        Game game(run.database(), run.output());
        ASSERT_TRUE(game.started());
        ASSERT_TRUE(run.write(game, 0, 2 * batch - 1, "before"));
        ASSERT_TRUE(run.waitUntilAPowerCutLosesNothing());
        ASSERT_TRUE(run.writeWhileTheDiskFails(game, 2 * batch, 3 * batch)) << run.disk.error();
        ASSERT_TRUE(run.disk.cut());
        game.kill();
        expectTheFailureSaidOnce(run, game.printed());
        ASSERT_TRUE(run.disk.checkAndRemount()) << run.disk.error();
        ::testing::internal::CaptureStdout();
        localStorageOpen(run.database());
        const std::string opened = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(opened.find("Error in CREATE TABLE"), std::string::npos) << opened;
        EXPECT_EQ(opened.find("Error initializing DB"), std::string::npos) << opened;
        for (int i = 0; i < 2 * batch; ++i) EXPECT_EQ(storedItem(keyOf(i)), valueOf(i, "before")) << i;
        localStorageClose();
    }
}

} // namespace
} // namespace kestrel::test
