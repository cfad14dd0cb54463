/*
 * Reads entries of ZIP archives through minizip, from a file or from bytes in memory. Sizes are
 * settled first, with ZIP64 values filled in where needed; the entry is then inflated piece by
 * piece while its length and CRC are checked, and the whole-entry reader collects those pieces in
 * a buffer. The functions for the current entry need the archive to be positioned on one already.
 * An archive in memory keeps its read position in the caller's source, which must therefore
 * outlive the archive handle.
 */
#include "files/ZipEntryReader.h"

#include "files/ArchiveUtils.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <zlib.h>

namespace kestrel {
namespace {

// The source itself serves as the stream, so opening only rewinds it. As it holds a single
// position, two archives must not share one source at the same time.
voidpf ZCALLBACK memoryOpen(voidpf opaque, const void* /*name*/, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_WRITE) != 0) return nullptr;
    auto* source = static_cast<ZipMemorySource*>(opaque);
    source->position = 0;
    return source;
}

// Reads near the end are cut to what is left. The subtraction cannot wrap, because opening,
// reading and seeking keep the position within the size.
uLong ZCALLBACK memoryRead(voidpf /*opaque*/, voidpf stream, void* buffer, uLong size) {
    auto* source = static_cast<ZipMemorySource*>(stream);
    const size_t available = source->size - source->position;
    const size_t count = size < available ? size_t(size) : available;
    memcpy(buffer, source->bytes + source->position, count);
    source->position += count;
    return static_cast<uLong>(count);
}

uLong ZCALLBACK memoryWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK memoryTell(voidpf /*opaque*/, voidpf stream) {
    return static_cast<ZipMemorySource*>(stream)->position;
}

long ZCALLBACK memorySeek(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin) {
    auto* source = static_cast<ZipMemorySource*>(stream);
    ZPOS64_T base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = source->position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = source->size; break;
    default: return -1;
    }
    // Tested by subtraction, so the sum cannot overflow. With 100 bytes and a position of 40,
    // moving on by 60 reaches the end and is allowed, while 61 is refused. The offset is unsigned,
    // so a negative distance arrives as a huge one and fails too.
    if (offset > source->size || base > source->size - offset) return -1;
    source->position = size_t(base + offset);
    return 0;
}

// Nothing is freed, since the bytes belong to whoever made the source.
int ZCALLBACK memoryClose(voidpf, voidpf) { return 0; }

int ZCALLBACK memoryError(voidpf, voidpf) { return 0; }

} // namespace

