#include "files/LocalStorage.h"
#include "files/SqliteLogBatching.h"
#include "files/StorageSyncer.h"
#include "files/StorageWriteLog.h"
#include "core/Scheduler.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestrel {
namespace {

struct MirroredRow {
    uint32_t slot = 0;      // its place in the row order
    bool hasValue = false;  // false for a null value, which another writer may leave
    std::string value;
};

// The mirrored rows by key: an open-addressed table of the rows' addresses,
// each beside 32 bits of its key's hash, so that a look-up reads one slot
// and then only the row whose hash matches (std::unordered_map reads a
// bucket, the node before the bucket's first and then the node). At most
// half the slots are taken; a removal moves the later slots of its run back.
class RowsByKey {
public:
    struct Entry {
        std::string key;
        MirroredRow row;
    };

    size_t size() const { return count; }

    void clear() {
        slots.clear();
        mask = 0;
        count = 0;
    }

    Entry* find(std::string_view key) const {
        if (count == 0) return nullptr;
        const uint32_t hash = hashOf(key);
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots[i];
            if (slot.entry == nullptr) return nullptr;
            if (slot.hash == hash && slot.entry->key == key) return slot.entry.get();
        }
    }

    // The key's entry, and whether it was added.
    std::pair<Entry*, bool> insert(const std::string& key) {
        if (Entry* found = find(key)) return {found, false};
        if ((count + 1) * 2 > slots.size()) grow();
        auto entry = std::make_unique<Entry>();
        entry->key = key;
        Entry* added = entry.get();
        place(hashOf(key), std::move(entry));
        ++count;
        return {added, true};
    }

    void erase(const Entry* entry) {
        size_t hole = hashOf(entry->key) & mask;
        while (slots[hole].entry.get() != entry) hole = (hole + 1) & mask;
        slots[hole] = Slot();
        // A later slot of the run whose home is not between the hole and it
        // would no longer be found past the hole: it moves into the hole.
        for (size_t next = (hole + 1) & mask; slots[next].entry != nullptr; next = (next + 1) & mask) {
            const size_t home = slots[next].hash & mask;
            if (((next - home) & mask) >= ((next - hole) & mask)) {
                slots[hole] = std::move(slots[next]);
                hole = next;
            }
        }
        --count;
    }

private:
    struct Slot {
        uint32_t hash = 0;
        std::unique_ptr<Entry> entry;
    };

    static uint32_t hashOf(std::string_view key) { return uint32_t(std::hash<std::string_view>()(key)); }

    void place(uint32_t hash, std::unique_ptr<Entry> entry) {
        size_t i = hash & mask;
        while (slots[i].entry != nullptr) i = (i + 1) & mask;
        slots[i] = Slot{hash, std::move(entry)};
    }

    void grow() {
        std::vector<Slot> old = std::move(slots);
        slots = std::vector<Slot>(std::max<size_t>(16, old.size() * 2));
        mask = slots.size() - 1;
        for (Slot& slot : old) {
            if (slot.entry != nullptr) place(slot.hash, std::move(slot.entry));
        }
    }

    std::vector<Slot> slots;  // a power of two of them
    size_t mask = 0;
    size_t count = 0;
};

// The table's rows in row-id order, kept in memory beside the database so
// that reads touch no file: `getItem` looks the key up, `length` is the
// count, and `key(i)` takes the i-th key. Every write changes it as its
// statement changes the table, once the write is in the log of unsaved
// writes or SQLite reports it done: a set key moves to the end with its new
// value, a removed one leaves. Removed keys leave a
// hole in `slots` until the holes outnumber the keys and the list is packed
// again; while there are holes, a Fenwick tree of live slots finds the i-th
// key in O(log n).
class RowMirror {
public:
    using Row = MirroredRow;

    size_t size() const { return rows.size(); }

    void clear() {
        slots.clear();
        rows.clear();
        live.clear();
        holes = 0;
        treeReads = 0;
    }

    // Adds a row at the end; false when it already had the key (another
    // writer stored two rows whose keys read the same, which one map cannot mirror).
    bool append(const std::string& key, const char* value, size_t length) {
        auto [entry, added] = rows.insert(key);
        if (!added) return false;
        if (value != nullptr) entry->row = Row{0, true, std::string(value, length)};
        push(entry);
        return true;
    }

