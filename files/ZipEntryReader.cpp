#include "files/ZipEntryReader.h"

#include "files/ArchiveUtils.h"

#include <cstring>

namespace kestrel {
namespace {

constexpr size_t entryNameCapacity = 260;

voidpf ZCALLBACK memoryOpen(voidpf opaque, const void* /*name*/, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_WRITE) != 0) return nullptr;
    auto* source = static_cast<ZipMemorySource*>(opaque);
    source->position = 0;
    return source;
}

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
    if (offset > source->size || base > source->size - offset) return -1;
    source->position = size_t(base + offset);
    return 0;
}

int ZCALLBACK memoryClose(voidpf, voidpf) { return 0; }

int ZCALLBACK memoryError(voidpf, voidpf) { return 0; }

} // namespace

bool readCurrentZipEntry(unzFile archive, ResizableBuffer* target) {
    unz_file_info64 info{};
    char name[entryNameCapacity + 1] = {};
    if (unzGetCurrentFileInfo64(archive, &info, name, entryNameCapacity, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return false;
    }
    if (info.uncompressed_size > ArchiveUtils::maxInflatedSize) return false;
    const size_t declared = size_t(info.uncompressed_size);
    if (unzOpenCurrentFile(archive) != UNZ_OK) return false;
    bool ok = target->resizeTo(declared);
    auto* bytes = static_cast<unsigned char*>(target->bufferData());
    size_t total = 0;
    while (ok && total < declared) {
        const int count = unzReadCurrentFile(archive, bytes + total, static_cast<unsigned>(declared - total));
        if (count <= 0) {
            ok = false;
            break;
        }
        total += size_t(count);
    }
    // Closing checks the CRC once the whole declared size has been read.
    const int closed = unzCloseCurrentFile(archive);
    return ok && total == declared && closed == UNZ_OK;
}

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
    return unzOpen2_64("memory", &functions);
}

} // namespace kestrel
