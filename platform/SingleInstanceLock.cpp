#include "platform/SingleInstanceLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/pidfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "core/AsciiText.h"

namespace kestrel::platform {
namespace {

// One process, told apart from a later one that reuses its id by when it started.
struct ProcessIdentity {
    long pid = 0;
    unsigned long long startTicks = 0;  // clock ticks since the system booted
    bool operator==(const ProcessIdentity& other) const {
        return pid == other.pid && startTicks == other.startTicks;
    }
};

// When the process started: the 22nd field of /proc/<pid>/stat; 0 when it
// cannot be read. The command name (field 2) may hold blanks and
// parentheses, so fields are counted from its last ')'.
unsigned long long startTicksOf(long pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(file, text);
    const size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) return 0;
    std::istringstream fields(text.substr(nameEnd + 1));
    std::string field;
    for (int number = 3; number <= 22 && fields >> field; ++number)
        if (number == 22) return std::strtoull(field.c_str(), nullptr, 10);
    return 0;
}

ProcessIdentity ownIdentity() { return {static_cast<long>(getpid()), startTicksOf(getpid())}; }

// Whether `a` started after `b`. The clock counts in ticks; processes started
// within one tick are ordered by their ids, which the system hands out rising.
bool startedAfter(const ProcessIdentity& a, const ProcessIdentity& b) {
    return a.startTicks != b.startTicks ? a.startTicks > b.startTicks : a.pid > b.pid;
}

// An executable replaced while it runs shows as "<path> (deleted)": it is the
// same game all the same.
std::string withoutDeletedMark(std::string path) {
    const std::string mark = " (deleted)";
    if (path.size() > mark.size() && path.compare(path.size() - mark.size(), mark.size(), mark) == 0)
        path.resize(path.size() - mark.size());
    return path;
}

// Whether `pid` is another process of this user that runs `executable`.
bool runsTheSameGame(long pid, const std::string& executable) {
    if (pid <= 0 || pid == static_cast<long>(getpid()) || executable.empty()) return false;
    struct stat owner {};
    if (stat(("/proc/" + std::to_string(pid)).c_str(), &owner) != 0 || owner.st_uid != geteuid()) return false;
    return withoutDeletedMark(executableOfProcess(pid)) == withoutDeletedMark(executable);
}

// A handle of the process `identity` names when it is still that process and
// runs the same game; -1 otherwise. A signal sent through the handle reaches
// that process or none, even when its id is reused after these checks.
int openSameGame(const ProcessIdentity& identity, const std::string& executable) {
    if (identity.pid <= 0) return -1;
    const int handle = pidfd_open(static_cast<pid_t>(identity.pid), 0);
    if (handle < 0) return -1;
    if (startTicksOf(identity.pid) != identity.startTicks || !runsTheSameGame(identity.pid, executable)) {
        close(handle);
        return -1;
    }
    return handle;
}

void askToEnd(int processHandle) { pidfd_send_signal(processHandle, SIGTERM, nullptr, 0); }

// Waits until the process has ended (its handle becomes readable then), at
// most until `deadline`; true when it has.
bool waitForEnd(int processHandle, std::chrono::steady_clock::time_point deadline) {
    pollfd ended{processHandle, POLLIN, 0};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int result = poll(&ended, 1, int(std::max<int64_t>(0, left.count())));
        if (result > 0) return true;
        if (result == 0) return false;
        if (errno != EINTR) return false;
    }
}

// Waits for the process to end; one that has not closed by `deadline` after
// it was asked (its scripts hung, say) is ended outright, as a crash would end
// it: its store keeps every write that had returned. True when it had to be.
bool waitForEndOrEndIt(int processHandle, std::chrono::steady_clock::time_point deadline) {
    if (waitForEnd(processHandle, deadline)) return false;
    pidfd_send_signal(processHandle, SIGKILL, nullptr, 0);
    waitForEnd(processHandle, std::chrono::steady_clock::time_point::max());
    return true;
}

void takeFileLock(int file, int operation) {
    while (flock(file, operation) != 0 && errno == EINTR) {
    }
}

std::string recordText(const ProcessIdentity& identity) {
    return std::to_string(identity.pid) + " " + std::to_string(identity.startTicks) + "\n";
}

