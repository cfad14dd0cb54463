#include "hot-update/Unzip.h"

#include <sys/statvfs.h>

#include <memory>
#include <vector>

#include "core/Log.h"
#include "files/AtomicFileWrite.h"
#include "files/FileUtils.h"
#include "files/ZipEntryReader.h"
#include "hot-update/RelativePath.h"

namespace kestrel::extension {
namespace {

constexpr size_t entryNameCapacity = 512;

std::string directoryOf(const std::string& path) {
    const size_t separator = path.find_last_of('/');
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

bool fail(unzFile archive, const std::string& zipPath, const std::string& why, const std::string& entry) {
    writeLog("unzip %s: %s %s", zipPath.c_str(), why.c_str(), entry.c_str());
    unzClose(archive);
    return false;
}

// Bytes that an unprivileged writer may still put on the folder's disk.
uint64_t freeBytesAt(const std::string& folder) {
    struct statvfs disk {};
    if (statvfs(folder.c_str(), &disk) != 0) return 0;
    return uint64_t(disk.f_bavail) * uint64_t(disk.f_frsize);
}

// One entry of the archive as its directory describes it.
struct ArchiveEntry {
    std::string name;
    bool isFolder = false;
    uint64_t size = 0;
};

// The current entry's checked name and real size; an empty name on failure,
// with `why` set.
ArchiveEntry describeEntry(unzFile archive, const char** why) {
    char name[entryNameCapacity + 1] = {};
    unz_file_info64 info{};
    ArchiveEntry entry;
    if (!getCurrentZipEntryInfo(archive, &info, name, entryNameCapacity)) {
        *why = "unreadable entry";
        return entry;
    }
    const std::string entryName(name);
    const bool isFolder = !entryName.empty() && entryName.back() == '/';
    const std::string relative = isFolder ? entryName.substr(0, entryName.size() - 1) : entryName;
    if (info.size_filename > entryNameCapacity || entryName.size() != info.size_filename ||
        !isContainedRelativePath(relative)) {
        *why = "refused entry name";
        entry.name = entryName;
        return entry;
    }
    entry.name = entryName;
    entry.isFolder = isFolder;
    entry.size = isFolder ? 0 : info.uncompressed_size;
    return entry;
}

// Visits every entry, checked, in order. False at the first entry that cannot
// be read or that `visit` refuses (it names why; "" goes on), with a log line
// and the archive closed.
template <typename Visit>
bool visitEntries(unzFile archive, const std::string& zipPath, Visit visit) {
    for (int status = unzGoToFirstFile(archive); status != UNZ_END_OF_LIST_OF_FILE;
         status = unzGoToNextFile(archive)) {
        if (status != UNZ_OK) return fail(archive, zipPath, "damaged entry list", "");
        const char* why = nullptr;
        const ArchiveEntry entry = describeEntry(archive, &why);
        if (!why) why = visit(entry);
        if (*why) return fail(archive, zipPath, why, entry.name);
    }
    return true;
}

} // namespace

bool unzipArchive(const std::string& zipPath) {
    const size_t separator = zipPath.find_last_of("/\\");
    if (separator == std::string::npos) return false;
    const std::string target = zipPath.substr(0, separator + 1);
    FileUtils* files = FileUtils::getInstance();
    const std::string archivePath = files->getSuitableFOpen(zipPath);
    unzFile archive = unzOpen64(archivePath.c_str());
    if (archive == nullptr) {
        if (isEmptyZipArchive(archivePath)) return true;
        writeLog("unzip %s: not a readable archive", zipPath.c_str());
        return false;
    }
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(archive, &global) != UNZ_OK) return fail(archive, zipPath, "no archive directory", "");

    // Every name and size is checked before anything is written.
    uint64_t total = 0;
    const bool checked = visitEntries(archive, zipPath, [&total](const ArchiveEntry& entry) {
        if (entry.size > UINT64_MAX - total) return "entry too large";
        total += entry.size;
        return "";
    });
    if (!checked) return false;
    const uint64_t available = freeBytesAt(target);
    if (total > available) {
        return fail(archive, zipPath,
                    "needs " + std::to_string(total) + " bytes, the disk has " + std::to_string(available) + " free",
                    "");
    }

    // Each file is written beside its place, and all of them take their places
    // once every one is complete and on the disk.
    std::vector<std::unique_ptr<PendingFile>> written;
    FileSystemWrites disk(target);
    const bool unpacked = visitEntries(archive, zipPath, [&](const ArchiveEntry& entry) {
        const std::string destination = target + entry.name;
        const std::string folder = entry.isFolder ? destination : directoryOf(destination);
        if (!files->isDirectoryExist(folder) && !files->createDirectory(folder)) return "cannot create folder";
        if (entry.isFolder) return "";
        auto file = std::make_unique<PendingFile>(files->getSuitableFOpen(destination));
        if (!file->isOpen()) return "cannot write";
        const bool read = readCurrentZipEntryInPieces(
            archive, [&file](const unsigned char* piece, size_t size) { return file->write(piece, size); });
        if (!read) return "cannot read entry";
        if (!file->finish(false)) return "cannot write";
        written.push_back(std::move(file));
        return "";
    });
    if (!unpacked) return false;
    unzClose(archive);
    if (!written.empty() && !disk.flush()) {
        writeLog("unzip %s: cannot flush the files to the disk", zipPath.c_str());
        return false;
    }
    for (const std::unique_ptr<PendingFile>& file : written) {
        if (!file->commit()) {
            writeLog("unzip %s: cannot put a file in its place", zipPath.c_str());
            return false;
        }
    }
    return true;
}

} // namespace kestrel::extension
