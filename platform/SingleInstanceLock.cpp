#include "platform/SingleInstanceLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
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

// When the process started, in clock ticks since the system booted (the
// 22nd field of /proc/<pid>/stat); 0 when it cannot be read.
unsigned long long startTicksOf(long pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(file, text);
    // The command name (field 2) may hold blanks and parentheses: fields
    // are counted from the last ')'.
    const size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) return 0;
    std::istringstream fields(text.substr(nameEnd + 1));
    std::string field;
    for (int number = 3; number <= 22 && fields >> field; ++number)
        if (number == 22) return std::strtoull(field.c_str(), nullptr, 10);
    return 0;
}

// Whether `pid` started after this process. Processes started within the
// same tick are ordered by their ids, which the system hands out in rising order.
bool startedAfterThisProcess(long pid) {
    const unsigned long long own = startTicksOf(getpid()), other = startTicksOf(pid);
    if (own == 0 || other == 0) return false;
    return other != own ? other > own : pid > static_cast<long>(getpid());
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
    if (startedAfterThisProcess(holder)) {
        newerInstanceFound = true;
        return false;
    }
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
