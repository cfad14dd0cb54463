// Local storage when the files or the disk fail: damage in the log of unsaved
// writes and in SQLite's log, a disk full from the start, a read-only folder,
// and a power cut (a real ext4 on a loop device, whose image shows what
// reached the disk), each beside its control.
#include "DiskSyncCounter.h"
#include "LocalStorageSupport.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TemporaryTree.h"
#include "tests/support/TestNeeds.h"
#include "files/FileUtils.h"
#include "files/LocalStorage.h"
#include "files/StorageWriteLog.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <zlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::test {
namespace {

std::string keyOf(int i) { return "key" + std::to_string(i) + "="; }
// Every seventh value holds bytes that text never has, which the log must
// keep apart from its own markers.
std::string valueOf(int i) {
    return "value" + std::to_string(i) + "-" + (i % 7 == 0 ? std::string("\xFF\xFE\xFF", 3) : "") +
           std::string(size_t(i % 5) * 10, '.');
}

void writeSixty() {
    for (int i = 0; i < 60; ++i) localStorageSetItem(keyOf(i), valueOf(i));
}

std::string openCapturingOutput(const std::string& database) {
    ::testing::internal::CaptureStdout();
    localStorageOpen(database);
    return ::testing::internal::GetCapturedStdout();
}

const char* const damageReport = "do not read as whole writes, and are passed over";

// A writer killed after 60 writes leaves them in the log of unsaved writes;
// the log is then damaged in one place. Every record that still reads whole
// is applied, in its order, the damage is reported, and a next session's
// writes go after them without bringing anything back that was dropped.
TEST(LocalStorageLogDamage, EveryWholeRecordIsKeptAndTheDamageReported) {
    const size_t head = StorageWriteLog::recordSize(0, 0);  // a record's bytes before its key
    auto at = [](const std::string& log, const std::string& text) {
        const size_t found = log.find(text);
        EXPECT_NE(found, std::string::npos) << text;
        return found == std::string::npos ? 0 : found;
    };
    const struct {
        const char* damage;
        std::function<void(std::string&)> change;
        int lost;  // the write whose record is damaged, or -1
    } cases[] = {
        {"none", [](std::string&) {}, -1},
        {"a bit of the 31st value", [&](std::string& log) { log[at(log, valueOf(30)) + 2] ^= 0x20; }, 30},
        {"a bit of the first record's value length",
         [&](std::string& log) { log[at(log, keyOf(0)) - 1] ^= 0x20; }, 0},
        {"the byte after an 0xFF of the 15th value",
         [&](std::string& log) { log[at(log, "value14-") + 9] ^= 0x20; }, 14},
        {"the header's epoch", [](std::string& log) { log[8] ^= 0x20; }, -1},
        {"the header's magic", [](std::string& log) { log[0] ^= 0x20; }, -1},
        {"the last record torn", [](std::string& log) { log.resize(log.size() - 3); }, 59},
        {"bytes put before the 21st record",
         [&](std::string& log) { log.insert(at(log, keyOf(20)) - head, "stray bytes"); }, -1},
    };
    for (const auto& damaged : cases) {
        SCOPED_TRACE(damaged.damage);
        TemporaryTree tree;
        const std::string database = tree.path("jsb.sqlite");
        writeThenGetKilled(database, writeSixty);
        std::string log = tree.read("jsb.sqlite-unsaved");
        damaged.change(log);
        tree.write("jsb.sqlite-unsaved", log);

        const std::string output = openCapturingOutput(database);
        std::vector<std::string> kept;
        for (int i = 0; i < 60; ++i) {
            if (i != damaged.lost) kept.push_back(keyOf(i));
            // A damaged record's write may have been saved before the kill.
            if (i != damaged.lost || storedItem(keyOf(i)) != "<null>") {
                EXPECT_EQ(storedItem(keyOf(i)), valueOf(i)) << i;
            }
        }
        std::vector<std::string> read = storedKeys();
        if (damaged.lost >= 0) read.erase(std::remove(read.begin(), read.end(), keyOf(damaged.lost)), read.end());
        EXPECT_EQ(read, kept);
        EXPECT_EQ(output.find(damageReport) != std::string::npos, std::string(damaged.damage) != "none") << output;
        localStorageClose();

        writeThenGetKilled(database, [] { localStorageSetItem("d", "4"); });
        localStorageOpen(database);
        read = storedKeys();
        ASSERT_FALSE(read.empty());
        EXPECT_EQ(read.back(), "d");
        read.pop_back();
        if (damaged.lost >= 0) read.erase(std::remove(read.begin(), read.end(), keyOf(damaged.lost)), read.end());
        EXPECT_EQ(read, kept);
        localStorageClose();
    }
}

// The keys of the writes that the store's two logs of unsaved writes hold.
std::set<std::string> keysInTheLogs(const std::string& database) {
    std::set<std::string> keys;
    for (const char* suffix : {"-unsaved", "-unsaved2"}) {
        for (const LoggedWrite& logged : readStorageLog(readWholeFile(database + suffix)).writes) {
            keys.insert(logged.write.key);
        }
    }
    return keys;
}

std::string savedValueOf(int i) { return std::string(1000, char('a' + i % 26)); }

std::string databaseOfTheSaver;

// SQLite drops every commit from a damaged frame of its log on, and the
// database's record of the saves it holds goes back with them. The log of
// unsaved writes is still applied: the 60 writes waiting in it, and the saved
// ones it still holds. A saved write that neither has is reported lost: the
// writer saves until the first of its writes is in the database alone (its
// log emptied once the disk held that save), and the damage is in the first
// frame of that save.
TEST(LocalStorageDatabaseDamage, ADamagedFrameOfSQLitesLogLosesNoWriteOfTheLog) {
    TemporaryTree tree;
    const std::string database = tree.path("jsb.sqlite");
    databaseOfTheSaver = database;
    writeThenGetKilled(database, [] {
        // Each round saves (over the 64 KiB after which the log's writes are
        // saved) until the logs no longer hold the first write.
        int saved = 0;
        const bool inTheDatabaseAlone = waitWithoutFrames([&] {
            for (int i = 0; i < 70; ++i, ++saved) localStorageSetItem("saved" + std::to_string(saved), savedValueOf(saved));
            return keysInTheLogs(databaseOfTheSaver).count("saved0") == 0;
        });
        if (!inTheDatabaseAlone) _exit(5);
        std::ofstream(databaseOfTheSaver + ".count") << saved;
        for (int i = 0; i < 60; ++i) localStorageSetItem("waiting" + std::to_string(i), "w" + std::to_string(i));
    });
    const int saved = std::stoi("0" + tree.read("jsb.sqlite.count"));
    ASSERT_GT(saved, 70) << "the first save never left the logs";
    const std::set<std::string> logged = keysInTheLogs(database);
    ASSERT_EQ(logged.count("saved0"), 0u);
    ASSERT_EQ(logged.count("waiting59"), 1u);

    // The first frame whose page holds the first saved key.
    std::string wal = tree.read("jsb.sqlite-wal");
    const size_t frame = 24 + 4096;
    const size_t frames = wal.size() < 32 ? 0 : (wal.size() - 32) / frame;
    const auto pageOf = [&](size_t index) { return std::string_view(wal).substr(32 + index * frame + 24, 4096); };
    size_t damaged = 0;
    while (damaged < frames && pageOf(damaged).find("saved0") == std::string_view::npos) ++damaged;
    ASSERT_LT(damaged, frames) << "the first save is not in SQLite's log";
    wal[32 + damaged * frame + 24 + 100] ^= 0x20;
    tree.write("jsb.sqlite-wal", wal);

    const std::string output = openCapturingOutput(database);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(storedItem("waiting" + std::to_string(i)), "w" + std::to_string(i)) << i;
    int missing = 0;
    for (int i = 0; i < saved; ++i) {
        const std::string key = "saved" + std::to_string(i);
        const std::string value = storedItem(key);
        if (value == "<null>") {
            ++missing;
            EXPECT_EQ(logged.count(key), 0u) << key << ", a write of the log, is lost";
        } else {
            EXPECT_EQ(value, savedValueOf(i)) << i;
        }
    }
    EXPECT_GT(missing, 0) << "the damage took no save";
    EXPECT_NE(output.find("has lost the writes of its saves"), std::string::npos) << output;
    EXPECT_EQ(storedCount(), saved + 60 - missing);
    localStorageClose();
}

// A database that holds fewer saves than its log starts after has lost the
// saves between: that is reported, and the log's writes are applied.
TEST(LocalStorageDatabaseDamage, ADatabaseBehindItsLogIsReported) {
    const struct {
        uint32_t base;
        bool lost;
    } cases[] = {
        {3, false},  // the log starts right after the database's last save, 2
        {6, true},
    };
    for (const auto& logged : cases) {
        SCOPED_TRACE(logged.base);
        TemporaryTree tree;
        const std::string database = tree.path("jsb.sqlite");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE data(key TEXT PRIMARY KEY,value TEXT);"
                               "INSERT INTO data VALUES ('kept','1');"
                               "PRAGMA user_version=2;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        tree.write("jsb.sqlite-unsaved", storageLogHeader(logged.base) +
                                             storageLogRecord(logged.base, StorageWrite::Kind::set, "new", "2"));
        const std::string output = openCapturingOutput(database);
        EXPECT_EQ(output, logged.lost ? "Error in localStorage: " + database + " has lost the writes of its saves 3 to 5\n"
                                      : "");
        EXPECT_EQ(storedKeys(), (std::vector<std::string>{"kept", "new"}));
        EXPECT_EQ(storedItem("new"), "2");
        localStorageClose();
        EXPECT_EQ(keysInDatabaseFile(database), (std::vector<std::string>{"kept", "new"}));
    }
}

