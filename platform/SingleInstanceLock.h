#pragma once
// Keeps one running instance of a game per user: an exclusive lock on a file
// named after the instance name and the executable, in a folder only the user
// may use. The lock is held from before the game's local store can open until
// after it has closed, so two instances never share the store.
//
// Starts close together are put in order by when each process started: every
// start records itself in a second file of the folder as the newest start and
// sends SIGTERM to the start it found recorded there (an older instance,
// running, starting or waiting for the lock, each of which sent it to the one
// before). So every start but the newest has been asked to end, and the newest
// waits for the lock until the instance that holds it has closed. A start that
// finds a newer one recorded, or is superseded while it waits, ends without
// the lock. A signal only goes to a process whose /proc/<pid>/exe is this
// executable, of this user, started when the record says. An older instance
// that has not closed within a grace of being asked (its scripts hung) is
// ended outright with SIGKILL; its store keeps every write that had returned,
// as after a crash.
#include <chrono>
#include <string>

#include "platform/ProcessPaths.h"

namespace kestrel::platform {

class SingleInstanceLock {
public:
    enum class Outcome {
        held,           // this process holds the lock: no other instance has the store open
        newerInstance,  // a later start carries on: this one ends without touching the store
        unavailable,    // no lock could be had (failure() says why); older instances were ended all the same
    };

    // `name` may hold any characters: letters, digits, '-' and '_' are kept in
    // the file name, the others become '_'. `executable` is the program's full
    // path; a digest of it is part of the file name, so each game has its own lock.
    explicit SingleInstanceLock(const std::string& name, const std::string& executable = executablePath());
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;
    ~SingleInstanceLock();

    // How long an older instance has to close once asked before it is ended outright.
    static constexpr std::chrono::seconds closeGrace{10};

    // Records this start and waits until the lock is free (ending its holder
    // outright when it has not closed within closeGrace), or until this start
    // is superseded (a newer start then ends this process with SIGTERM; see
    // platform/TerminationRequest.h). Without a folder or file for the lock,
    // it ends the older instances of this executable and user from the
    // process list and waits for them to end, as long. Once held, later calls
    // return held at once and end nothing.
    Outcome acquire();
    // How many older instances acquire() had to end outright.
    int instancesEndedOutright() const { return endedOutright; }
    // Gives the lock up; called only once the store has closed.
    void release();
    bool held() const { return lockFile >= 0; }

    // The folder that holds the lock: $XDG_RUNTIME_DIR when it is a folder of
    // this user's own of mode 0700 (no symbolic link), else <temporary
    // folder>/kestrel-<uid>, made with mode 0700 and checked the same way.
    // Empty when neither is usable.
    const std::string& folder() const { return lockFolder; }
    // The lock file; empty without a folder.
    const std::string& path() const { return lockPath; }
    // Why the lock is unavailable, naming the folders or files; empty otherwise.
    const std::string& failure() const { return failureText; }

    // The process id written in the lock file (by its holder); 0 when there is none.
    static long holderOf(const std::string& lockPath);
    // The process id of the newest start recorded beside that lock file; 0 when there is none.
    static long newestStartOf(const std::string& lockPath);

private:
    Outcome acquireInFolder();
    Outcome endOlderInstancesWithoutLock();
    void waitForLockHolder(int lock);

    std::string executable;
    std::string lockFolder;
    std::string lockPath;
    std::string startsPath;
    std::string failureText;
    int lockFile = -1;
    int endedOutright = 0;
};

} // namespace kestrel::platform
