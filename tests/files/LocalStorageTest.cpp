// Local storage: order of keys, persistence across a reopen and a killed
// writer, the log of unsaved writes and its damage, stores of the earlier
// format, binary-safe text and values of every size.
#include "DiskSyncCounter.h"
#include "LocalStorageSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryTree.h"
#include "files/LocalStorage.h"
#include "files/StorageWriteLog.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrel::test {
namespace {

class LocalStorageTest : public ::testing::Test {
protected:
    void SetUp() override { localStorageOpen(database()); }
    void TearDown() override { localStorageClose(); }

    std::string database() const { return tree.path("jsb.sqlite"); }

    static std::string keyAt(int index) { return storedKeyAt(index); }
    static int count() { return storedCount(); }
    static std::string item(const std::string& key) { return storedItem(key); }
    static std::vector<std::string> keys() { return storedKeys(); }
    std::vector<std::string> keysInFile() const { return keysInDatabaseFile(database()); }

    TemporaryTree tree;
};

TEST_F(LocalStorageTest, KeysFollowInsertionAndReplacement) {
    localStorageSetItem("a", "1");
    localStorageSetItem("b", "2");
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(keyAt(0), "a");
    EXPECT_EQ(keyAt(1), "b");
    localStorageSetItem("a", "3");
    EXPECT_EQ(keyAt(0), "b");
    EXPECT_EQ(keyAt(1), "a");
    EXPECT_EQ(item("a"), "3");
    EXPECT_EQ(keyAt(5), "<unchanged>");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(keyAt(-1), "<unchanged>");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error in input localStorage index Less than zero\n");
}

TEST_F(LocalStorageTest, MissingKeysRemoveAndClear) {
    EXPECT_EQ(item("missing"), "<null>");
    localStorageSetItem("k", "v");
    ::testing::internal::CaptureStdout();
    localStorageRemoveItem("absent");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    localStorageRemoveItem("k");
    EXPECT_EQ(item("k"), "<null>");
    localStorageSetItem("x", "1");
    localStorageSetItem("y", "2");
    localStorageClear();
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(keyAt(0), "<unchanged>");
}

TEST_F(LocalStorageTest, TextKeepsEveryByte) {
    const std::string key = std::string("k\0ey", 4);
    const std::string value = std::string("va\0lue with 'quotes'; DROP TABLE data; --", 42);
    localStorageSetItem(key, value);
    localStorageSetItem("k", "other");
    EXPECT_EQ(item(key), value);
    EXPECT_EQ(item("k"), "other");
    localStorageSetItem("empty", "");
    EXPECT_EQ(item("empty"), "");
    EXPECT_EQ(count(), 3);
}

// Values from empty to megabytes, around the sizes where a value leaves the
// log of unsaved writes and where its pages make a commit of many frames,
// written over one another and read back after a reopen.
TEST_F(LocalStorageTest, ValuesOfEverySizeAreStoredWhole) {
    const size_t sizes[] = {0, 1, 4095, 4096, 16 * 1024, 17 * 1024, 100 * 1000, 140 * 1000, 1 << 20, 5 << 20};
    auto valueOf = [](size_t size, char letter) {
        std::string value(size, letter);
        for (size_t i = 0; i < size; i += 997) value[i] = char('0' + i % 10);
        return value;
    };
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string key = "v" + std::to_string(size);
        localStorageSetItem(key, valueOf(size, 'b'));
        localStorageSetItem(key, valueOf(size, 'a'));
        ASSERT_EQ(item(key), valueOf(size, 'a'));
    }
    localStorageClose();
    localStorageOpen(database());
    EXPECT_EQ(count(), int(std::size(sizes)));
    for (size_t size : sizes) EXPECT_EQ(item("v" + std::to_string(size)), valueOf(size, 'a')) << size;
}