ProcessIdentity readRecord(int file) {
    char text[64] = {};
    const ssize_t length = pread(file, text, sizeof(text) - 1, 0);
    ProcessIdentity identity;
    if (length <= 0) return identity;
    char* end = nullptr;
    identity.pid = std::strtol(text, &end, 10);
    if (end == text || *end != ' ') return {};
    identity.startTicks = std::strtoull(end + 1, &end, 10);
    return *end == '\n' ? identity : ProcessIdentity();
}

// The new record is written over the old one before the file is cut to its
// length, so a reader that takes no lock (another start waiting, a test) sees
// one record or the other whole, never an empty file: a record ends at its
// line break, whatever follows it.
bool writeRecord(int file, const ProcessIdentity& identity) {
    const std::string text = recordText(identity);
    return pwrite(file, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
           ftruncate(file, static_cast<off_t>(text.size())) == 0;
}

std::string safeFileName(const std::string& name) {
    std::string file;
    for (char c : name) file += isAsciiLetterOrDigit(c) || c == '-' || c == '_' ? c : '_';
    return file;
}

// 64-bit FNV-1a, as 16 hexadecimal digits: the same for a path in every build.
std::string digestOf(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char digits[17];
    std::snprintf(digits, sizeof(digits), "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

// Whether `path` is a folder of this user's own of mode 0700 and no symbolic
// link; else false with the reason.
bool isPrivateFolder(const std::string& path, std::string* reason) {
    const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        const int error = errno;
        struct stat link {};
        const bool isLink = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        *reason = path + (isLink ? " is a symbolic link" : std::string(": ") + std::strerror(error));
        return false;
    }
    struct stat status {};
    const bool read = fstat(folder, &status) == 0;
    close(folder);
    if (!read) {
        *reason = path + ": " + std::strerror(errno);
    } else if (status.st_uid != geteuid()) {
        *reason = path + " belongs to user " + std::to_string(status.st_uid) + ", not " + std::to_string(geteuid());
    } else if ((status.st_mode & 07777) != 0700) {
        char mode[8];
        std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(status.st_mode & 07777));
        *reason = path + " has mode " + mode + ", not 0700";
    } else {
        return true;
    }
    return false;
}

// The folder for the lock (see SingleInstanceLock::folder); empty with the
// reasons when there is none.
std::string privateLockFolder(std::string* reasons) {
    std::string reason, runtimeReason;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        if (isPrivateFolder(runtime, &reason)) return runtime;
        runtimeReason = "$XDG_RUNTIME_DIR " + reason + "; ";
    }
    const char* temporary = std::getenv("TMPDIR");
    const std::string base = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
    const std::string own = base + "/kestrel-" + std::to_string(geteuid());
    // The mode is set again in case the process's umask took bits of it.
    if (mkdir(own.c_str(), 0700) == 0) chmod(own.c_str(), 0700);
    if (isPrivateFolder(own, &reason)) return own;
    *reasons = runtimeReason + reason;
    return {};
}

} // namespace

SingleInstanceLock::SingleInstanceLock(const std::string& name, const std::string& executablePath)
    : executable(executablePath) {
    lockFolder = privateLockFolder(&failureText);
    if (lockFolder.empty()) return;
    const std::string base = lockFolder + "/" + safeFileName(name) + "-" + digestOf(executable);
    lockPath = base + ".lock";
    startsPath = base + ".starts";
}

SingleInstanceLock::~SingleInstanceLock() { release(); }

void SingleInstanceLock::release() {
    if (lockFile >= 0) close(lockFile);
    lockFile = -1;
}

SingleInstanceLock::Outcome SingleInstanceLock::acquire() {
    if (held()) return Outcome::held;
    if (lockFolder.empty()) return endOlderInstancesWithoutLock();
    return acquireInFolder();
}

