#include "files/LocalStorage.h"
#include "files/SqliteLogBatching.h"

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrel {
namespace {

// The table's rows in row-id order, kept in memory beside the database so
// that reads touch no file: `getItem` looks the key up, `length` is the
// count, and `key(i)` takes the i-th key. Every write that SQLite reports
// done changes it the way the statement changed the table: a set key moves
// to the end with its new value, a removed one leaves. Removed keys leave a
// hole in `slots` until the holes outnumber the keys and the list is packed
// again; while there are holes, a Fenwick tree of live slots finds the i-th
// key in O(log n).
class RowMirror {
public:
    struct Row {
        uint32_t slot = 0;
        bool hasValue = false;  // false for a null value, which another writer may leave
        std::string value;
    };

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
        auto [entry, added] = rows.emplace(key, Row());
        if (!added) return false;
        if (value != nullptr) entry->second = Row{0, true, std::string(value, length)};
        push(&*entry);
        return true;
    }

    // The key set again moves to the end.
    void set(const std::string& key, const std::string& value) {
        auto entry = rows.find(key);
        if (entry == rows.end()) {
            append(key, value.data(), value.size());
            return;
        }
        entry->second.hasValue = true;
        entry->second.value = value;
        vacate(entry->second.slot);
        push(&*entry);
        packWhenSparse();
    }

    // False when it did not have the key.
    bool remove(const std::string& key) {
        auto entry = rows.find(key);
        if (entry == rows.end()) return false;
        vacate(entry->second.slot);
        rows.erase(entry);
        packWhenSparse();
        return true;
    }

    // The row of the key, or null.
    const Row* find(const std::string& key) const {
        auto entry = rows.find(key);
        return entry == rows.end() ? nullptr : &entry->second;
    }

    // While there are holes each read descends the tree; once the reads
    // since the last write have cost about what packing costs, the list is
    // packed, so that a walk over the keys reads each in O(1).
    const std::string& keyAt(size_t index) {
        if (holes > 0 && ++treeReads > slots.size() / 64) pack();
        if (holes == 0) return slots[index]->first;
        return slots[liveSlot(index)]->first;
    }

private:
    using Entry = std::pair<const std::string, Row>;

    static size_t lowBit(size_t i) { return i & (~i + 1); }

    void push(Entry* entry) {
        entry->second.slot = uint32_t(slots.size());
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
            entry->second.slot = uint32_t(packed.size());
            packed.push_back(entry);
        }
        slots.swap(packed);
        holes = 0;
        live.resize(slots.size());
        for (size_t i = 1; i <= live.size(); ++i) live[i - 1] = uint32_t(lowBit(i));
    }

    std::unordered_map<std::string, Row> rows;  // key -> its value and slot
    std::vector<Entry*> slots;                  // row-id order; null where a row left
    std::vector<uint32_t> live;                 // Fenwick tree over the live slots
    size_t holes = 0;
    size_t treeReads = 0;  // key reads through the tree since the last write or packing
};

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
};

Store store;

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

// Write-ahead logging: a commit appends its pages to the log with write(),
// so once setItem returns the value is in the operating system's cache and a
// killed or crashed program loses nothing; the next open replays the log.
// Only the machine's own crash or power loss can drop the last commits, and
// neither leaves the file unreadable: the log is synced before its pages are
// copied into the database, and a torn log ends at its last whole commit.
// The connection holds the file alone while open (the mirror could not
// follow another writer), which also spares every transaction its file
// locks. The log is copied into the file (with its two syncs) every 10 000
// pages rather than SQLite's 1 000, so that a page written again and again
// is copied once. It then starts again at its beginning, and is cut back
// only from above 48 MiB, which those pages (41 MB) never reach: a log cut
// shorter grows again write by write, and each write that lengthens the file
// costs the file system far more than one that overwrites it. Closing leaves
// the log for the next open to replay instead of copying it in: that copy
// syncs the disk twice, and on a busy disk a sync can hold the program's end
// for a second. A file that cannot take the log keeps its journal and the
// full sync.
void chooseJournal() {
    // The pages a write descends stay in memory (SQLite keeps 2 MiB by
    // default, an eighth of a store of 100 000 short keys), instead of being
    // read again from the log or the file.
    pragma("PRAGMA cache_size=-16384;");
    pragma("PRAGMA locking_mode=EXCLUSIVE;");
    if (pragma("PRAGMA journal_mode=WAL;") != "wal") return;
    pragma("PRAGMA synchronous=NORMAL;");
    pragma("PRAGMA wal_autocheckpoint=10000;");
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

} // namespace

void localStorageOpen(const std::string& databasePath) {
    if (store.opened) return;
    const char* path = databasePath.empty() ? ":memory:" : databasePath.c_str();
    // The log's writes of each commit go to the system in one call.
    bool ok = sqlite3_open_v2(path, &store.database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              batchedLogVfsName()) == SQLITE_OK;
    if (ok) chooseJournal();
    if (ok && !createTable()) printf("Error in CREATE TABLE\n");
    ok = ok && prepare("SELECT value FROM data WHERE key=?;", &store.get);
    ok = ok && prepare("DELETE FROM data WHERE key=?;", &store.remove);
    ok = ok && prepare("REPLACE INTO data (key, value) VALUES (?,?);", &store.set);
    ok = ok && prepare("DELETE FROM data;", &store.clear);
    ok = ok && prepare("SELECT key FROM data ORDER BY ROWID ASC;", &store.keys);
    ok = ok && prepare("SELECT COUNT(*) FROM data;", &store.count);
    if (!ok) printf("Error initializing DB\n");
    if (ok) readMirror();
    store.opened = true;
}

void localStorageClose() {
    if (!store.opened) return;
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
    sqlite3_stmt* statement = store.set;
    const bool bound = statement != nullptr && bindText(statement, 1, key) && bindText(statement, 2, value);
    if (!bound || !runToDone(statement)) {
        printf("Error in localStorage.setItem()\n");
        return;
    }
    if (store.mirrored) store.mirror.set(key, value);
}

void localStorageRemoveItem(const std::string& key) {
    sqlite3_stmt* statement = store.remove;
    const bool bound = statement != nullptr && bindText(statement, 1, key);
    if (!bound || !runToDone(statement)) {
        printf("Error in localStorage.removeItem()\n");
        return;
    }
    if (!store.mirrored) return;
    // A row the mirror did not have, or a key of it without a row, means the
    // mirror no longer follows the table: it is read again.
    const bool removedRow = sqlite3_changes(store.database) > 0;
    if (store.mirror.remove(key) != removedRow) readMirror();
}

void localStorageClear() {
    if (store.clear == nullptr || !runToDone(store.clear)) {
        printf("Error in localStorage.clear()\n");
        return;
    }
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
