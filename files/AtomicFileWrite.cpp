#include "files/AtomicFileWrite.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace kestrel {
namespace {

std::atomic<unsigned> temporaryCounter{0};

// Opens a new file beside the target (permissions as for any new file under
// the umask); -1 when none can be made.
int createTemporaryBeside(const std::string& path, std::string* temporaryPath) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        *temporaryPath = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(temporaryCounter++);
        const int fd = open(temporaryPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool writeAll(int fd, const unsigned char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

} // namespace

PendingFile::PendingFile(const std::string& path) : target(path) {
    if (!path.empty() && path.back() != '/') fd = createTemporaryBeside(path, &temporary);
}

PendingFile::~PendingFile() {
    if (fd >= 0) close(fd);
    if (!temporary.empty() && !committed) unlink(temporary.c_str());
}

bool PendingFile::write(const void* bytes, size_t size) {
    failed = failed || fd < 0 || !writeAll(fd, static_cast<const unsigned char*>(bytes), size);
    return !failed;
}

bool PendingFile::finish(bool flush) {
    if (fd < 0) return false;
    failed = failed || (flush && fsync(fd) != 0);
    failed = close(fd) != 0 || failed;
    fd = -1;
    finished = !failed;
    return finished;
}

bool PendingFile::commit() {
    if (!committed) committed = finished && rename(temporary.c_str(), target.c_str()) == 0;
    return committed;
}

bool PendingFile::commitDurably() {
    if (finished && !committed) committed = moveIntoPlaceDurably(temporary, target);
    return committed;
}

bool moveIntoPlaceDurably(const std::string& from, const std::string& to) {
    // Exchanged, the old file stays at hand under the new one's name until
    // the folder's entries are on the disk.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
        if (syncFolderOf(to)) {
            unlink(from.c_str());
            return true;
        }
        renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
        return false;
    }
    // No file there yet, or a file system that cannot exchange two names.
    const bool wasMissing = errno == ENOENT;
    if (rename(from.c_str(), to.c_str()) != 0) return false;
    if (syncFolderOf(to)) return true;
    if (wasMissing) rename(to.c_str(), from.c_str());
    return false;
}

bool syncFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    const int error = errno;
    close(fd);
    errno = error;
    return synced;
}

bool replaceFileContents(const std::string& path, const void* bytes, size_t size) {
    PendingFile file(path);
    return file.isOpen() && file.write(bytes, size) && file.finish(true) && file.commitDurably();
}

FileSystemWrites::FileSystemWrites(const std::string& path) : fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd >= 0) syncfs(fd);
}

FileSystemWrites::~FileSystemWrites() {
    if (fd >= 0) close(fd);
}

bool FileSystemWrites::flush() { return fd >= 0 && syncfs(fd) == 0; }

} // namespace kestrel