// Takes the lock once its holder, asked to end, has closed. The holder's
// record in the lock file names it; one that still holds the lock a grace
// after this start began waiting is ended outright. The record is read again
// while the lock stays taken, since the holder may change (an older start
// takes it before it ends) or not have written its record yet.
void SingleInstanceLock::waitForLockHolder(int lock) {
    const auto deadline = std::chrono::steady_clock::now() + closeGrace;
    while (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            takeFileLock(lock, LOCK_EX);
            return;
        }
        const int holder = openSameGame(readRecord(lock), executable);
        if (holder < 0) {
            // No record of a live holder yet: look again shortly.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            if (waitForEndOrEndIt(holder, deadline)) ++endedOutright;
        } else {
            waitForEnd(holder, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
        }
        close(holder);
    }
}

SingleInstanceLock::Outcome SingleInstanceLock::acquireInFolder() {
    // Only this user can make files in the folder, so none of them can be a
    // symbolic link another user planted; O_NOFOLLOW keeps it so.
    const int starts = open(startsPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int lock = starts < 0 ? -1 : open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0) {
        failureText = (starts < 0 ? startsPath : lockPath) + ": " + std::strerror(errno);
        if (starts >= 0) close(starts);
        return endOlderInstancesWithoutLock();
    }
    const ProcessIdentity self = ownIdentity();

    // The record of the newest start is read and replaced in one step, and the
    // start it named is asked to end within that step: so the start it named
    // has already asked the one before it, and so on back.
    // This start is recorded before the one it replaces is asked to end, so
    // whoever sees that one closing finds this one recorded.
    takeFileLock(starts, LOCK_EX);
    const ProcessIdentity newest = readRecord(starts);
    const int previous = newest.pid != self.pid ? openSameGame(newest, executable) : -1;
    if (previous >= 0 && startedAfter(newest, self)) {
        close(previous);
        close(starts);  // which also unlocks it
        close(lock);
        return Outcome::newerInstance;
    }
    const bool recorded = writeRecord(starts, self);
    if (previous >= 0) {
        askToEnd(previous);
        close(previous);
    }
    takeFileLock(starts, LOCK_UN);
    if (!recorded) {
        failureText = startsPath + ": " + std::strerror(errno);
        close(starts);
        close(lock);
        return endOlderInstancesWithoutLock();
    }

    // The holder closes its store before the lock comes free. A newer start
    // ends this process while it waits here.
    waitForLockHolder(lock);
    writeRecord(lock, self);
    takeFileLock(starts, LOCK_SH);
    const bool stillNewest = readRecord(starts) == self;
    close(starts);
    if (!stillNewest) {
        close(lock);
        return Outcome::newerInstance;
    }
    lockFile = lock;
    return Outcome::held;
}

SingleInstanceLock::Outcome SingleInstanceLock::endOlderInstancesWithoutLock() {
    const ProcessIdentity self = ownIdentity();
    std::vector<ProcessIdentity> older;
    if (DIR* processes = opendir("/proc")) {
        while (const dirent* entry = readdir(processes)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || !runsTheSameGame(pid, executable)) continue;
            const ProcessIdentity other{pid, startTicksOf(pid)};
            if (other.startTicks == 0) continue;  // it has just ended
            if (startedAfter(other, self)) {
                closedir(processes);
                return Outcome::newerInstance;
            }
            older.push_back(other);
        }
        closedir(processes);
    }
    std::vector<int> ending;
    for (const ProcessIdentity& identity : older) {
        const int handle = openSameGame(identity, executable);
        if (handle < 0) continue;
        askToEnd(handle);
        ending.push_back(handle);
    }
    const auto deadline = std::chrono::steady_clock::now() + closeGrace;
    for (int handle : ending) {
        if (waitForEndOrEndIt(handle, deadline)) ++endedOutright;
        close(handle);
    }
    return Outcome::unavailable;
}

namespace {

long pidRecordedIn(const std::string& path) {
    const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0) return 0;
    const long pid = readRecord(file).pid;
    close(file);
    return pid;
}

} // namespace

long SingleInstanceLock::holderOf(const std::string& lockPath) { return pidRecordedIn(lockPath); }

long SingleInstanceLock::newestStartOf(const std::string& lockPath) {
    const std::string suffix = ".lock";
    if (lockPath.size() < suffix.size() || lockPath.compare(lockPath.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    return pidRecordedIn(lockPath.substr(0, lockPath.size() - suffix.size()) + ".starts");
}

} // namespace kestrel::platform
