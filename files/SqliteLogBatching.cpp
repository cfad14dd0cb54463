#include "files/SqliteLogBatching.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace kestrel {
namespace {

constexpr int frameHeaderBytes = 24;
// The system layer writes at most this many bytes in one call (it masks the
// length to 17 bits, since SQLite writes no more than a page at a time), so a
// larger commit is handed over in pieces of at most this size.
constexpr size_t mostGatheredBytes = 0x1ffff;

sqlite3_vfs* systemVfs = nullptr;

// The layer's file: the system layer's file follows it in the same block.
struct BatchedFile {
    sqlite3_file base;
    sqlite3_file* system;
    bool isLog;
    bool commitPageNext = false;  // the last write was a commit frame's header
    sqlite3_int64 gatheredAt = 0;
    std::string gathered;
};

BatchedFile* batched(sqlite3_file* file) { return reinterpret_cast<BatchedFile*>(file); }
const sqlite3_io_methods& systemMethods(BatchedFile* file) { return *file->system->pMethods; }

int handOver(BatchedFile* file) {
    if (file->gathered.empty()) return SQLITE_OK;
    const int result = systemMethods(file).xWrite(file->system, file->gathered.data(),
                                                  static_cast<int>(file->gathered.size()), file->gatheredAt);
    file->gathered.clear();
    file->commitPageNext = false;
    return result;
}

// A frame header whose second field (the database's size after the commit)
// is not zero marks the commit's last frame.
bool isCommitHeader(const void* bytes, int amount) {
    if (amount != frameHeaderBytes) return false;
    const auto* header = static_cast<const unsigned char*>(bytes);
    return (header[4] | header[5] | header[6] | header[7]) != 0;
}

int batchedWrite(sqlite3_file* handle, const void* bytes, int amount, sqlite3_int64 offset) {
    BatchedFile* file = batched(handle);
    if (!file->isLog) return systemMethods(file).xWrite(file->system, bytes, amount, offset);
    // Only a write that continues what is gathered, and fits beside it, joins it.
    if (!file->gathered.empty() && (offset != file->gatheredAt + sqlite3_int64(file->gathered.size()) ||
                                    file->gathered.size() + size_t(amount) > mostGatheredBytes)) {
        const int result = handOver(file);
        if (result != SQLITE_OK) return result;
    }
    const bool endsCommit = file->commitPageNext;
    bool joined = true;
    try {
        if (file->gathered.empty()) file->gatheredAt = offset;
        file->gathered.append(static_cast<const char*>(bytes), size_t(amount));
    } catch (const std::bad_alloc&) {
        joined = false;
    }
    if (!joined) {
        // No memory to gather in: what is gathered and this write go on their own.
        int result = handOver(file);
        if (result == SQLITE_OK) result = systemMethods(file).xWrite(file->system, bytes, amount, offset);
        file->commitPageNext = result == SQLITE_OK && isCommitHeader(bytes, amount);
        return result;
    }
    file->commitPageNext = isCommitHeader(bytes, amount);
    if (endsCommit) return handOver(file);
    return SQLITE_OK;
}

int batchedClose(sqlite3_file* handle) {
    BatchedFile* file = batched(handle);
    const int handed = handOver(file);
    const int closed = systemMethods(file).xClose(file->system);
    file->~BatchedFile();
    return handed != SQLITE_OK ? handed : closed;
}

// A method of the layer made from the system layer's method `Field`:
// `afterHandOver` first hands over what is gathered (the log's bytes must be
// in the file before it is read, synced, cut, measured or controlled),
// `straight` only passes the call on.
template <auto Field>
struct Forward;
template <typename Result, typename... Arguments, Result (*sqlite3_io_methods::*Field)(sqlite3_file*, Arguments...)>
struct Forward<Field> {
    static Result straight(sqlite3_file* handle, Arguments... arguments) {
        BatchedFile* file = batched(handle);
        return (systemMethods(file).*Field)(file->system, arguments...);
    }
    static int afterHandOver(sqlite3_file* handle, Arguments... arguments) {
        const int result = handOver(batched(handle));
        return result != SQLITE_OK ? result : straight(handle, arguments...);
    }
};

const sqlite3_io_methods batchedMethods = {
    3,
    batchedClose,
    Forward<&sqlite3_io_methods::xRead>::afterHandOver,
    batchedWrite,
    Forward<&sqlite3_io_methods::xTruncate>::afterHandOver,
    Forward<&sqlite3_io_methods::xSync>::afterHandOver,
    Forward<&sqlite3_io_methods::xFileSize>::afterHandOver,
    Forward<&sqlite3_io_methods::xLock>::straight,
    Forward<&sqlite3_io_methods::xUnlock>::straight,
    Forward<&sqlite3_io_methods::xCheckReservedLock>::straight,
    Forward<&sqlite3_io_methods::xFileControl>::afterHandOver,
    Forward<&sqlite3_io_methods::xSectorSize>::straight,
    Forward<&sqlite3_io_methods::xDeviceCharacteristics>::straight,
    Forward<&sqlite3_io_methods::xShmMap>::straight,
    Forward<&sqlite3_io_methods::xShmLock>::straight,
    Forward<&sqlite3_io_methods::xShmBarrier>::straight,
    Forward<&sqlite3_io_methods::xShmUnmap>::straight,
    Forward<&sqlite3_io_methods::xFetch>::afterHandOver,
    Forward<&sqlite3_io_methods::xUnfetch>::straight,
};

int batchedOpen(sqlite3_vfs*, const char* name, sqlite3_file* handle, int flags, int* outFlags) {
    auto* file = new (handle) BatchedFile();
    file->base.pMethods = nullptr;
    file->system = reinterpret_cast<sqlite3_file*>(file + 1);
    file->isLog = (flags & SQLITE_OPEN_WAL) != 0;
    const int result = systemVfs->xOpen(systemVfs, name, file->system, flags, outFlags);
    // Without methods SQLite never closes the file: it ends here.
    if (file->system->pMethods == nullptr) {
        file->~BatchedFile();
        handle->pMethods = nullptr;
        return result;
    }
    // The system layer's methods must have what the layer's pass on.
    if (file->system->pMethods->iVersion < 3) {
        file->system->pMethods->xClose(file->system);
        file->~BatchedFile();
        handle->pMethods = nullptr;
        return SQLITE_CANTOPEN;
    }
    file->base.pMethods = &batchedMethods;
    return result;
}

sqlite3_vfs* registerBatchedVfs() {
    systemVfs = sqlite3_vfs_find(nullptr);
    if (systemVfs == nullptr) return nullptr;
    static sqlite3_vfs layer = *systemVfs;
    layer.zName = "kestrel-batched-log";
    layer.szOsFile = int(sizeof(BatchedFile)) + systemVfs->szOsFile;
    layer.pNext = nullptr;
    layer.xOpen = batchedOpen;
    return sqlite3_vfs_register(&layer, 0) == SQLITE_OK ? &layer : nullptr;
}

} // namespace

const char* batchedLogVfsName() {
    static sqlite3_vfs* layer = registerBatchedVfs();
    return layer != nullptr ? layer->zName : nullptr;
}

} // namespace kestrel