// A game that reads its store and never writes it, started again and again
// and restarting its scripts once in each start (a close and an open), never
// hears of lost saves: each open starts the log at the save the database
// holds, however often it opens. The store was never written, or holds the
// saves of a session that wrote and closed, or of one killed after its
// writes; a session that writes after all those opens is replayed without a
// word.
TEST(LocalStorageDatabaseDamage, OpeningAgainAndAgainWithoutWritesReportsNoLoss) {
    const char* const earlier[] = {"none", "a writer that closed", "a writer killed"};
    for (const std::string writer : earlier) {
        SCOPED_TRACE("before them: " + writer);
        TemporaryTree tree;
        const std::string database = tree.path("jsb.sqlite");
        auto writes = [] {
            localStorageSetItem("level", "3");
            localStorageSetItem("gold", "120");
        };
        if (writer == "a writer killed") {
            writeThenGetKilled(database, writes);
        } else if (writer == "a writer that closed") {
            localStorageOpen(database);
            writes();
            localStorageClose();
        }
        const int count = writer == "none" ? 0 : 2;
        for (int start = 0; start < 4; ++start) {
            for (int world = 0; world < 2; ++world) {
                SCOPED_TRACE("start " + std::to_string(start) + ", world " + std::to_string(world));
                EXPECT_EQ(openCapturingOutput(database), "");
                EXPECT_EQ(storedItem("level"), count == 0 ? "<null>" : "3");
                EXPECT_EQ(storedCount(), count);
                localStorageClose();
            }
        }
        writeThenGetKilled(database, [] { localStorageSetItem("level", "4"); });
        EXPECT_EQ(openCapturingOutput(database), "");
        EXPECT_EQ(storedItem("level"), "4");
        EXPECT_EQ(storedCount(), count == 0 ? 1 : 2);
        localStorageClose();
    }
}