TEST_F(LocalStorageTest, ValuesSurviveAReopenAndAreInTheFile) {
    localStorageSetItem("score", "1200");
    localStorageClose();
    localStorageOpen(database());
    EXPECT_EQ(item("score"), "1200");
    localStorageClose();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT value FROM data WHERE key='score';", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "1200");
    sqlite3_finalize(statement);
    sqlite3_close(db);
    localStorageOpen(database());
}

// A write never waits for the disk: the store's own thread syncs its files a
// moment later. Closing leaves every write on the disk, syncing only what that
// thread has not: SQLite's log, once, after the close's save; nothing when
// nothing changed since the last sync. A store's first close also syncs the
// files and folder entries its open made.
TEST_F(LocalStorageTest, WritesNeverWaitForTheDiskAndClosingSyncsOnlyWhatIsLeft) {
    localStorageSetItem("first", "session");
    const int beforeFirstClose = diskSyncsOnThisThread();
    localStorageClose();
    // SQLite's log, the new database and its folder, less what the store's
    // thread synced already.
    EXPECT_GE(diskSyncsOnThisThread() - beforeFirstClose, 1) << "closing left the write off the disk";
    EXPECT_LE(diskSyncsOnThisThread() - beforeFirstClose, 3);
    localStorageOpen(database());
    const int beforeWrites = diskSyncsOnThisThread();
    for (int i = 0; i < 50; ++i) localStorageSetItem("key" + std::to_string(i), std::string(300, char('a' + i % 26)));
    localStorageSetItem("key3", "replaced");
    localStorageRemoveItem("key4");
    EXPECT_EQ(diskSyncsOnThisThread(), beforeWrites) << "a write waited for the disk";
    localStorageClose();
    EXPECT_EQ(diskSyncsOnThisThread() - beforeWrites, 1) << "closing synced other than SQLite's log";

    const int beforeReads = diskSyncsOnThisThread();
    localStorageOpen(database());
    EXPECT_EQ(count(), 50);
    EXPECT_EQ(item("key3"), "replaced");
    EXPECT_EQ(item("key4"), "<null>");
    EXPECT_EQ(item("key49"), std::string(300, char('a' + 49 % 26)));
    EXPECT_EQ(keyAt(49), "key3");
    localStorageClose();
    EXPECT_EQ(diskSyncsOnThisThread(), beforeReads) << "a close with nothing written synced";
    // And so does another program's connection.
    EXPECT_EQ(keysInFile().size(), 50u);
    localStorageOpen(database());
}

// Nor does closing copy SQLite's log into the file, with the syncs that takes,
// when its last save brings the log to the length at which a commit copies
// it: that copy is left to the next open. Values too large for the log of
// unsaved writes are each one commit of a like size, so the number of them
// between two copies (a write that syncs the disk twice or more on the main
// thread) tells when the log is that near; the writes saved at the close
// then take it there.
TEST_F(LocalStorageTest, ClosingCopiesNothingIntoTheFileWhenItsSaveFillsTheLog) {
    // Files an earlier session made, so that closing has only SQLite's log to sync.
    localStorageClose();
    localStorageOpen(database());
    const std::string large(20 * 1024, 'l');
    int writes = 0;
    auto writeUntilACopy = [&] {
        for (writes = 1; writes < 100000; ++writes) {
            const int before = diskSyncsOnThisThread();
            localStorageSetItem("large", large);
            if (diskSyncsOnThisThread() - before >= 2) return;
        }
    };
    writeUntilACopy();
    writeUntilACopy();
    const int betweenCopies = writes;
    ASSERT_LT(betweenCopies, 100000) << "no copy of the log into the file was seen";
    for (int i = 0; i < betweenCopies - 1; ++i) localStorageSetItem("large", large);
    for (int i = 0; i < 400; ++i) localStorageSetItem("small" + std::to_string(i), std::string(100, 's'));
    const int beforeClose = diskSyncsOnThisThread();
    localStorageClose();
    EXPECT_LE(diskSyncsOnThisThread() - beforeClose, 1) << "closing copied SQLite's log into the file";
    ::testing::internal::CaptureStdout();
    localStorageOpen(database());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(item("large"), large);
    EXPECT_EQ(count(), 401);
}

