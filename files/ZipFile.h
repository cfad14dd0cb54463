#pragma once
// A zip archive opened once, with an index from entry name to its place in the
// archive. Every use of the archive handle is serialised by one mutex.
#include "files/ResizableBuffer.h"

#include <memory>
#include <string>

namespace kestrel {

class ZipFile {
public:
    ZipFile();
    // Opens the archive at the path and indexes the entries whose names begin
    // with the prefix (every entry for the empty prefix).
    ZipFile(const std::string& zipPath, const std::string& namePrefix = std::string());
    virtual ~ZipFile();

    // An archive over bytes in memory, which must outlive the object; null when
    // the bytes are empty or not an archive.
    static ZipFile* createFromBuffer(const void* bytes, size_t size);

    bool indexEntries(const std::string& namePrefix);
    bool hasEntry(const std::string& name) const;
    // The whole entry as a malloc'd buffer; null (size 0) unless it was read
    // whole with a good CRC.
    unsigned char* readEntry(const std::string& name, ssize_t* size);
    bool readEntry(const std::string& name, ResizableBuffer* buffer);
    // Move to the first or next entry and return its name; empty at the end.
    std::string firstEntryName();
    std::string nextEntryName();

private:
    struct Archive;
    std::unique_ptr<Archive> archive;
};

} // namespace kestrel
