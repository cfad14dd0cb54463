#pragma once
// Reading zip entries through minizip. An entry counts as read only when the
// bytes read equal its size and their CRC checks; no entry larger than
// ArchiveUtils::maxInflatedSize is read into memory.
#include "files/ResizableBuffer.h"

#include <unzip.h>

#include <functional>
#include <string>

namespace kestrel {

// The current entry's information as unzGetCurrentFileInfo64 gives it, with
// the sizes of a ZIP64 extra field in place of the 32-bit fields that say
// 0xFFFFFFFF: the system's minizip leaves those as they are on 64-bit Linux.
// False when it cannot be read, when the ZIP64 field lacks a value the entry
// needs, or when the entry starts past 4 GiB into the archive (its ZIP64 header
// offset), where that minizip cannot seek.
bool getCurrentZipEntryInfo(unzFile archive, unz_file_info64* info, char* name, size_t nameCapacity);

// Reads the archive's current entry (already located) into the target.
bool readCurrentZipEntry(unzFile archive, ResizableBuffer* target);

// Reads the current entry piece by piece, each handed to `take` (false from it
// stops the read); true when every byte of the entry's real size was read and
// their CRC checks. No entry size limit applies.
bool readCurrentZipEntryInPieces(unzFile archive, const std::function<bool(const unsigned char*, size_t)>& take);

// Whether the file is a zip archive of no entries (an end record alone, with
// its comment), which minizip does not open.
bool isEmptyZipArchive(const std::string& path);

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