TEST_F(LocalStorageTest, EmptyPathLivesInMemoryOnly) {
    localStorageClose();
    localStorageOpen("");
    localStorageSetItem("m", "1");
    EXPECT_EQ(item("m"), "1");
    localStorageClose();
    localStorageOpen("");
    EXPECT_EQ(item("m"), "<null>");
}

TEST_F(LocalStorageTest, AnUnopenableDatabaseReportsAndNeverCrashes) {
    localStorageClose();
    ::testing::internal::CaptureStdout();
    localStorageOpen(tree.path("no/such/folder/db.sqlite"));
    localStorageSetItem("a", "b");
    EXPECT_EQ(item("a"), "<null>");
    EXPECT_EQ(count(), 0);
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Error initializing DB\n"), std::string::npos);
    EXPECT_NE(output.find("Error in localStorage.setItem()\n"), std::string::npos);
    EXPECT_NE(output.find("Error in localStorage.length\n"), std::string::npos);
}

// A mix of new keys, replacements, removals (of present and missing keys)
// and clears, checked after every step against a plain list of the keys in
// the order the table keeps them, and at the end against the file itself.
// The values are long enough for the writes to reach the database in many
// batches, each with keys written more than once in it.
TEST_F(LocalStorageTest, LengthAndKeysFollowEveryWriteOfALongMix) {
    std::vector<std::string> expected;
    std::unordered_map<std::string, std::string> values;
    std::mt19937 random(75);
    auto find = [&](const std::string& key) { return std::find(expected.begin(), expected.end(), key); };
    for (int step = 0; step < 6000; ++step) {
        const std::string key = "k" + std::to_string(random() % 400);
        const unsigned action = random() % 100;
        if (action < 55) {
            values[key] = "v" + std::to_string(step) + std::string(random() % 200, 'x');
            localStorageSetItem(key, values[key]);
            if (find(key) != expected.end()) expected.erase(find(key));
            expected.push_back(key);
        } else if (action < 99) {
            localStorageRemoveItem(key);
            if (find(key) != expected.end()) expected.erase(find(key));
        } else {
            localStorageClear();
            expected.clear();
        }
        ASSERT_EQ(count(), int(expected.size())) << "step " << step;
        const size_t probe = random() % (expected.size() + 2);
        ASSERT_EQ(keyAt(int(probe)), probe < expected.size() ? expected[probe] : "<unchanged>") << "step " << step;
    }
    EXPECT_EQ(keys(), expected);
    localStorageClose();
    EXPECT_EQ(keysInFile(), expected);
    localStorageOpen(database());
    EXPECT_EQ(keys(), expected);
    for (const std::string& key : expected) EXPECT_EQ(item(key), values[key]) << key;
}

// While the store is open no other connection writes the file, so that what
// the store keeps in memory is always what the file holds.
TEST_F(LocalStorageTest, AnotherConnectionCannotWriteWhileTheStoreIsOpen) {
    localStorageSetItem("mine", "1");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(database().c_str(), &other), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "INSERT INTO data VALUES ('theirs','2');", nullptr, nullptr, nullptr), SQLITE_BUSY);
    sqlite3_close(other);
    EXPECT_EQ(item("theirs"), "<null>");
    EXPECT_EQ(count(), 1);
}

