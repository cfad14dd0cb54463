#include "files/FileUtilsLinux.h"

#include "core/Log.h"
#include "platform/ProcessPaths.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel {
namespace {

// Removes the directory entry `name` below the open directory `parentFd` and,
// when it is a real directory (never a symbolic link), everything inside it.
// Stops deleting at the first failure.
bool removeTreeAt(int parentFd, const char* name) {
    const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return unlinkat(parentFd, name, 0) == 0;
    DIR* handle = fdopendir(fd);
    if (handle == nullptr) {
        close(fd);
        return false;
    }
    bool ok = true;
    while (ok) {
        errno = 0;
        const dirent* entry = readdir(handle);
        if (entry == nullptr) {
            ok = errno == 0;
            break;
        }
        const std::string child = entry->d_name;
        if (child == "." || child == "..") continue;
        ok = removeTreeAt(fd, entry->d_name);
    }
    closedir(handle);
    return ok && unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

bool statPath(const std::string& path, struct stat* info) { return !path.empty() && stat(path.c_str(), info) == 0; }

// The executable's folder, ending in '/'; empty when it cannot be read.
std::string executableDirectory() {
    const std::string executable = platform::executablePath();
    return executable.empty() ? std::string() : platform::parentDirectory(executable) + '/';
}

// Creates each missing level of the path, left to right; a path without any
// '/' names no level. False at the first level that cannot be made.
bool makeDirectoryLevels(const std::string& path) {
    if (path.find('/') == std::string::npos) return true;
    for (size_t end = 0; end < path.size();) {
        const size_t slash = path.find('/', end);
        end = slash == std::string::npos ? path.size() : slash + 1;
        const std::string level = path.substr(0, end);
        struct stat info;
        if (stat(level.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        if (mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// The per-user data folder of the game, ending in '/'; empty when neither
// XDG_DATA_HOME nor HOME is an absolute path or the executable's name is unknown.
std::string dataFolder() {
    std::string dataHome;
    if (const char* xdg = getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        dataHome = xdg;
    } else if (const char* home = getenv("HOME"); home != nullptr && home[0] == '/') {
        dataHome = std::string(home) + "/.local/share";
    }
    const std::string name = writableFolderNameOf(platform::fileNameOf(platform::executablePath()));
    if (dataHome.empty() || name.empty()) return {};
    while (dataHome.size() > 1 && dataHome.back() == '/') dataHome.pop_back();
    return dataHome + '/' + name + '/';
}

// Whether the program may make files in the folder; else false with the reason.
bool isWritableFolder(const std::string& path, std::string* reason) {
    struct stat info;
    if (!statPath(path, &info)) {
        *reason = strerror(errno);
    } else if (!S_ISDIR(info.st_mode)) {
        *reason = "not a folder";
    } else if (faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        *reason = strerror(errno);
    } else {
        return true;
    }
    return false;
}

// Says once (again only when it changes) that no folder takes the game's
// files: the per-user folder and the executable's, each with its reason.
void reportNoWritableFolder(const std::string& text) {
    static std::mutex reported;
    static std::string last;
    std::lock_guard<std::mutex> lock(reported);
    if (text == last) return;
    last = text;
    writeLog("%s", text.c_str());
}

} // namespace

bool FileUtilsLinux::init() {
    setInitialResourceRoot(executableDirectory());
    return FileUtils::init();
}

bool FileUtilsLinux::fileExistsAt(const std::string& path) const {
    if (path.empty()) return false;
    struct stat info;
    const std::string full = isAbsolutePath(path) ? path : getDefaultResourceRootPath() + path;
    return statPath(full, &info) && !S_ISDIR(info.st_mode);
}

bool FileUtilsLinux::directoryExistsAt(const std::string& path) const {
    struct stat info;
    return statPath(path, &info) && S_ISDIR(info.st_mode);
}

FileUtils* FileUtils::createForPlatform() { return new FileUtilsLinux(); }

FileUtils::ReadStatus FileUtilsLinux::readResolvedContents(const std::string& fullPath, ResizableBuffer* buffer) {
    // Non-blocking, so that naming a FIFO cannot hang the caller.
    const int fd = open(getSuitableFOpen(fullPath).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return ReadStatus::OpenFailed;
    struct stat info;
    if (fstat(fd, &info) != 0) {
        close(fd);
        return ReadStatus::ReadFailed;
    }
    if (!S_ISREG(info.st_mode)) {  // a directory or device is not a file to read
        close(fd);
        return ReadStatus::OpenFailed;
    }
    // Data holds a 32-bit size, so no file may be larger than that.
    const size_t size = size_t(info.st_size);
    if (uint64_t(info.st_size) > uint64_t(INT32_MAX)) {
        close(fd);
        return ReadStatus::TooLarge;
    }
    if (!buffer->resizeTo(size)) {
        close(fd);
        return ReadStatus::TooLarge;
    }
    size_t total = 0;
    bool failed = false;
    auto* bytes = static_cast<unsigned char*>(buffer->bufferData());
    while (total < size) {
        const ssize_t count = read(fd, bytes + total, size - total);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            failed = true;
            break;
        }
        total += size_t(count);
    }
    close(fd);
    if (failed) {
        buffer->resizeTo(total);
        return ReadStatus::ReadFailed;
    }
    return ReadStatus::Success;
}

// The per-user folder, made when missing; when it cannot be made or written,
// the executable's folder. When neither takes files, the folder whose files
// can still be read: the per-user one when it is there.
std::string FileUtilsLinux::getWritablePath() const {
    const std::string path = writablePathOverride();
    if (!path.empty()) return path;
    const std::string own = executableDirectory();
    const std::string data = dataFolder();
    if (data.empty()) return own;
    std::string dataReason, ownReason;
    if (!makeDirectoryLevels(data)) dataReason = std::string("cannot be made: ") + strerror(errno);
    if (dataReason.empty() && isWritableFolder(data, &dataReason)) return data;
    if (isWritableFolder(own, &ownReason)) return own;
    reportNoWritableFolder("Error: no folder takes the game's files and saves: " + data + " (" + dataReason + ") and " +
                           own + " (" + ownReason + ") cannot be written; files are still read, every write fails");
    struct stat info;
    return statPath(data, &info) && S_ISDIR(info.st_mode) ? data : own;
}

std::string writableFolderNameOf(const std::string& executableName) {
    const size_t dot = executableName.rfind('.');
    return dot == std::string::npos || dot == 0 ? executableName : executableName.substr(0, dot);
}

bool FileUtilsLinux::createDirectory(const std::string& path) {
    if (isDirectoryExist(path)) return true;
    struct stat info;
    if (statPath(path, &info)) return true;  // something is already there
    return makeDirectoryLevels(path);
}

bool FileUtilsLinux::removeDirectory(const std::string& path) {
    if (path.empty() || path.back() != '/') return false;
    std::string directory = path;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    struct stat info;
    if (lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    return removeTreeAt(AT_FDCWD, directory.c_str());
}

bool FileUtilsLinux::removeFile(const std::string& path) {
    struct stat info;
    if (path.empty() || lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
    return unlink(path.c_str()) == 0;
}

bool FileUtilsLinux::renameFile(const std::string& oldFullPath, const std::string& newFullPath) {
    // rename(2) replaces an existing target in one step, so the target is never
    // lost when the move fails.
    return !oldFullPath.empty() && !newFullPath.empty() && rename(oldFullPath.c_str(), newFullPath.c_str()) == 0;
}

int32_t FileUtilsLinux::getFileSize(const std::string& path) {
    struct stat info;
    if (!statPath(path, &info) || !S_ISREG(info.st_mode)) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(uint64_t(info.st_size)));
}

} // namespace kestrel