// A log of the earlier form (one epoch in its header, records without
// markers) that a killed program left is replayed.
TEST(LocalStorageLogDamage, ALogOfTheEarlierFormIsReplayed) {
    TemporaryTree tree;
    const std::string database = tree.path("jsb.sqlite");
    localStorageOpen(database);
    localStorageSetItem("saved", "before");
    localStorageClose();
    unlink((database + "-unsaved").c_str());
    unlink((database + "-unsaved2").c_str());
    // The earlier form's bytes, as its writer made them: the header (magic,
    // epoch, CRC of both), then per record its CRC, epoch, kind, lengths, key
    // and value, the CRC covering what follows it.
    auto word = [](uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); };
    auto crc = [](const std::string& bytes) {
        return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
    };
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version;", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    const uint32_t epoch = uint32_t(sqlite3_column_int(statement, 0)) + 1;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    std::string log = "KSTORLOG" + word(epoch);
    log += word(crc(log));
    auto record = [&](uint32_t kind, const std::string& key, const std::string& value) {
        const std::string body = word(epoch) + word(kind) + word(uint32_t(key.size())) +
                                 word(uint32_t(value.size())) + key + value;
        log += word(crc(body)) + body;
    };
    record(1, "level", "7");
    record(2, "saved", "");
    record(1, "gold", "120");
    tree.write("jsb.sqlite-unsaved", log);

    EXPECT_EQ(openCapturingOutput(database), "");
    EXPECT_EQ(storedKeys(), (std::vector<std::string>{"level", "gold"}));
    EXPECT_EQ(storedItem("gold"), "120");
    localStorageClose();
    EXPECT_EQ(keysInDatabaseFile(database), (std::vector<std::string>{"level", "gold"}));
}

