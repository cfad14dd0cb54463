#pragma once
// The key-value store behind script's localStorage: string keys and values in
// the table "data" of one SQLite database, process-wide, main thread only.
// The rows are mirrored in memory for reads. A write returns once it is in a
// log of unsaved writes beside the database (its path + "-unsaved" and
// "-unsaved2"), which outlives the program's kill or crash; the log's writes
// reach the database in batches, at the latest when the store closes, and
// the next open replays any that did not. Failures print a message to
// standard output and change nothing else.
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
