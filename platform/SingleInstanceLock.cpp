#include "platform/SingleInstanceLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <thread>

#include "platform/ProcessPaths.h"

namespace kestrel::platform {
namespace {

std::string runtimeFolder() {
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(variable);
        if (value && value[0] == '/') return value;
    }
    return "/tmp";
}

std::string safeFileName(const std::string& name) {
    std::string file;
    for (char c : name) {
        bool kept = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        file += kept ? c : '_';
    }
    return file + ".lock";
}

// The process that runs the same executable as this one; never this process.
bool isOtherInstance(long pid) {
    if (pid <= 0 || pid == static_cast<long>(getpid())) return false;
    const std::string own = executablePath();
    return !own.empty() && executableOfProcess(pid) == own;
}

} // namespace

SingleInstanceLock::SingleInstanceLock(const std::string& name)
    : lockPath(runtimeFolder() + "/" + safeFileName(name)) {}

SingleInstanceLock::~SingleInstanceLock() {
    if (lockFile >= 0) close(lockFile);
}

bool SingleInstanceLock::tryLock() {
    // No symbolic links: the file may live in a shared temporary folder.
    int file = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) return false;
    if (flock(file, LOCK_EX | LOCK_NB) != 0) {
        close(file);
        return false;
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(file, 0) != 0 || pwrite(file, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        close(file);
        return false;
    }
    lockFile = file;
    return true;
}

bool SingleInstanceLock::acquire(std::chrono::milliseconds wait) {
    if (held()) return true;
    if (tryLock()) return true;
    const long holder = holderOf(lockPath);
    if (!isOtherInstance(holder)) return false;
    kill(static_cast<pid_t>(holder), SIGTERM);
    std::this_thread::sleep_for(wait);
    return tryLock();
}

long SingleInstanceLock::holderOf(const std::string& lockPath) {
    int file = open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0) return 0;
    char text[32] = {};
    ssize_t length = read(file, text, sizeof(text) - 1);
    close(file);
    if (length <= 0) return 0;
    char* end = nullptr;
    long pid = std::strtol(text, &end, 10);
    return end != text && pid > 0 ? pid : 0;
}

} // namespace kestrel::platform
