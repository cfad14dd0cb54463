#pragma once
// Keeps one running instance per user: an exclusive lock on a file named after
// the instance name, in $XDG_RUNTIME_DIR (else the temporary folder). The
// holder writes its process id into the file.
#include <chrono>
#include <string>

namespace kestrel::platform {

class SingleInstanceLock {
public:
    // `name` may hold any characters; only letters, digits, '-' and '_' are
    // kept in the file name, the others become '_'.
    explicit SingleInstanceLock(const std::string& name);
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;
    // Keeps the lock (and the file) until the process ends or this is destroyed.
    ~SingleInstanceLock();

    // Takes the lock. When another process holds it, that process is ended
    // with SIGTERM only when it runs the same executable as this one and was
    // started before this one; then, after `wait`, the lock is tried once
    // more. A holder started after this one is left running (the later
    // instance is the one that carries on: see newerInstanceRuns). Once this
    // process holds the lock, later calls do nothing, so they never end
    // anything. True when the lock is held afterwards.
    bool acquire(std::chrono::milliseconds wait = std::chrono::milliseconds(200));
    bool held() const { return lockFile >= 0; }
    // True after an acquire that found the lock held by an instance of the
    // same executable started after this process.
    bool newerInstanceRuns() const { return newerInstanceFound; }
    const std::string& path() const { return lockPath; }

    // The process id written in the lock file; 0 when there is none.
    static long holderOf(const std::string& lockPath);

private:
    bool tryLock();

    std::string lockPath;
    int lockFile = -1;
    bool newerInstanceFound = false;
};

} // namespace kestrel::platform
