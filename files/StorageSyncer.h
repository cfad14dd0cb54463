#pragma once
// Brings the local store's files to the disk on a thread of its own, a moment
// after they change, so that no write waits for the disk and each one is on
// it within `delay` of its call (plus the time the disk takes to sync): SQLite's
// log of the database, whose commits are written but not synced, the logs of
// unsaved writes, and the database file and the folder's entries when the
// store made them. The store tells it what changed; it tells the store which
// saves the disk holds. The store's close syncs what is left on its own thread.
//
// A sync that fails is a failure of the disk: the kernel reports a write-back
// that failed once, to each open file that syncs, and may then report success
// for pages it never wrote, so the saves the disk holds stay where they were
// until the store has written again everything since (`rewritten`) and a
// later sync of all the files has worked. The failure is printed once, with
// the file and the reason. While it lasts, a file beside the database (its
// path + "-unsynced") says so to a later start, and each sync also writes to
// it: once those syncs work again, the disk takes writes (`mended`), and the
// store is told. A start that finds that file, or whose first sync of a file
// reports an earlier failure, begins in the failing state.
#include "core/Thread.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace kestrel {

class StorageSyncer {
public:
    static constexpr std::chrono::milliseconds delay{1000};

    enum class Disk : uint8_t {
        sound,      // every sync has worked
        failing,    // a sync failed, and none since has shown that the disk takes writes
        mended,     // syncs work again: the store must write again what the disk may lack
        rewritten,  // the store did; the next sync of every file that works ends the failure
    };

    // For the database at the path and the descriptors of its two logs of
    // unsaved writes; `savedEpoch` is the last save the database holds now.
    // `madeFiles`: the open made the database or a log, whose entries in the
    // folder must reach the disk too; `madeNoLog`: SQLite's log did not exist
    // before the open, so its entry must, once it is made. `whenMended` is
    // called on the syncer's thread when the disk takes writes again after a
    // failure. Starts the thread.
    StorageSyncer(const std::string& databasePath, std::array<int, 2> logs, uint32_t savedEpoch, bool madeFiles,
                  bool madeNoLog, std::function<void()> whenMended);
    StorageSyncer(const StorageSyncer&) = delete;
    StorageSyncer& operator=(const StorageSyncer&) = delete;
    // Stops the thread without syncing, and closes what it opened: only once
    // SQLite has closed the database (closing any descriptor of the database
    // file would drop SQLite's locks on it).
    ~StorageSyncer();

    // A commit of the database, which then holds the saves up to `epoch`.
    void committed(uint32_t epoch);
    // A write to one of the logs of unsaved writes (0 or 1).
    void logWritten(int log) { mark(logBit(log)); }
    // The last save that the disk holds in the database; -1 before the first sync.
    int64_t durableEpoch() const { return durable.load(); }
    Disk disk() const { return state.load(); }
    // What the last failure was (the system's text for its error).
    std::string failureReason() const;
    // Since when the disk may lack writes: the last round of syncs whose
    // writes it holds (or the start).
    double secondsSinceDurable() const;

    // While the disk fails: syncs every file and writes to the disk at once,
    // on the calling thread, to find out whether it takes writes now; the
    // disk's state then.
    Disk checkNow();

    // The store has written again every write since the disk last held them,
    // and the database file with every save is on the disk. First syncs, on
    // the calling thread, each file once more without heeding the answer:
    // a failure still unreported there is of writes that the database file
    // now holds. Then the next sync of every file that works ends the failure.
    void rewritten();

    // Stops the thread, then syncs, on the calling thread, what is still not on
    // the disk: SQLite's log, and the logs of unsaved writes unless the
    // database holds every write (`everythingSaved`); while the disk fails,
    // every file. False when the disk did not take it all.
    bool finish(bool everythingSaved);

private:
    static constexpr unsigned databaseLogBit = 1;
    static constexpr unsigned databaseBit = 2;
    static constexpr unsigned folderBit = 4;
    static constexpr unsigned logsBits = 8 | 16;
    static constexpr unsigned logBit(int log) { return 8u << log; }
    static constexpr unsigned everyFile = databaseLogBit | databaseBit | folderBit | logsBits;

    using Clock = std::chrono::steady_clock;

    // The first sync that failed in a round, if one did, and whether the
    // disk took a fresh write.
    struct Outcome {
        bool worked = true;
        const std::string* file = nullptr;
        int error = 0;
        bool takesWrites = false;
    };

    void mark(unsigned bits);
    void run();
    // When the next round of syncs is due (under the lock).
    Clock::time_point nextRoundAt() const;
    // Stops the thread (a second call does nothing) and joins it.
    void stopThread();
    // Syncs the files; while the disk fails (`probing`), also writes to the
    // file beside the database that tells of the failure and syncs it, which
    // tells whether the disk takes writes now.
    Outcome sync(unsigned bits, bool probing);
    // Takes a round's outcome (under the lock): a failure begins or goes on,
    // or the durable point moves; true when the disk was just mended.
    bool settle(const Outcome& outcome, uint32_t epoch, Clock::time_point takenAt);

    const std::string databasePath;
    const std::string databaseLogPath;
    const std::string markerPath;
    const std::array<std::string, 2> logPaths;
    const std::string folderPath;
    const std::array<int, 2> logs;
    const bool madeNoLog;
    const std::function<void()> whenMended;
    int database = -1;
    int databaseLog = -1;  // opened once SQLite has made its log
    int marker = -1;       // the file that tells of a failure, while there is one

    std::mutex syncing;  // held by whoever syncs, so that rewritten() comes after a round in flight
    mutable std::mutex lock;
    std::condition_variable wake;
    std::atomic<unsigned> pending{0};  // what changed since the last sync; changed under the lock
    Clock::time_point firstChangeAt;   // of what is pending
    Clock::time_point checkAt;         // of the files at the start, and of the disk while it fails
    bool checkDue = true;
    unsigned withFirstSync = 0;        // synced along with the first change
    uint32_t committedEpoch = 0;
    Clock::time_point durableAt;  // when the last round whose writes the disk holds took them
    // Rounds that were running when the store wrote everything again report
    // on what that made moot.
    uint64_t generation = 0;
    bool stopping = false;
    bool failureSaid = false;  // the failure was printed
    int lastError = 0;
    std::atomic<Disk> state{Disk::sound};
    std::atomic<int64_t> durable{-1};
    Thread thread;
};

} // namespace kestrel