namespace {

constexpr uint64_t zip32Marker = 0xFFFFFFFFu;
constexpr uint16_t zip64ExtraId = 0x0001;
constexpr size_t pieceSize = 64 * 1024;

// Starts at the last byte, the most significant one: 34 12 gives 0x1234.
uint64_t readLittle(const unsigned char* bytes, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// Takes, in their fixed order, the ZIP64 values of the sizes that say
// 0xFFFFFFFF; false when the extra field lacks one of them.
bool applyZip64Sizes(const unsigned char* extra, size_t length, unz_file_info64* info) {
    size_t at = 0;
    // The extra field is a chain of records, each with a 2-byte id, a 2-byte size and its data.
    // Other ids are stepped over.
    while (at + 4 <= length) {
        const auto id = uint16_t(readLittle(extra + at, 2));
        const auto size = size_t(readLittle(extra + at + 2, 2));
        if (at + 4 + size > length) return false;
        if (id == zip64ExtraId) {
            const unsigned char* field = extra + at + 4;
            size_t used = 0;
            // A size without the marker takes no room in the record. If only the compressed size
            // is marked, its value is the first 8 bytes.
            for (ZPOS64_T* value : {&info->uncompressed_size, &info->compressed_size}) {
                if (*value != zip32Marker) continue;
                if (used + 8 > size) return false;
                *value = readLittle(field + used, 8);
                used += 8;
            }
            return true;
        }
        at += 4 + size;
    }
    return false;
}

} // namespace

// The info is usable only when this returns true: a failure can leave a size at its marker or just
// one of the two replaced.
bool getCurrentZipEntryInfo(unzFile archive, unz_file_info64* info, char* name, size_t nameCapacity) {
    if (unzGetCurrentFileInfo64(archive, info, name, uLong(nameCapacity), nullptr, 0, nullptr, 0) != UNZ_OK) {
        return false;
    }
    if (info->uncompressed_size != zip32Marker && info->compressed_size != zip32Marker) return true;
    std::vector<unsigned char> extra(info->size_file_extra);
    // The second call is made for the extra field alone; its info goes to a spare, so the first
    // one is kept.
    unz_file_info64 again{};
    if (extra.empty() || unzGetCurrentFileInfo64(archive, &again, nullptr, 0, extra.data(), uLong(extra.size()),
                                                 nullptr, 0) != UNZ_OK) {
        return false;
    }
    return applyZip64Sizes(extra.data(), extra.size(), info);
}

// Each piece is valid only during its call, as the buffer is reused. The CRC is known only at the
// end, so whatever take has received must be discarded if this returns false. An empty entry never
// calls take.
bool readCurrentZipEntryInPieces(unzFile archive, const std::function<bool(const unsigned char*, size_t)>& take) {
    unz_file_info64 info{};
    if (!getCurrentZipEntryInfo(archive, &info, nullptr, 0) || unzOpenCurrentFile(archive) != UNZ_OK) return false;
    std::unique_ptr<unsigned char[]> piece(new unsigned char[pieceSize]);
    uint64_t total = 0;
    uLong crc = crc32(0, nullptr, 0);
    bool ok = true;
    while (ok && total < info.uncompressed_size) {
        const uint64_t left = info.uncompressed_size - total;
        const unsigned want = unsigned(left < pieceSize ? left : pieceSize);
        const int count = unzReadCurrentFile(archive, piece.get(), want);
        // A count of 0 here means the data ended before the stated size, which is a failure just
        // like a negative error code.
        ok = count > 0 && take(piece.get(), size_t(count));
        if (!ok) break;
        crc = crc32(crc, piece.get(), uInt(count));
        total += uint64_t(count);
    }
    // minizip checks the CRC itself only when its own idea of the size is
    // right, which for ZIP64 sizes it is not: the CRC is checked here too.
    const int closed = unzCloseCurrentFile(archive);
    return ok && total == info.uncompressed_size && crc == info.crc && closed == UNZ_OK;
}

// The size limit is checked before any memory is requested. On a later failure the target has
// already been resized and may hold part of the entry.
bool readCurrentZipEntry(unzFile archive, ResizableBuffer* target) {
    unz_file_info64 info{};
    if (!getCurrentZipEntryInfo(archive, &info, nullptr, 0)) return false;
    if (info.uncompressed_size > ArchiveUtils::maxInflatedSize) return false;
    const size_t size = size_t(info.uncompressed_size);
    if (!target->resizeTo(size)) return false;
    auto* bytes = static_cast<unsigned char*>(target->bufferData());
    size_t filled = 0;
    return readCurrentZipEntryInPieces(archive, [&](const unsigned char* piece, size_t count) {
        // filled never exceeds size, so the subtraction cannot wrap, and the copy stays inside the
        // buffer.
        if (count > size - filled) return false;
        memcpy(bytes + filled, piece, count);
        filled += count;
        return true;
    });
}

// Accepts a file that consists of an end record and its comment, with no entries. A file that
// cannot be opened or is shorter than 22 bytes gives false.
bool isEmptyZipArchive(const std::string& path) {
    constexpr size_t endRecordSize = 22;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    unsigned char record[endRecordSize];
    const bool read = fread(record, 1, endRecordSize, file) == endRecordSize;
    const bool sized = fseek(file, 0, SEEK_END) == 0;
    const long length = sized ? ftell(file) : -1;
    fclose(file);
    if (!read || length < long(endRecordSize)) return false;
    // Signature, then disk numbers, entry counts, directory size and offset all
    // zero, then a comment that runs to the end of the file.
    static const unsigned char signature[] = {'P', 'K', 5, 6};
    if (memcmp(record, signature, 4) != 0) return false;
    for (size_t at = 4; at < 20; ++at) {
        if (record[at] != 0) return false;
    }
    // A 30-byte file must state a comment of 8 bytes.
    return long(readLittle(record + 20, 2)) == length - long(endRecordSize);
}

// The name must match in case, which the 1 asks of minizip. Once opened, the archive is closed
// whether or not the entry was found and read.
bool readZipFileEntry(const std::string& zipPath, const std::string& entryName, ResizableBuffer* target) {
    unzFile archive = unzOpen64(zipPath.c_str());
    if (archive == nullptr) return false;
    const bool ok = unzLocateFile(archive, entryName.c_str(), 1) == UNZ_OK && readCurrentZipEntry(archive, target);
    unzClose(archive);
    return ok;
}

unzFile openZipInMemory(ZipMemorySource* source) {
    if (source == nullptr || source->bytes == nullptr || source->size == 0) return nullptr;
    zlib_filefunc64_def functions{};
    functions.zopen64_file = memoryOpen;
    functions.zread_file = memoryRead;
    functions.zwrite_file = memoryWrite;
    functions.ztell64_file = memoryTell;
    functions.zseek64_file = memorySeek;
    functions.zclose_file = memoryClose;
    functions.zerror_file = memoryError;
    functions.opaque = source;
    // The name is a mere label, since memoryOpen ignores it and finds the bytes through opaque.
    return unzOpen2_64("memory", &functions);
}

} // namespace kestrel