// A writer killed right after its calls returned loses none of them: the next
// open finds every value and the order. Its writes are in several places by
// then: saved to the database in batches, written to it directly (a value
// too large for the log of unsaved writes, after the log's writes), and in
// the log, whose unsaved writes the next open replays.
TEST_F(LocalStorageTest, WritesSurviveTheWriterKilledRightAfterThem) {
    localStorageClose();
    writeThenGetKilled(database(), [] {
        for (int i = 0; i < 3000; ++i) {
            localStorageSetItem("key" + std::to_string(i), "value" + std::to_string(i) + std::string(40, '.'));
        }
        localStorageSetItem("key7", std::string(20000, 'r'));
        localStorageRemoveItem("key8");
        localStorageSetItem("key9", "replaced");
        localStorageSetItem("last", "written");
    });
    struct stat log {};
    ASSERT_EQ(stat((database() + "-unsaved").c_str(), &log), 0) << "the killed writer left no log to replay";
    EXPECT_GT(log.st_size, 0);
    localStorageOpen(database());
    EXPECT_EQ(count(), 3000);
    EXPECT_EQ(item("key0"), "value0" + std::string(40, '.'));
    EXPECT_EQ(item("key2999"), "value2999" + std::string(40, '.'));
    EXPECT_EQ(item("key7"), std::string(20000, 'r'));
    EXPECT_EQ(item("key8"), "<null>");
    EXPECT_EQ(item("key9"), "replaced");
    EXPECT_EQ(item("last"), "written");
    EXPECT_EQ(keyAt(0), "key0");
    EXPECT_EQ(keyAt(7), "key10");
    EXPECT_EQ(keyAt(2996), "key2999");
    EXPECT_EQ(keyAt(2997), "key7");
    EXPECT_EQ(keyAt(2998), "key9");
    EXPECT_EQ(keyAt(2999), "last");
    EXPECT_EQ(keyAt(3000), "<unchanged>");
    // What the next open replayed is in the database once the store closes.
    localStorageClose();
    const std::vector<std::string> inFile = keysInFile();
    ASSERT_EQ(inFile.size(), 3000u);
    EXPECT_EQ(inFile.back(), "last");
    localStorageOpen(database());
}

// A log whose writes the database already took is never applied again, even
// when it is found beside a database that has taken later ones since: the
// epoch the database stores with each save tells them apart.
TEST_F(LocalStorageTest, ALogOfWritesAlreadySavedIsNotReplayed) {
    localStorageSetItem("level", "1");
    localStorageSetItem("gold", "10");
    const std::string earlierLog = tree.read("jsb.sqlite-unsaved");
    ASSERT_FALSE(earlierLog.empty());
    localStorageClose();
    localStorageOpen(database());
    localStorageSetItem("level", "2");
    localStorageRemoveItem("gold");
    localStorageClose();

    tree.write("jsb.sqlite-unsaved", earlierLog);
    localStorageOpen(database());
    EXPECT_EQ(keys(), (std::vector<std::string>{"level"}));
    EXPECT_EQ(item("level"), "2");
}

