#pragma once
// The local store's writes that its database has not taken yet, in a file
// beside it. Each write is one pwrite() of a record that carries the log's
// epoch and a CRC of itself: once the call returns, the write is in the
// operating system's cache and outlives the program's kill or crash. Reading
// the file back stops at the first record that is torn, damaged or of another
// epoch. The store saves the log's writes to its database in one transaction
// that also records the log's epoch, and then starts the log again under the
// next epoch, so that writes already saved are never applied twice.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

struct StorageWrite {
    enum class Kind : uint32_t { set = 1, remove = 2 };
    Kind kind = Kind::set;
    std::string key;
    std::string value;  // empty for a removal
};

class StorageWriteLog {
public:
    StorageWriteLog() = default;
    StorageWriteLog(const StorageWriteLog&) = delete;
    StorageWriteLog& operator=(const StorageWriteLog&) = delete;
    StorageWriteLog& operator=(StorageWriteLog&& other) noexcept;
    ~StorageWriteLog() { close(); }

    // Opens the file (creating it when missing), locked for this process
    // alone, and reads its whole records of the header's epoch into `found`;
    // the bytes after them, which do not read as records, are cut off.
    // False when it cannot be opened, locked or cut; a file whose header is
    // unreadable opens with epoch 0 and no records.
    bool open(const std::string& path, std::vector<StorageWrite>* found);
    void close();
    bool isOpen() const { return descriptor >= 0; }

    uint32_t epoch() const { return currentEpoch; }
    // Bytes of the records written under the current epoch.
    size_t recordBytes() const { return end - headerSize; }
    // The bytes a record of these lengths takes in the file.
    static size_t recordSize(size_t keyLength, size_t valueLength);

    // Appends a write; false when it did not reach the file whole, and then
    // the log reads back as before the call.
    bool append(StorageWrite::Kind kind, const std::string& key, const std::string& value);
    // Empties the log under a new epoch; false when the file refused the new header.
    bool restart(uint32_t epoch);

    static constexpr size_t headerSize = 16;

private:
    // Reads the whole records of the current epoch from `*position` on, and
    // leaves `*position` after the last of them.
    void readRecords(const std::string& bytes, size_t* position, std::vector<StorageWrite>* found);
    bool writeAt(const void* bytes, size_t length, size_t offset);

    int descriptor = -1;
    uint32_t currentEpoch = 0;
    size_t end = headerSize;  // where the next record goes
    std::string record;       // the record being written, kept between calls
};

} // namespace kestrel
