#include "hot-update/Unzip.h"

#include "core/Data.h"
#include "core/Log.h"
#include "files/AtomicFileWrite.h"
#include "files/FileUtils.h"
#include "files/ResizableBuffer.h"
#include "files/ZipEntryReader.h"
#include "hot-update/RelativePath.h"

namespace kestrel::extension {
namespace {

constexpr size_t entryNameCapacity = 512;

std::string directoryOf(const std::string& path) {
    const size_t separator = path.find_last_of('/');
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

bool fail(unzFile archive, const std::string& zipPath, const char* why, const std::string& entry) {
    writeLog("unzip %s: %s %s", zipPath.c_str(), why, entry.c_str());
    unzClose(archive);
    return false;
}

} // namespace

bool unzipArchive(const std::string& zipPath, const UnzipLimits& limits) {
    const size_t separator = zipPath.find_last_of("/\\");
    if (separator == std::string::npos) return false;
    const std::string target = zipPath.substr(0, separator + 1);
    FileUtils* files = FileUtils::getInstance();
    unzFile archive = unzOpen64(files->getSuitableFOpen(zipPath).c_str());
    if (archive == nullptr) {
        writeLog("unzip %s: not a readable archive", zipPath.c_str());
        return false;
    }
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(archive, &global) != UNZ_OK) return fail(archive, zipPath, "no archive directory", "");
    if (global.number_entry > limits.maxEntries) return fail(archive, zipPath, "too many entries", "");
    uint64_t total = 0;
    for (int status = unzGoToFirstFile(archive); status != UNZ_END_OF_LIST_OF_FILE;
         status = unzGoToNextFile(archive)) {
        if (status != UNZ_OK) return fail(archive, zipPath, "damaged entry list", "");
        char name[entryNameCapacity + 1] = {};
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(archive, &info, name, entryNameCapacity, nullptr, 0, nullptr, 0) != UNZ_OK) {
            return fail(archive, zipPath, "unreadable entry", "");
        }
        const std::string entryName(name);
        const bool isFolder = !entryName.empty() && entryName.back() == '/';
        const std::string relative = isFolder ? entryName.substr(0, entryName.size() - 1) : entryName;
        if (info.size_filename > entryNameCapacity || entryName.size() != info.size_filename ||
            !isContainedRelativePath(relative)) {
            return fail(archive, zipPath, "refused entry name", entryName);
        }
        const std::string destination = target + entryName;
        if (isFolder) {
            if (!files->isDirectoryExist(destination) && !files->createDirectory(destination)) {
                return fail(archive, zipPath, "cannot create folder", entryName);
            }
            continue;
        }
        total += info.uncompressed_size;
        if (info.uncompressed_size > limits.maxEntryBytes || total > limits.maxTotalBytes) {
            return fail(archive, zipPath, "entry too large", entryName);
        }
        const std::string folder = directoryOf(destination);
        if (!files->isDirectoryExist(folder) && !files->createDirectory(folder)) {
            return fail(archive, zipPath, "cannot create folder", entryName);
        }
        Data bytes;
        ResizableBufferAdapter<Data> buffer(&bytes);
        if (!readCurrentZipEntry(archive, &buffer)) return fail(archive, zipPath, "cannot read entry", entryName);
        if (!replaceFileContents(files->getSuitableFOpen(destination), bytes.bytes(), size_t(bytes.length()))) {
            return fail(archive, zipPath, "cannot write", entryName);
        }
    }
    unzClose(archive);
    return true;
}

} // namespace kestrel::extension
