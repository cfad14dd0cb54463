/*
 * Keeps a zip archive open and reads its entries by name. Opening, from a path or from memory, is
 * followed by a walk over the archive that maps names beginning with the prefix to their
 * positions, so a later read jumps there without a search. The index, the handle and the handle's
 * current entry are shared state under one mutex. Reading an entry moves that current entry, so a
 * following nextEntryName goes on from the entry last read.
 */
#include "files/ZipFile.h"

#include "files/BufferHandoff.h"
#include "files/ZipEntryReader.h"

#include <mutex>
#include <unordered_map>

namespace kestrel {
namespace {

// Longest name kept, in bytes. Buffers have one zeroed byte more, which ends the string when
// minizip fills all 260: a name of 300 bytes is cut to its first 260.
constexpr size_t entryNameCapacity = 260;

struct IndexedEntry {
    unz64_file_pos position;
    uint64_t uncompressedSize;
};

} // namespace

struct ZipFile::Archive {
    mutable std::mutex lock;
    unzFile handle = nullptr;
    ZipMemorySource memory;
    std::unordered_map<std::string, IndexedEntry> index;

    std::string currentEntryName() const {
        char name[entryNameCapacity + 1] = {};
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(handle, &info, name, entryNameCapacity, nullptr, 0, nullptr, 0) != UNZ_OK) {
            return std::string();
        }
        return name;
    }
};

ZipFile::ZipFile() : archive(std::make_unique<Archive>()) {}

ZipFile::ZipFile(const std::string& zipPath, const std::string& namePrefix) : ZipFile() {
    {
        // The lock must be released before indexEntries takes it, since a std::mutex locked twice
        // by one thread can deadlock.
        std::lock_guard<std::mutex> guard(archive->lock);
        archive->handle = unzOpen64(zipPath.c_str());
    }
    indexEntries(namePrefix);
}

ZipFile::~ZipFile() {
    // The guard unlocks at the end of this body, before the archive member, and the mutex in it,
    // is destroyed.
    std::lock_guard<std::mutex> guard(archive->lock);
    if (archive->handle != nullptr) unzClose(archive->handle);
}

ZipFile* ZipFile::createFromBuffer(const void* bytes, size_t size) {
    if (bytes == nullptr || size == 0) return nullptr;
    auto* zip = new ZipFile();
    zip->archive->memory.bytes = static_cast<const unsigned char*>(bytes);
    zip->archive->memory.size = size;
    zip->archive->handle = openZipInMemory(&zip->archive->memory);
    if (zip->archive->handle == nullptr) {
        delete zip;
        return nullptr;
    }
    zip->indexEntries(std::string());
    return zip;
}

bool ZipFile::indexEntries(const std::string& namePrefix) {
    std::lock_guard<std::mutex> guard(archive->lock);
    if (archive->handle == nullptr) return false;
    archive->index.clear();
    for (int status = unzGoToFirstFile(archive->handle); status == UNZ_OK; status = unzGoToNextFile(archive->handle)) {
        char name[entryNameCapacity + 1] = {};
        unz_file_info64 info{};
        unz64_file_pos position{};
        if (unzGetCurrentFileInfo64(archive->handle, &info, name, entryNameCapacity, nullptr, 0, nullptr, 0) !=
                UNZ_OK ||
            unzGetFilePos64(archive->handle, &position) != UNZ_OK) {
            break;
        }
        const std::string entryName = name;
        if (entryName.compare(0, namePrefix.size(), namePrefix) == 0) {
            // Of several entries with the same name the last one walked stays in the index.
            archive->index[entryName] = IndexedEntry{position, info.uncompressed_size};
        }
    }
    return true;
}

bool ZipFile::hasEntry(const std::string& name) const {
    std::lock_guard<std::mutex> guard(archive->lock);
    return archive->index.count(name) != 0;
}

bool ZipFile::readEntry(const std::string& name, ResizableBuffer* buffer) {
    std::lock_guard<std::mutex> guard(archive->lock);
    auto entry = archive->index.find(name);
    if (archive->handle == nullptr || entry == archive->index.end()) return false;
    unz64_file_pos position = entry->second.position;
    return unzGoToFilePos64(archive->handle, &position) == UNZ_OK && readCurrentZipEntry(archive->handle, buffer);
}

unsigned char* ZipFile::readEntry(const std::string& name, ssize_t* size) {
    *size = 0;
    Data data;
    ResizableBufferAdapter<Data> target(&data);
    // The overload called here takes the lock itself, so it must not be held at this point.
    if (!readEntry(name, &target)) return nullptr;
    return handOverBytes(data, size);
}

// This walk ignores the index prefix, so a returned name can be one that hasEntry denies.
std::string ZipFile::firstEntryName() {
    std::lock_guard<std::mutex> guard(archive->lock);
    if (archive->handle == nullptr || unzGoToFirstFile(archive->handle) != UNZ_OK) return std::string();
    return archive->currentEntryName();
}

std::string ZipFile::nextEntryName() {
    std::lock_guard<std::mutex> guard(archive->lock);
    if (archive->handle == nullptr || unzGoToNextFile(archive->handle) != UNZ_OK) return std::string();
    return archive->currentEntryName();
}

} // namespace kestrel