    // The key set again moves to the end.
    void set(const std::string& key, const std::string& value) {
        Entry* entry = rows.find(key);
        if (entry == nullptr) {
            append(key, value.data(), value.size());
            return;
        }
        entry->row.hasValue = true;
        entry->row.value = value;
        vacate(entry->row.slot);
        push(entry);
        packWhenSparse();
    }

    // False when it did not have the key.
    bool remove(const std::string& key) {
        Entry* entry = rows.find(key);
        if (entry == nullptr) return false;
        vacate(entry->row.slot);
        rows.erase(entry);
        packWhenSparse();
        return true;
    }

    // The row of the key, or null.
    const Row* find(const std::string& key) const {
        const Entry* entry = rows.find(key);
        return entry == nullptr ? nullptr : &entry->row;
    }

    // While there are holes each read descends the tree; once the reads
    // since the last write have cost about what packing costs, the list is
    // packed, so that a walk over the keys reads each in O(1).
    const std::string& keyAt(size_t index) {
        if (holes > 0 && ++treeReads > slots.size() / 64) pack();
        if (holes == 0) return slots[index]->key;
        return slots[liveSlot(index)]->key;
    }

private:
    using Entry = RowsByKey::Entry;

    static size_t lowBit(size_t i) { return i & (~i + 1); }

    void push(Entry* entry) {
        entry->row.slot = uint32_t(slots.size());
        slots.push_back(entry);
        // live[i] (1-based) counts the live slots in (i - lowBit(i), i].
        const size_t i = slots.size();
        size_t count = 1;
        for (size_t j = i - 1; j > i - lowBit(i); j -= lowBit(j)) count += live[j - 1];
        live.push_back(uint32_t(count));
    }

    void vacate(uint32_t slot) {
        slots[slot] = nullptr;
        ++holes;
        for (size_t i = size_t(slot) + 1; i <= live.size(); i += lowBit(i)) --live[i - 1];
    }

    // The slot of the index-th live row (index < size()).
    size_t liveSlot(size_t index) const {
        size_t position = 0;  // slots before `position` hold fewer than index + 1 live rows
        size_t remaining = index + 1;
        size_t step = 1;
        while (step * 2 <= live.size()) step *= 2;
        for (; step > 0; step /= 2) {
            const size_t next = position + step;
            if (next <= live.size() && live[next - 1] < remaining) {
                position = next;
                remaining -= live[next - 1];
            }
        }
        return position;
    }

    // Packing costs one pass over the slots and comes only after as many
    // writes as there are rows, so each write pays O(1) for it on average.
    void packWhenSparse() {
        treeReads = 0;
        if (holes > rows.size() && holes >= 64) pack();
    }

    void pack() {
        treeReads = 0;
        std::vector<Entry*> packed;
        packed.reserve(rows.size());
        for (Entry* entry : slots) {
            if (entry == nullptr) continue;
            entry->row.slot = uint32_t(packed.size());
            packed.push_back(entry);
        }
        slots.swap(packed);
        holes = 0;
        live.resize(slots.size());
        for (size_t i = 1; i <= live.size(); ++i) live[i - 1] = uint32_t(lowBit(i));
    }

    RowsByKey rows;                             // key -> its value and slot
    std::vector<Entry*> slots;                  // row-id order; null where a row left
    std::vector<uint32_t> live;                 // Fenwick tree over the live slots
    size_t holes = 0;
    size_t treeReads = 0;  // key reads through the tree since the last write or packing
};

using Clock = std::chrono::steady_clock;

// A write returns once it is in the log of unsaved writes; the log's writes
// are saved to the database together, in one transaction, once they reach
// this many bytes or the oldest of them this age, and when the store closes.
constexpr size_t saveAfterBytes = 64 * 1024;
constexpr auto saveAfterTime = std::chrono::seconds(1);
// A larger write goes to the database at once (after the log's writes): it
// would cost as much there as in the log and then be written a second time.
constexpr size_t largestLoggedWrite = 16 * 1024;
// While the database refuses the saves, the log takes writes up to this
// size; past it a write is refused too.
constexpr size_t longestLog = size_t(32) << 20;

