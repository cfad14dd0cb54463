#pragma once
// Reading zip entries through minizip. An entry counts as read only when the
// bytes read equal its declared size and its CRC checks; no entry larger than
// ArchiveUtils::maxInflatedSize is read.
#include "files/ResizableBuffer.h"

#include <unzip.h>

#include <string>

namespace kestrel {

// Reads the archive's current entry (already located) into the target.
bool readCurrentZipEntry(unzFile archive, ResizableBuffer* target);

// Opens the archive at the path, finds the entry by its exact name and reads it.
bool readZipFileEntry(const std::string& zipPath, const std::string& entryName, ResizableBuffer* target);

// Bytes of an archive held in memory, and the reading position in them.
struct ZipMemorySource {
    const unsigned char* bytes = nullptr;
    size_t size = 0;
    size_t position = 0;
};

// Opens an archive over a memory source, which (with its bytes) must outlive
// the handle.
unzFile openZipInMemory(ZipMemorySource* source);

} // namespace kestrel
