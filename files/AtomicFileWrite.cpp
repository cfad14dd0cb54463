#include "files/AtomicFileWrite.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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

bool replaceFileContents(const std::string& path, const void* bytes, size_t size) {
    if (path.empty() || path.back() == '/') return false;
    std::string temporaryPath;
    const int fd = createTemporaryBeside(path, &temporaryPath);
    if (fd < 0) return false;
    bool ok = writeAll(fd, static_cast<const unsigned char*>(bytes), size) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporaryPath.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temporaryPath.c_str());
    return ok;
}

} // namespace kestrel