struct Store {
    bool opened = false;
    sqlite3* database = nullptr;
    sqlite3_stmt* get = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* set = nullptr;
    sqlite3_stmt* clear = nullptr;
    sqlite3_stmt* keys = nullptr;
    sqlite3_stmt* count = nullptr;
    RowMirror mirror;
    // False when the mirror could not follow the table (its read failed, or
    // another writer left keys that read the same): the reads then go to the
    // table, as without the mirror, until a clear empties it.
    bool mirrored = false;
    std::string readFromTable;  // the last value read from the table itself

    // Only a mirrored store logs its writes: the mirror answers every read
    // while the writes wait in the log.
    StorageWriteLog log;
    std::vector<StorageWrite> unsaved;  // the writes the database does not hold yet, oldest first
    size_t unsavedBytes = 0;            // of their records in the log
    size_t saveAtBytes = saveAfterBytes;
    Clock::time_point saveAt;
    bool saveFailed = false;  // the last save was refused (reported once)
    // Brings the files to the disk off the main thread (a file-backed store).
    std::unique_ptr<StorageSyncer> syncer;
    std::string path;
    uint64_t session = 0;  // which open this is, for what the syncer hands the main thread

    uint32_t epochInDatabase = 0;  // the database's user version, as the last save left it
    uint32_t epoch = 1;            // of the writes the log takes now: the next save's
    bool logCopied = false;        // a commit copied SQLite's log into the file
    bool closing = false;
};

Store store;
uint64_t sessions = 0;

bool prepare(const char* sql, sqlite3_stmt** statement) {
    return sqlite3_prepare_v2(store.database, sql, -1, statement, nullptr) == SQLITE_OK;
}

bool bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

std::string columnText(sqlite3_stmt* statement) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 0));
    const int length = sqlite3_column_bytes(statement, 0);
    return bytes == nullptr ? std::string() : std::string(bytes, size_t(length));
}

// Runs a statement that changes data to its end and makes it ready for reuse.
bool runToDone(sqlite3_stmt* statement) {
    const bool done = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return done;
}

