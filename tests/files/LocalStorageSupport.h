#pragma once
// What the local-storage tests share: the store read through its own
// operations (length, key(i), getItem), the table read by a connection of
// its own, and a writer killed with SIGKILL right after its writes.
#include "files/LocalStorage.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

namespace kestrel::test {

inline std::string storedKeyAt(int index) {
    std::string key = "<unchanged>";
    localStorageKeyAt(index, &key);
    return key;
}

inline int storedCount() {
    int32_t n = -1;
    localStorageCount(&n);
    return n;
}

inline std::string storedItem(const std::string& key) {
    const std::string* value = localStorageItem(key);
    return value != nullptr ? *value : "<null>";
}

// Every key in order, through length and key(i).
inline std::vector<std::string> storedKeys() {
    std::vector<std::string> all;
    for (int i = 0, n = storedCount(); i < n; ++i) all.push_back(storedKeyAt(i));
    return all;
}

// The keys as the table itself orders them, read by a connection of its own.
inline std::vector<std::string> keysInDatabaseFile(const std::string& database) {
    std::vector<std::string> all;
    sqlite3* db = nullptr;
    if (sqlite3_open(database.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT key FROM data ORDER BY ROWID ASC;", -1, &statement, nullptr);
        while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
            all.emplace_back(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                             size_t(sqlite3_column_bytes(statement, 0)));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return all;
}

// Opens the store in a child process, makes the writes there, and kills the
// child with SIGKILL once they have returned, the store still open.
inline void writeThenGetKilled(const std::string& database, void (*writes)()) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        close(ready[0]);
        localStorageOpen(database);
        writes();
        const char done = 'w';
        if (write(ready[1], &done, 1) != 1) _exit(3);
        pause();  // killed here
        _exit(4);
    }
    close(ready[1]);
    char done = 0;
    ASSERT_EQ(read(ready[0], &done, 1), 1);
    close(ready[0]);
    ASSERT_EQ(kill(writer, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

} // namespace kestrel::test