// What a store of 50 saved values, 10 of them replaced and 60 more written by
// a writer killed before it saved them, reads back: each mismatch on a line.
// `padding` more values are in it.
std::string mismatchesOfTheKilledWritersStore(int padding = 0) {
    std::string mismatches;
    auto expect = [&](const std::string& key, const std::string& value) {
        const std::string read = storedItem(key);
        if (read != value) mismatches += key + " reads " + read + ", not " + value + "\n";
    };
    for (int i = 0; i < 50; ++i) expect("kept" + std::to_string(i), (i < 10 ? "changed" : "kept") + std::to_string(i));
    for (int i = 0; i < 60; ++i) expect("waiting" + std::to_string(i), "w" + std::to_string(i));
    if (storedCount() != 110 + padding) mismatches += "length " + std::to_string(storedCount()) + "\n";
    return mismatches;
}

void writeTheKilledWritersStore(const std::string& database) {
    localStorageOpen(database);
    for (int i = 0; i < 50; ++i) localStorageSetItem("kept" + std::to_string(i), "kept" + std::to_string(i));
    localStorageClose();
    writeThenGetKilled(database, [] {
        for (int i = 0; i < 10; ++i) localStorageSetItem("kept" + std::to_string(i), "changed" + std::to_string(i));
        for (int i = 0; i < 60; ++i) localStorageSetItem("waiting" + std::to_string(i), "w" + std::to_string(i));
    });
}

// On a store that cannot be written every write is refused with its message,
// and the stored values stay as they were; each mismatch on a line.
std::string mismatchesOfRefusedWrites() {
    std::string mismatches;
    auto refused = [&](const char* what, const std::function<void()>& write, const std::string& message) {
        ::testing::internal::CaptureStdout();
        write();
        const std::string output = ::testing::internal::GetCapturedStdout();
        if (output.find(message) == std::string::npos) mismatches += std::string(what) + " printed: " + output + "\n";
    };
    refused("setItem", [] { localStorageSetItem("kept20", "new"); }, "Error in localStorage.setItem()\n");
    refused("removeItem", [] { localStorageRemoveItem("kept21"); }, "Error in localStorage.removeItem()\n");
    refused("clear", [] { localStorageClear(); }, "Error in localStorage.clear()\n");
    return mismatches + mismatchesOfTheKilledWritersStore();
}

// A data folder the program cannot write, mounted read-only or without the
// permission to write: every stored value is read, the writes a killed
// program left in the log of unsaved writes among them, and every write is
// refused with its message. Once the folder can be written again, nothing
// is lost. The control: the same store in a folder it can write.
TEST(LocalStorageReadOnlyFolder, EveryValueIsReadAndEveryWriteRefused) {
    const char* const ways[] = {"a folder it can write", "a read-only mount", "a folder it may not write"};
    for (const std::string way : ways) {
        SCOPED_TRACE(way);
        SmallFileSystem disk(SmallFileSystem::Kind::tmpfs, 8 << 20);
        TEST_NEEDS(disk.mounted(), "a tmpfs of its own (run as root): " + disk.error());
        const std::string database = disk.path("jsb.sqlite");
        writeTheKilledWritersStore(database);
        if (way == "a folder it can write") {
            localStorageOpen(database);
            EXPECT_EQ(mismatchesOfTheKilledWritersStore(), "");
            localStorageClose();
            continue;
        }
        if (way == "a read-only mount") {
            ASSERT_TRUE(disk.remount(true)) << strerror(errno);
            localStorageOpen(database);
            EXPECT_EQ(mismatchesOfRefusedWrites(), "");
            localStorageClose();
            ASSERT_TRUE(disk.remount(false)) << strerror(errno);
        } else {
            // As a user other than the files' owner, who may read them only.
            const ForkedRun reader = runForked([&] {
                if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
                localStorageOpen(database);
                const std::string mismatches = mismatchesOfRefusedWrites();
                localStorageClose();
                return mismatches;
            });
            ASSERT_TRUE(reader.exitedWithZero()) << reader.status;
            EXPECT_EQ(reader.output, "");
        }
        localStorageOpen(database);
        EXPECT_EQ(mismatchesOfTheKilledWritersStore(), "");
        localStorageClose();
    }
}