bool execute(const char* sql) { return sqlite3_exec(store.database, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Sets the database's user version, which holds the epoch of the last log it saved.
bool storeEpoch(uint32_t epoch) {
    const std::string statement = "PRAGMA user_version=" + std::to_string(int32_t(epoch)) + ";";
    return execute(statement.c_str());
}

// The first commit after a copy of SQLite's log into the file starts the log
// again from its start, and syncs the log's new header to the disk. That
// commit is made here, right after the copy (which synced the disk anyway),
// so that it is never the one the store makes as it closes.
void startLogAgainAfterCopy() {
    if (!store.logCopied) return;
    store.logCopied = false;
    storeEpoch(store.epochInDatabase);
}

// The epoch in the database's user version.
uint32_t savedEpoch() {
    sqlite3_stmt* statement = nullptr;
    int64_t version = 0;
    if (prepare("PRAGMA user_version;", &statement) && sqlite3_step(statement) == SQLITE_ROW) {
        version = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    return uint32_t(version);
}

bool createTable() {
    sqlite3_stmt* statement = nullptr;
    if (!prepare("CREATE TABLE IF NOT EXISTS data(key TEXT PRIMARY KEY,value TEXT);", &statement)) return false;
    const bool done = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
    return done;
}

// The text of a one-row pragma's answer; empty when it gave none.
std::string pragma(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    std::string answer;
    if (prepare(sql, &statement) && sqlite3_step(statement) == SQLITE_ROW) answer = columnText(statement);
    sqlite3_finalize(statement);
    return answer;
}

// After a commit that leaves SQLite's log 10 000 pages long or longer, the
// log is copied into the file, as SQLite's own automatic copy would, but
// never while the store closes, nor while the disk fails (see
// copyLogIntoFile).
int copyLogWhenLong(void*, sqlite3* database, const char*, int pages) {
    if (pages < 10000 || store.closing) return SQLITE_OK;
    if (store.syncer && store.syncer->disk() != StorageSyncer::Disk::sound) return SQLITE_OK;
    if (sqlite3_wal_checkpoint_v2(database, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK) {
        store.logCopied = true;
    }
    return SQLITE_OK;
}

// Write-ahead logging: a commit (a batch of writes from the log of unsaved
// writes, or one write too large for it) appends its pages to SQLite's log
// with write(), so once it returns its rows are in the operating system's
// cache and a killed or crashed program loses nothing; the next open replays
// SQLite's log.
// Only the machine's own crash or power loss can drop the last commits, and
// neither leaves the file unreadable: the log is synced before its pages are
// copied into the database, and a torn log ends at its last whole commit.
// The connection holds the file alone while open (the mirror could not
// follow another writer), which also spares every transaction its file
// locks. The log is copied into the file (with its two syncs) every 10 000
// pages rather than SQLite's 1 000 (`copyLogWhenLong`), so that a page
// written again and again is copied once. It then starts again at its
// beginning, and is cut back only from above 48 MiB, which those pages
// (41 MB) never reach: a log cut shorter grows again write by write, and
// each write that lengthens the file costs the file system far more than one
// that overwrites it. Closing leaves
// the log for the next open to replay instead of copying it in, even when
// its last save makes the log that long: that copy syncs the disk twice, and
// on a busy disk a sync can hold the program's end for a second. A file that
// cannot take the log keeps its journal and the full sync.
void chooseJournal() {
    // First of all: a statement that reads the file before the connection
    // holds it alone has SQLite make its shared-memory file, which a full
    // disk cannot take, and then no statement can read the database.
    pragma("PRAGMA locking_mode=EXCLUSIVE;");
    // The pages a write descends stay in memory (SQLite keeps 2 MiB by
    // default, an eighth of a store of 100 000 short keys), instead of being
    // read again from the log or the file.
    pragma("PRAGMA cache_size=-16384;");
    if (pragma("PRAGMA journal_mode=WAL;") != "wal") return;
    pragma("PRAGMA synchronous=NORMAL;");
    sqlite3_wal_hook(store.database, copyLogWhenLong, nullptr);
    pragma("PRAGMA journal_size_limit=50331648;");
    sqlite3_db_config(store.database, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

// Reads the rows into the mirror; false (and an empty mirror) when the read fails.
bool readMirror() {
    store.mirror.clear();
    store.mirrored = false;
    sqlite3_stmt* statement = nullptr;
    if (!prepare("SELECT key, value FROM data ORDER BY ROWID ASC;", &statement)) return false;
    bool distinct = true;
    int result = SQLITE_ROW;
    while (distinct && (result = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto* value = static_cast<const char*>(sqlite3_column_blob(statement, 1));
        const bool isNull = sqlite3_column_type(statement, 1) == SQLITE_NULL;
        distinct = store.mirror.append(columnText(statement), isNull ? nullptr : value != nullptr ? value : "",
                                       size_t(sqlite3_column_bytes(statement, 1)));
    }
    sqlite3_finalize(statement);
    if (!distinct || result != SQLITE_DONE) {
        store.mirror.clear();
        return false;
    }
    store.mirrored = true;
    return true;
}

// The reads of the table itself, for a table that the mirror cannot follow.
void keyAtFromRows(int32_t index, std::string* key) {
    sqlite3_stmt* statement = store.keys;
    if (statement == nullptr) {
        printf("Error in localStorage.key(n)\n");
        return;
    }
    int result = SQLITE_ROW;
    for (int64_t row = 0; row <= index; ++row) {
        result = sqlite3_step(statement);
        if (result != SQLITE_ROW) break;
    }
    if (result == SQLITE_ROW) {
        *key = columnText(statement);
    } else if (result != SQLITE_DONE) {
        printf("Error in localStorage.key(n)\n");
    }
    sqlite3_reset(statement);
}

void countRows(int32_t* count) {
    sqlite3_stmt* statement = store.count;
    if (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
        *count = sqlite3_column_int(statement, 0);
    } else {
        printf("Error in localStorage.length\n");
        *count = 0;
    }
    if (statement != nullptr) sqlite3_reset(statement);
}

bool runWrite(StorageWrite::Kind kind, const std::string& key, const std::string& value) {
    if (kind == StorageWrite::Kind::remove) {
        return store.remove != nullptr && bindText(store.remove, 1, key) && runToDone(store.remove);
    }
    return store.set != nullptr && bindText(store.set, 1, key) && bindText(store.set, 2, value) &&
           runToDone(store.set);
}

// The last write of each key, in the order of the writes: applied in that
// order they leave the table as all the writes would, the same rows in the
// same order (a key set twice ends where its last set put it).
std::vector<const StorageWrite*> lastWriteOfEachKey(const std::vector<StorageWrite>& writes) {
    std::vector<const StorageWrite*> last;
    std::unordered_set<std::string_view> seen;
    for (auto write = writes.rbegin(); write != writes.rend(); ++write) {
        if (seen.insert(write->key).second) last.push_back(&*write);
    }
    std::reverse(last.begin(), last.end());
    return last;
}

// Tells the syncer that the database took a commit.
void noteCommit() {
    if (store.syncer) store.syncer->committed(store.epochInDatabase);
}

// Saves the log's writes to the database in one transaction, which also
// stores their epoch; the log's next writes are of the next epoch. False
// when the database refused them: they stay in the log, the store reads them
// from the mirror, and the next open replays them. The log keeps every
// write until the disk holds the database's copy of it (see
// StorageWriteLog::startEpoch), so a database that loses its last commits
// (the machine stopped, its log was damaged) finds them there.
bool saveUnsaved() {
    if (store.unsaved.empty()) return true;
    bool saved = execute("BEGIN IMMEDIATE;");
    for (const StorageWrite* write : lastWriteOfEachKey(store.unsaved)) {
        saved = saved && runWrite(write->kind, write->key, write->value);
    }
    saved = saved && storeEpoch(store.epoch) && execute("COMMIT;");
    if (!saved) {
        if (!sqlite3_get_autocommit(store.database)) execute("ROLLBACK;");
        if (!store.saveFailed) printf("Error saving localStorage to its database: its writes wait in its log\n");
        store.saveFailed = true;
        store.saveAtBytes = store.unsavedBytes + saveAfterBytes;
        store.saveAt = Clock::now() + saveAfterTime;
        return false;
    }
    store.saveFailed = false;
    store.epochInDatabase = store.epoch;
    noteCommit();
    store.unsaved.clear();
    store.unsavedBytes = 0;
    store.saveAtBytes = saveAfterBytes;
    ++store.epoch;
    if (store.log.takesWrites()) {
        const int64_t durable = store.syncer ? store.syncer->durableEpoch() : -1;
        if (store.log.startEpoch(store.epoch, durable) && store.syncer) {
            store.syncer->logWritten(store.log.fileInUse());
        }
    } else if (store.mirrored && store.log.begin(store.epoch) && store.syncer) {
        // The disk refused the log's new header at the open; it takes writes again.
        store.syncer->logWritten(store.log.fileInUse());
    }
    startLogAgainAfterCopy();
    return true;
}

// Puts a write in the log; false when the log cannot take it, and the write
// must go to the database directly, after the log's writes.
bool logWrite(StorageWrite::Kind kind, const std::string& key, const std::string& value) {
    const size_t size = StorageWriteLog::recordSize(key.size(), value.size());
    if (size > largestLoggedWrite || store.log.bytesInUse() + size > longestLog) return false;
    if (!store.log.append(store.epoch, kind, key, value)) return false;
    if (store.syncer) store.syncer->logWritten(store.log.fileInUse());
    if (store.unsaved.empty()) store.saveAt = Clock::now() + saveAfterTime;
    store.unsaved.push_back({kind, key, value});
    store.unsavedBytes += size;
    return true;
}

void saveWhenDue() {
    if (store.unsavedBytes >= store.saveAtBytes || Clock::now() >= store.saveAt) saveUnsaved();
}

bool logsWrites() { return store.mirrored && store.log.takesWrites(); }

// Opens the log beside the database. Its writes of the saves after the
// database's last one were never saved, or the database has lost them: they
// are applied to the mirror, and saved by the caller. A log that starts
// after the saves the database holds means that the database lost the saves
// between (damage, or the machine stopped before they reached the disk):
// that is reported. A store without a mirror writes to its database
// directly, but still saves what its log holds first.
void openLog(const std::string& databasePath, bool* madeFiles) {
    StorageWriteLog::Found found;
    if (!store.log.open(databasePath, &found)) return;
    *madeFiles = *madeFiles || found.created;
    if (found.lowestEpoch > 0 && store.epochInDatabase + 1 < found.lowestEpoch) {
        printf("Error in localStorage: %s has lost the writes of its saves %u to %u\n", databasePath.c_str(),
               store.epochInDatabase + 1, found.lowestEpoch - 1);
    }
    // Epochs only grow, so that no write of this log is ever taken for a later one.
    store.epoch = std::max(store.epochInDatabase, found.highestEpoch) + 1;
    for (LoggedWrite& logged : found.writes) {
        if (logged.epoch <= store.epochInDatabase) continue;
        // Without a mirror the table itself is read, once the save is done.
        if (store.mirrored) {
            if (logged.write.kind == StorageWrite::Kind::set) store.mirror.set(logged.write.key, logged.write.value);
            else store.mirror.remove(logged.write.key);
        }
        store.unsavedBytes += StorageWriteLog::recordSize(logged.write.key.size(), logged.write.value.size());
        store.unsaved.push_back(std::move(logged.write));
    }
    if (store.mirrored) store.log.begin(store.epoch);
}

bool fileExists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// Writes the whole table again from the mirror, into an in-memory database
// that is then copied over the file page by page (SQLite's backup): every
// page goes to SQLite's log anew, and none is read from the disk or the
// system's cache, which after a failure may lack what the store holds (the
// system drops cached pages whose write-back failed as readily as any
// other). The rows keep their order; the copy holds the epoch of the last save.
bool writeTableAgainFromMirror() {
    sqlite3* copy = nullptr;
    sqlite3_stmt* insert = nullptr;
    const std::string pageSize = "PRAGMA page_size=" + pragma("PRAGMA page_size;") + ";";
    const std::string epoch = "PRAGMA user_version=" + std::to_string(int32_t(store.epochInDatabase)) + ";";
    auto run = [&copy](const std::string& sql) {
        return sqlite3_exec(copy, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    bool done = sqlite3_open_v2(":memory:", &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    done = done && run(pageSize) && run("CREATE TABLE data(key TEXT PRIMARY KEY,value TEXT);") && run(epoch) &&
           run("BEGIN;") &&
           sqlite3_prepare_v2(copy, "INSERT INTO data (key, value) VALUES (?,?);", -1, &insert, nullptr) == SQLITE_OK;
    for (size_t i = 0; done && i < store.mirror.size(); ++i) {
        const std::string key = store.mirror.keyAt(i);
        const MirroredRow& row = *store.mirror.find(key);
        done = bindText(insert, 1, key) &&
               (row.hasValue ? bindText(insert, 2, row.value) : sqlite3_bind_null(insert, 2) == SQLITE_OK) &&
               runToDone(insert);
    }
    sqlite3_finalize(insert);
    done = done && run("COMMIT;");
    if (done) {
        sqlite3_backup* backup = sqlite3_backup_init(store.database, "main", copy, "main");
        done = backup != nullptr && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
        done = sqlite3_backup_finish(backup) == SQLITE_OK && done;
    }
    sqlite3_close(copy);
    if (done) noteCommit();
    return done;
}

// Copies SQLite's log into the database file, SQLite syncing the log before
// and the file after, and empties the log. Each of SQLite's own descriptors
// reports a failure of the disk once, whenever it syncs next, so a copy on a
// disk that works again may fail twice for failures long past.
//
// Only on a disk that takes writes: where a write that made a file longer
// failed, ext4 keeps those blocks marked as never written, and later writes
// there reach the disk but still read back as zeros after a remount. So the
// log is cut to nothing here (its next commits go to new blocks), and the
// database file grows only while the disk works.
bool copyLogIntoFile() {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int result =
            sqlite3_wal_checkpoint_v2(store.database, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        if (result == SQLITE_OK) {
            store.logCopied = true;
            startLogAgainAfterCopy();
            return true;
        }
        if ((result & 0xFF) != SQLITE_IOERR) return false;
    }
    return false;
}

// After the disk failed: writes again, from memory, what it may lack, so
// that a later sync can count: the waiting writes are saved, the table is
// written again from the mirror, and the database file takes it, synced;
// the logs of unsaved writes are then emptied (the database file holds all
// they hold), and their later writes go to new blocks. Only once the disk
// takes writes again. True once done; false when the disk still fails, and
// it is tried again later. A store without a mirror can only copy SQLite's
// log as the system's cache holds it.
bool writeAgainWhatTheDiskLacks() {
    if (!store.syncer) return true;
    StorageSyncer::Disk disk = store.syncer->disk();
    if (disk == StorageSyncer::Disk::sound || disk == StorageSyncer::Disk::rewritten) return true;
    if (disk == StorageSyncer::Disk::failing) disk = store.syncer->checkNow();
    if (disk != StorageSyncer::Disk::mended) return false;
    if (!saveUnsaved()) return false;
    if (store.mirrored && !writeTableAgainFromMirror()) return false;
    if (!copyLogIntoFile()) return false;
    store.syncer->rewritten();
    if (store.log.takesWrites()) {
        store.log.restart(store.epoch);
        store.syncer->logWritten(0);
        store.syncer->logWritten(1);
    }
    return true;
}

// Once the syncer has found that the disk takes writes again.
void writeAgainWhenMended() {
    if (store.syncer && store.syncer->disk() == StorageSyncer::Disk::mended) writeAgainWhatTheDiskLacks();
}

} // namespace

void localStorageOpen(const std::string& databasePath) {
    if (store.opened) return;
    const char* path = databasePath.empty() ? ":memory:" : databasePath.c_str();
    bool madeFiles = !databasePath.empty() && !fileExists(databasePath);
    const bool madeNoLog = !databasePath.empty() && !fileExists(databasePath + "-wal");
    // The log's writes of each commit go to the system in one call.
    bool ok = sqlite3_open_v2(path, &store.database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              batchedLogVfsName()) == SQLITE_OK;
    if (ok && sqlite3_db_readonly(store.database, "main") == 1) {
        // A file or folder the program may not write: SQLite cannot take the
        // lock that holds the file alone, nor read its log without one, so
        // the file is read without locks (nothing writes it from here).
        sqlite3_close_v2(store.database);
        store.database = nullptr;
        ok = sqlite3_open_v2(path, &store.database, SQLITE_OPEN_READONLY, "unix-none") == SQLITE_OK;
    }
    if (ok) chooseJournal();
    if (ok && !createTable()) printf("Error in CREATE TABLE\n");
    ok = ok && prepare("SELECT value FROM data WHERE key=?;", &store.get);
    ok = ok && prepare("DELETE FROM data WHERE key=?;", &store.remove);
    ok = ok && prepare("REPLACE INTO data (key, value) VALUES (?,?);", &store.set);
    ok = ok && prepare("DELETE FROM data;", &store.clear);
    ok = ok && prepare("SELECT key FROM data ORDER BY ROWID ASC;", &store.keys);
    ok = ok && prepare("SELECT COUNT(*) FROM data;", &store.count);
    if (!ok) printf("Error initializing DB\n");
    if (ok) {
        store.epochInDatabase = savedEpoch();
        store.epoch = store.epochInDatabase + 1;
        readMirror();
        if (!databasePath.empty()) {
            store.path = databasePath;
            store.session = ++sessions;
            openLog(databasePath, &madeFiles);
            // Once a failed disk takes writes again, the main thread writes
            // again what it lacks in its next frame (or at the next write).
            auto whenMended = [session = store.session] {
                if (std::shared_ptr<Scheduler> scheduler = engineScheduler()) {
                    scheduler->postToEngineThread([session] {
                        if (store.opened && store.session == session) writeAgainWhenMended();
                    });
                }
            };
            store.syncer = std::make_unique<StorageSyncer>(
                databasePath, std::array<int, 2>{store.log.descriptor(0), store.log.descriptor(1)},
                store.epochInDatabase, madeFiles, madeNoLog, whenMended);
        }
        saveUnsaved();
    }
    store.opened = true;
}

void localStorageClose() {
    if (!store.opened) return;
    // Writes the database refuses now stay in the log for the next open.
    store.closing = true;
    const bool saved = saveUnsaved();
    // Every write is on the disk before the close returns: the last ones
    // were synced by the syncer, or are synced now (mostly one sync of
    // SQLite's log, or nothing when nothing changed since the last sync).
    // After a failure of the disk, what it may lack is written once more
    // first. A disk that still fails answers at once; what it did not take
    // stays in the files, and the next start writes it again.
    if (store.syncer) {
        writeAgainWhatTheDiskLacks();
        if (!store.syncer->finish(saved)) {
            printf("Error in localStorage: %s closes without the disk holding its writes of the last %.1f s (%s): "
                   "they stay in its files, and the next start writes them again, but a power cut before then "
                   "loses them\n",
                   store.path.c_str(), store.syncer->secondsSinceDurable(), store.syncer->failureReason().c_str());
        }
    }
    store.log.close();
    for (sqlite3_stmt* statement : {store.get, store.remove, store.set, store.clear, store.keys, store.count}) {
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(store.database);
    store = Store();
}

const std::string* localStorageItem(const std::string& key) {
    if (store.mirrored) {
        const RowMirror::Row* row = store.mirror.find(key);
        return row == nullptr || !row->hasValue ? nullptr : &row->value;
    }
    sqlite3_stmt* statement = store.get;
    if (statement == nullptr || !bindText(statement, 1, key)) {
        printf("Error in localStorage.getItem()\n");
        return nullptr;
    }
    const int result = sqlite3_step(statement);
    const std::string* found = nullptr;
    if (result == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL) {
        store.readFromTable = columnText(statement);
        found = &store.readFromTable;
    } else if (result != SQLITE_ROW && result != SQLITE_DONE) {
        printf("Error in localStorage.getItem()\n");
    }
    // Reset at once, so that no read stays open on the database.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return found;
}

void localStorageSetItem(const std::string& key, const std::string& value) {
    writeAgainWhenMended();
    if (logsWrites() && logWrite(StorageWrite::Kind::set, key, value)) {
        store.mirror.set(key, value);
        saveWhenDue();
        return;
    }
    // Straight to the database, after the log's writes.
    if (!saveUnsaved() || !runWrite(StorageWrite::Kind::set, key, value)) {
        printf("Error in localStorage.setItem()\n");
        return;
    }
    noteCommit();
    startLogAgainAfterCopy();
    if (store.mirrored) store.mirror.set(key, value);
}

void localStorageRemoveItem(const std::string& key) {
    writeAgainWhenMended();
    if (logsWrites()) {
        if (store.mirror.find(key) == nullptr) return;  // no row to remove
        if (logWrite(StorageWrite::Kind::remove, key, std::string())) {
            store.mirror.remove(key);
            saveWhenDue();
            return;
        }
    }
    if (!saveUnsaved() || !runWrite(StorageWrite::Kind::remove, key, std::string())) {
        printf("Error in localStorage.removeItem()\n");
        return;
    }
    const bool removedRow = sqlite3_changes(store.database) > 0;
    noteCommit();
    startLogAgainAfterCopy();
    if (!store.mirrored) return;
    // A row the mirror did not have, or a key of it without a row, means the
    // mirror no longer follows the table: it is read again.
    if (store.mirror.remove(key) != removedRow) readMirror();
}

void localStorageClear() {
    writeAgainWhenMended();
    // The log's writes go first, so that a refused clear leaves them all.
    if (!saveUnsaved() || store.clear == nullptr || !runToDone(store.clear)) {
        printf("Error in localStorage.clear()\n");
        return;
    }
    noteCommit();
    startLogAgainAfterCopy();
    store.mirror.clear();
    store.mirrored = store.get != nullptr && store.keys != nullptr && store.count != nullptr;
}

void localStorageKeyAt(int32_t index, std::string* key) {
    if (index < 0) {
        printf("Error in input localStorage index Less than zero\n");
        return;
    }
    if (!store.mirrored) {
        keyAtFromRows(index, key);
        return;
    }
    if (size_t(index) < store.mirror.size()) *key = store.mirror.keyAt(size_t(index));
}

void localStorageCount(int32_t* count) {
    if (!store.mirrored) {
        countRows(count);
        return;
    }
    *count = static_cast<int32_t>(store.mirror.size());
}

} // namespace kestrel
