/*
 * Writes new contents to a temporary file in the target's folder and moves it over the target by
 * name, so a reader of the target meets either the old file or the whole new one. PendingFile runs
 * in a fixed order: the constructor opens, then write(), finish(), and commit() or
 * commitDurably(); a failure in opening, writing or finishing makes the later steps answer false.
 * Durable moves take three passes: swap the names, sync the folders, then clean up or undo.
 */
#include "files/AtomicFileWrite.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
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
        // The process id keeps processes apart and the atomic counter keeps threads apart. O_EXCL
        // refuses a leftover of the same name, and the next try takes the next number; any other
        // error is returned at once.
        const int fd = open(temporaryPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool writeAll(int fd, const unsigned char* bytes, size_t size) {
    // write() may take fewer bytes than asked, so the loop goes on from where it stopped; a call
    // broken off by a signal is simply repeated.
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
    // The flag sticks: after one bad write later pieces are refused, so a file with a gap cannot
    // be finished.
    failed = failed || fd < 0 || !writeAll(fd, static_cast<const unsigned char*>(bytes), size);
    return !failed;
}

bool PendingFile::finish(bool flush) {
    if (fd < 0) return false;
    failed = failed || (flush && fsync(fd) != 0);
    // close() stands first so that it runs even after a failed sync; fd is then cleared to keep
    // the destructor from closing the same number again.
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
    const int error = moveIntoPlaceDurably(std::vector<FileMove>{{from, to}}).front();
    errno = error;
    return error == 0;
}

std::vector<int> moveIntoPlaceDurably(const std::vector<FileMove>& moves) {
    enum class Moved { not_, exchanged, toNewName, overOld };
    std::vector<Moved> moved(moves.size(), Moved::not_);
    std::vector<int> errors(moves.size(), 0);
    for (size_t i = 0; i < moves.size(); ++i) {
        const char* from = moves[i].from.c_str();
        const char* to = moves[i].to.c_str();
        // Exchanged, the old file stays at hand under the new one's name
        // until the folder's entries are on the disk.
        if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) {
            moved[i] = Moved::exchanged;
            continue;
        }
        // No file there yet, or a file system that cannot exchange two names.
        const bool wasMissing = errno == ENOENT;
        // A plain rename loses the old file, so a move marked overOld cannot be undone later; one
        // marked toNewName can, by renaming back.
        if (rename(from, to) == 0) {
            moved[i] = wasMissing ? Moved::toNewName : Moved::overOld;
        } else {
            errors[i] = errno;
        }
    }
    // Each folder synced once, after every move: one commit of the file
    // system's journal brings them all to the disk.
    std::map<std::string, int> folders;
    for (size_t i = 0; i < moves.size(); ++i) {
        if (moved[i] == Moved::not_) continue;
        const std::string& to = moves[i].to;
        // Cut after the last slash: a/b gives a/, and a bare name gives an empty key for the
        // current folder.
        const std::string folder = to.substr(0, to.find_last_of('/') + 1);
        const auto found = folders.find(folder);
        if (found == folders.end()) {
            errors[i] = syncFolderOf(to) ? 0 : errno;
            folders.emplace(folder, errors[i]);
        } else {
            errors[i] = found->second;
        }
    }
    for (size_t i = 0; i < moves.size(); ++i) {
        const char* from = moves[i].from.c_str();
        const char* to = moves[i].to.c_str();
        if (moved[i] == Moved::exchanged) {
            // After the exchange `from` names the old file: deleted once the folder is synced,
            // else swapped back by a second exchange.
            if (errors[i] == 0) unlink(from);
            else renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
        } else if (moved[i] == Moved::toNewName && errors[i] != 0) {
            rename(to, from);
        }
    }
    return errors;
}

bool syncFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    // close() may change errno, and callers read the reason of a failed sync from it.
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
