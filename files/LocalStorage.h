#pragma once
// The key-value store behind script's localStorage: string keys and values in
// the table "data" of one SQLite database, process-wide, main thread only.
// Failures print a message to standard output and change nothing else.
#include <cstdint>
#include <string>

namespace kestrel {

// Opens the database file (":memory:" for an empty path) and creates the table
// when missing; does nothing when already open.
void localStorageOpen(const std::string& databasePath);
void localStorageClose();
// The key's value, or null when it has none; it stays valid until the next
// call into the store.
const std::string* localStorageItem(const std::string& key);
void localStorageSetItem(const std::string& key, const std::string& value);
void localStorageRemoveItem(const std::string& key);
void localStorageClear();
// The key at the index in insertion order; the output is unchanged when the
// index is out of range.
void localStorageKeyAt(int32_t index, std::string* key);
void localStorageCount(int32_t* count);

} // namespace kestrel
