#pragma once
// The local store's writes that its database may not hold on the disk yet, in
// two files beside it (the database's path + "-unsaved" and + "-unsaved2").
// Each write is one pwrite() of a record that carries the epoch of the save
// meant to take it and a CRC of itself: once the call returns, the write is in
// the system's cache and outlives the program's kill or crash. A record starts
// with a marker that no byte inside a record ever forms, so reading passes over
// a damaged record and still finds every whole one after it. Writes go to one
// file; after a save, the other file is emptied and takes the writes in its
// place, but only once the disk holds every write it has in the database, so
// that nothing the database could still lose is ever overwritten.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

struct StorageWrite {
    enum class Kind : uint32_t { set = 1, remove = 2 };
    Kind kind = Kind::set;
    std::string key;
    std::string value;  // empty for a removal
};

// A write read back from a log, with the epoch of the save meant to take it.
struct LoggedWrite {
    uint32_t epoch = 0;
    StorageWrite write;
};

// What the bytes of one log file hold.
struct StorageLogContents {
    bool headerRead = false;  // false for an empty file and for a damaged header
    // Every save before this epoch was on the disk in the database when the
    // file was started (from the header).
    uint32_t baseEpoch = 0;
    std::vector<LoggedWrite> writes;  // in the file's order
    // Bytes that are neither a whole header nor part of a whole record: damage,
    // or a record torn as the machine stopped.
    size_t damagedBytes = 0;
    // Just after the header or the last whole record, whichever is later: only
    // unreadable bytes follow.
    size_t readableEnd = 0;
};

// Reads a log file's bytes: every whole record, wherever it lies. A file of the
// earlier form (one epoch in its header, no markers) is read up to its first
// record that does not read whole, as that form was written.
StorageLogContents readStorageLog(std::string_view bytes);

// The bytes of a log file's header and of its record of a write, as the log
// writes them.
std::string storageLogHeader(uint32_t baseEpoch);
std::string storageLogRecord(uint32_t epoch, StorageWrite::Kind kind, std::string_view key, std::string_view value);

class StorageWriteLog {
public:
    static constexpr int fileCount = 2;
    static constexpr size_t headerSize = 16;

    StorageWriteLog() = default;
    StorageWriteLog(const StorageWriteLog&) = delete;
    StorageWriteLog& operator=(const StorageWriteLog&) = delete;
    StorageWriteLog& operator=(StorageWriteLog&& other) noexcept;
    ~StorageWriteLog() { close(); }

    struct Found {
        std::vector<LoggedWrite> writes;  // ordered by epoch, each file's order within one
        // The lowest epoch of a write or of a file's header (0 when there is
        // none): the disk held every save before it in the database.
        uint32_t lowestEpoch = 0;
        uint32_t highestEpoch = 0;  // of any write
        bool created = false;       // a file was made, so the folder's entries changed
    };

    // Opens both files beside the database (making them when missing), locked
    // for this process alone, and reads them; damage is reported on standard
    // output. A file that cannot be written (a read-only folder) is only read,
    // and the log then takes no writes. False when a file cannot be read or
    // locked.
    bool open(const std::string& databasePath, Found* found);
    // Makes the log take writes, from epoch `epoch` on: a file without writes
    // is started afresh, else the writes go after the newer file's. False
    // when the files are read-only or the disk refused the new header (it
    // can be tried again).
    bool begin(uint32_t epoch);
    void close();
    bool takesWrites() const { return isWritable && started; }
    // The bytes a record of these lengths takes in the file, escapes aside.
    static size_t recordSize(size_t keyLength, size_t valueLength);

    // Appends a write to the file in use; false when it did not reach the file
    // whole, and then nothing of it is left there.
    bool append(uint32_t epoch, StorageWrite::Kind kind, const std::string& key, const std::string& value);
    // After a save, before the first write of epoch `next`: when every write in
    // the other file is of a save up to `durable` (which the disk holds in the
    // database), that file is emptied and takes the writes from now on. False
    // when the writes stay in the file in use.
    bool startEpoch(uint32_t next, int64_t durable);

    // Empties both files and starts the writes afresh, from epoch `epoch`:
    // for when the disk holds every write in the database. False when a file
    // refused its new header.
    bool restart(uint32_t epoch);

    // The file that takes the writes, and the length it has.
    int fileInUse() const { return inUse; }
    size_t bytesInUse() const { return files[size_t(inUse)].end; }
    // The system's descriptor of a file, for syncing it (-1 when closed).
    int descriptor(int file) const { return files[size_t(file)].descriptor; }

private:
    struct File {
        std::string path;
        int descriptor = -1;
        size_t end = 0;            // where the next record goes
        bool hasWrites = false;
        uint32_t highestEpoch = 0; // of its writes
    };
    bool reset(File& file, uint32_t baseEpoch);

    std::array<File, fileCount> files;
    int inUse = 0;
    bool isWritable = false;  // both files open for writing
    bool started = false;     // begin() chose the file in use
    std::string record;  // the record being written, kept between calls
};

} // namespace kestrel