// A write the disk refuses (here: the file-size limit, so that the log cannot
// grow) is reported and leaves nothing behind, and every write reported done
// before it is read back on the next open, whatever way the log's writes
// took to the disk.
TEST_F(LocalStorageTest, AWriteTheDiskRefusesIsReportedAndEveryEarlierOneStays) {
    localStorageClose();
    // The store is never closed there, as a crash would leave it.
    const ForkedRun writer = runForked([&] {
        signal(SIGXFSZ, SIG_IGN);
        localStorageOpen(database());
        localStorageSetItem("before", "the limit");
        struct stat log {};
        if (stat((database() + "-wal").c_str(), &log) != 0) _exit(3);
        const rlimit limit{rlim_t(log.st_size) + 256 * 1024, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(4);
        int refused = -1;
        for (int i = 0; i < 2000 && refused < 0; ++i) {
            localStorageSetItem("key" + std::to_string(i), std::string(1000, char('a' + i % 26)));
            if (localStorageItem("key" + std::to_string(i)) == nullptr) refused = i;
        }
        return std::to_string(refused);
    });
    ASSERT_TRUE(writer.exitedWithZero()) << writer.status;
    ASSERT_FALSE(writer.output.empty());
    const int refused = std::stoi(writer.output);
    ASSERT_GT(refused, 0) << "the disk refused no write";

    localStorageOpen(database());
    EXPECT_EQ(item("before"), "the limit");
    for (int i = 0; i < refused; ++i) ASSERT_EQ(item("key" + std::to_string(i)), std::string(1000, char('a' + i % 26))) << i;
    EXPECT_EQ(item("key" + std::to_string(refused)), "<null>");
    EXPECT_EQ(count(), refused + 1);
}

// Rows as the earlier versions wrote them, in a file with a rollback journal
// made here through SQLite itself: the store opens them unchanged.
TEST_F(LocalStorageTest, AStoreOfTheEarlierFormatOpensUnchanged) {
    localStorageClose();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database().c_str(), &db), SQLITE_OK);
    const char* rows =
        "PRAGMA journal_mode=DELETE;"
        "CREATE TABLE IF NOT EXISTS data(key TEXT PRIMARY KEY,value TEXT);"
        "REPLACE INTO data (key, value) VALUES ('settings','{\"volume\":3}');"
        "REPLACE INTO data (key, value) VALUES ('level','4');"
        "REPLACE INTO data (key, value) VALUES ('gold','120');"
        "REPLACE INTO data (key, value) VALUES ('settings','{\"volume\":7}');"
        "REPLACE INTO data (key, value) VALUES ('empty','');"
        "REPLACE INTO data (key, value) VALUES ('gone','x');"
        "DELETE FROM data WHERE key='gone';"
        "INSERT INTO data VALUES ('unset', NULL);";
    ASSERT_EQ(sqlite3_exec(db, rows, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    localStorageOpen(database());
    EXPECT_EQ(keys(), (std::vector<std::string>{"level", "gold", "settings", "empty", "unset"}));
    EXPECT_EQ(item("settings"), "{\"volume\":7}");
    EXPECT_EQ(item("unset"), "<null>");
    EXPECT_EQ(item("gold"), "120");
    EXPECT_EQ(item("empty"), "");
    EXPECT_EQ(item("gone"), "<null>");
    localStorageSetItem("level", "5");
    EXPECT_EQ(keys(), (std::vector<std::string>{"gold", "settings", "empty", "unset", "level"}));
    EXPECT_EQ(item("level"), "5");
    localStorageClose();

    EXPECT_EQ(keysInFile(), (std::vector<std::string>{"gold", "settings", "empty", "unset", "level"}));
    ASSERT_EQ(sqlite3_open(database().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name='data';", -1, &statement, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                 "CREATE TABLE data(key TEXT PRIMARY KEY,value TEXT)");
    sqlite3_finalize(statement);
    sqlite3_close(db);
    localStorageOpen(database());
}

// Another writer can leave two rows whose keys read the same (a text and a
// blob key of the same bytes): length and key(i) then read the rows as they
// are, both of them, until a clear.
TEST_F(LocalStorageTest, KeysThatReadTheSameAreAllCounted) {
    localStorageClose();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE IF NOT EXISTS data(key TEXT PRIMARY KEY,value TEXT);"
                           "INSERT INTO data VALUES ('a','text');"
                           "INSERT INTO data VALUES (X'61','blob');"
                           "INSERT INTO data VALUES ('b','2');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    localStorageOpen(database());
    EXPECT_EQ(keys(), (std::vector<std::string>{"a", "a", "b"}));
    EXPECT_EQ(item("a"), "text");
    localStorageRemoveItem("b");
    localStorageSetItem("c", "3");
    EXPECT_EQ(keys(), (std::vector<std::string>{"a", "a", "c"}));
    localStorageClear();
    localStorageSetItem("d", "4");
    EXPECT_EQ(keys(), (std::vector<std::string>{"d"}));
}

} // namespace
} // namespace kestrel::test
