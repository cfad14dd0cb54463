#include "files/LocalStorage.h"

#include <sqlite3.h>

#include <cstdio>

namespace kestrel {
namespace {

struct Store {
    bool opened = false;
    sqlite3* database = nullptr;
    sqlite3_stmt* get = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* set = nullptr;
    sqlite3_stmt* clear = nullptr;
    sqlite3_stmt* keys = nullptr;
    sqlite3_stmt* count = nullptr;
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

} // namespace

void localStorageOpen(const std::string& databasePath) {
    if (store.opened) return;
    const char* path = databasePath.empty() ? ":memory:" : databasePath.c_str();
    bool ok = sqlite3_open_v2(path, &store.database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    if (ok && !createTable()) printf("Error in CREATE TABLE\n");
    ok = ok && prepare("SELECT value FROM data WHERE key=?;", &store.get);
    ok = ok && prepare("DELETE FROM data WHERE key=?;", &store.remove);
    ok = ok && prepare("REPLACE INTO data (key, value) VALUES (?,?);", &store.set);
    ok = ok && prepare("DELETE FROM data;", &store.clear);
    ok = ok && prepare("SELECT key FROM data ORDER BY ROWID ASC;", &store.keys);
    ok = ok && prepare("SELECT COUNT(*) FROM data;", &store.count);
    if (!ok) printf("Error initializing DB\n");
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

bool localStorageGetItem(const std::string& key, std::string* value) {
    sqlite3_stmt* statement = store.get;
    if (statement == nullptr || !bindText(statement, 1, key)) {
        printf("Error in localStorage.getItem()\n");
        return false;
    }
    const int result = sqlite3_step(statement);
    bool found = false;
    if (result == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL) {
        *value = columnText(statement);
        found = true;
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
    if (!bound || !runToDone(statement)) printf("Error in localStorage.setItem()\n");
}

void localStorageRemoveItem(const std::string& key) {
    sqlite3_stmt* statement = store.remove;
    const bool bound = statement != nullptr && bindText(statement, 1, key);
    if (!bound || !runToDone(statement)) printf("Error in localStorage.removeItem()\n");
}

void localStorageClear() {
    if (store.clear == nullptr || !runToDone(store.clear)) printf("Error in localStorage.clear()\n");
}

void localStorageKeyAt(int32_t index, std::string* key) {
    if (index < 0) {
        printf("Error in input localStorage index Less than zero\n");
        return;
    }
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

void localStorageCount(int32_t* count) {
    sqlite3_stmt* statement = store.count;
    if (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
        *count = sqlite3_column_int(statement, 0);
    } else {
        printf("Error in localStorage.length\n");
        *count = 0;
    }
    if (statement != nullptr) sqlite3_reset(statement);
}

} // namespace kestrel