// A disk full from the start: every stored value is read, the writes a
// killed program left unsaved among them; a write that needs space is refused
// with its message and changes nothing; once space is free, writes succeed
// again without a new start. The store was written in its first session,
// which leaves SQLite's log and no shared-memory file beside it. The control:
// the same store with space.
TEST(LocalStorageFullDisk, AStoreOpenedOnAFullDiskReadsEveryValue) {
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full" : "with space");
        SmallFileSystem disk(SmallFileSystem::Kind::tmpfs, 8 << 20);
        TEST_NEEDS(disk.mounted(), "a tmpfs of its own (run as root): " + disk.error());
        const std::string database = disk.path("jsb.sqlite");
        writeThenGetKilled(database, [] {
            // Over the 64 KiB after which the log's writes are saved.
            for (int i = 0; i < 40; ++i) localStorageSetItem("padding" + std::to_string(i), std::string(2000, 'p'));
            for (int i = 0; i < 50; ++i) localStorageSetItem("kept" + std::to_string(i), "kept" + std::to_string(i));
            for (int i = 0; i < 10; ++i) localStorageSetItem("kept" + std::to_string(i), "changed" + std::to_string(i));
            for (int i = 0; i < 60; ++i) localStorageSetItem("waiting" + std::to_string(i), "w" + std::to_string(i));
        });
        if (full) {
            ASSERT_TRUE(disk.leaveFree(0));
        }

        const std::string output = openCapturingOutput(database);
        EXPECT_EQ(output.find("Error in CREATE TABLE"), std::string::npos) << output;
        EXPECT_EQ(output.find("Error initializing DB"), std::string::npos) << output;
        EXPECT_EQ(mismatchesOfTheKilledWritersStore(40), "");
        // More than the last block of any file can take.
        const std::string large(9000, 'l');
        ::testing::internal::CaptureStdout();
        localStorageSetItem("kept20", large);
        const std::string refused = ::testing::internal::GetCapturedStdout();
        if (full) {
            EXPECT_NE(refused.find("Error in localStorage.setItem()\n"), std::string::npos) << refused;
            EXPECT_EQ(storedItem("kept20"), "kept20");
            disk.freeSpace();
            ::testing::internal::CaptureStdout();
            localStorageSetItem("kept20", large);
            EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        } else {
            EXPECT_EQ(refused, "");
        }
        EXPECT_EQ(storedItem("kept20"), large);
        localStorageClose();
        localStorageOpen(database);
        EXPECT_EQ(storedItem("kept20"), large);
        EXPECT_EQ(storedItem("waiting59"), "w59");
        EXPECT_EQ(storedCount(), 150);
        localStorageClose();
    }
}

// A power cut right after a normal close: every write of the store and every
// file the file utilities wrote is on the disk. The control: a file written
// and never synced is not, so the model tells what reached the disk.
TEST(LocalStoragePowerCut, ANormalCloseLeavesEveryWriteAndEveryWrittenFileOnTheDisk) {
    SmallFileSystem disk(SmallFileSystem::Kind::ext4, 32 << 20);
    TEST_NEEDS(disk.mounted(), "an ext4 on a loop device (run as root): " + disk.error());
    FileUtils* files = FileUtils::getInstance();
    ASSERT_TRUE(files->writeStringToFile("old text", disk.path("text.txt")));
    ASSERT_TRUE(files->writeValueMapToFile(ValueMap{{"level", Value("old")}}, disk.path("map.plist")));
    {
        const std::unique_ptr<SmallFileSystem> before = disk.afterPowerCut();
        ASSERT_TRUE(before->mounted()) << before->error();
    }
    std::ofstream(disk.path("control.txt")) << "never synced";

    // The file utilities' writes first, with nothing after them to sync the disk.
    ASSERT_TRUE(files->writeStringToFile("new text", disk.path("text.txt")));
    Data bytes;
    bytes.copyFrom("\x01\x02\x03", 3);
    ASSERT_TRUE(files->writeDataToFile(bytes, disk.path("data.bin")));
    ASSERT_TRUE(files->writeValueMapToFile(ValueMap{{"level", Value("new")}}, disk.path("map.plist")));
    {
        const std::unique_ptr<SmallFileSystem> after = disk.afterPowerCut();
        ASSERT_TRUE(after->mounted()) << after->error();
        EXPECT_NE(readWholeFile(after->path("control.txt")), "never synced")
            << "the model keeps what was never synced, so it cannot tell what a sync does";
        EXPECT_EQ(readWholeFile(after->path("text.txt")), "new text");
        EXPECT_EQ(readWholeFile(after->path("data.bin")), "\x01\x02\x03");
        EXPECT_EQ(files->getValueMapFromFile(after->path("map.plist"))["level"].toString(), "new");
    }

    // The store's writes, with a control written before them.
    std::ofstream(disk.path("control2.txt")) << "never synced";
    const std::string database = disk.path("jsb.sqlite");
    localStorageOpen(database);
    for (int i = 0; i < 200; ++i) localStorageSetItem(keyOf(i), valueOf(i));
    for (int i = 0; i < 10; ++i) localStorageSetItem(keyOf(i), "again" + std::to_string(i));
    for (int i = 10; i < 15; ++i) localStorageRemoveItem(keyOf(i));
    localStorageSetItem("large", std::string(20000, 'L'));
    localStorageClose();

    const std::unique_ptr<SmallFileSystem> after = disk.afterPowerCut();
    ASSERT_TRUE(after->mounted()) << after->error();
    EXPECT_NE(readWholeFile(after->path("control2.txt")), "never synced")
        << "the model keeps what was never synced, so it cannot tell what a sync does";
    localStorageOpen(after->path("jsb.sqlite"));
    EXPECT_EQ(storedCount(), 196);
    for (int i = 0; i < 200; ++i) {
        const std::string expected = i < 10 ? "again" + std::to_string(i) : i < 15 ? "<null>" : valueOf(i);
        EXPECT_EQ(storedItem(keyOf(i)), expected) << i;
    }
    EXPECT_EQ(storedItem("large"), std::string(20000, 'L'));
    EXPECT_EQ(storedKeyAt(0), keyOf(15));
    EXPECT_EQ(storedKeyAt(195), "large");
    localStorageClose();
}

// While the game runs, a write reaches the disk a moment after its call
// without the call waiting for it: the store's own thread syncs it.
TEST(LocalStoragePowerCut, WhileTheGameRunsEachWriteReachesTheDiskWithoutWaitingForIt) {
    SmallFileSystem disk(SmallFileSystem::Kind::ext4, 32 << 20);
    TEST_NEEDS(disk.mounted(), "an ext4 on a loop device (run as root): " + disk.error());
    const std::string database = disk.path("jsb.sqlite");
    localStorageOpen(database);
    localStorageSetItem("level", "1");
    localStorageClose();
    localStorageOpen(database);
    const int syncsBefore = diskSyncsOnThisThread();
    for (int i = 0; i < 100; ++i) localStorageSetItem(keyOf(i), valueOf(i));
    localStorageSetItem("level", "a level only this session reached");
    EXPECT_EQ(diskSyncsOnThisThread(), syncsBefore) << "a write waited for the disk";
    // Until a power cut would leave the last write whole in the log of
    // unsaved writes (its bytes and the file's length on the disk), with a
    // guard against a hang far above the moment the store waits. The system
    // itself writes nothing back within it (see SmallFileSystem.h).
    std::unique_ptr<SmallFileSystem> after;
    const bool held = waitWithoutFrames(
        [&] {
            after = disk.afterPowerCut();
            if (!after->mounted()) return false;
            for (const char* suffix : {"-unsaved", "-unsaved2"}) {
                const StorageLogContents log = readStorageLog(readWholeFile(after->path("jsb.sqlite") + suffix));
                if (!log.writes.empty() && log.writes.back().write.value == "a level only this session reached") {
                    return true;
                }
            }
            return false;
        },
        60.0);
    EXPECT_TRUE(held) << "the writes never reached the disk";
    ASSERT_TRUE(after && after->mounted()) << (after ? after->error() : "");
    localStorageClose();
    localStorageOpen(after->path("jsb.sqlite"));
    EXPECT_EQ(storedItem("level"), "a level only this session reached");
    EXPECT_EQ(storedItem(keyOf(99)), valueOf(99));
    EXPECT_EQ(storedCount(), 101);
    localStorageClose();
}

} // namespace
} // namespace kestrel::test
