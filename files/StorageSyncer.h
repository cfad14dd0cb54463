#pragma once
// Brings the local store's files to the disk on a thread of its own, a moment
// after they change, so that no write waits for the disk and each one is on
// it within `delay` of its call (plus the time the disk takes to sync): SQLite's
// log of the database, whose commits are written but not synced, the logs of
// unsaved writes, and the database file and the folder's entries when the
// store made them. The store tells it what changed; it tells the store which
// saves the disk holds. The store's close syncs what is left on its own thread.
#include "core/Thread.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace kestrel {

class StorageSyncer {
public:
    static constexpr std::chrono::milliseconds delay{1000};

    // For the database at the path and the descriptors of its two logs of
    // unsaved writes; `savedEpoch` is the last save the database holds now.
    // `madeFiles`: the open made the database or a log, whose entries in the
    // folder must reach the disk too; `madeNoLog`: SQLite's log did not exist
    // before the open, so its entry must, once it is made. Starts the thread.
    StorageSyncer(const std::string& databasePath, std::array<int, 2> logs, uint32_t savedEpoch, bool madeFiles,
                  bool madeNoLog);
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

    // Stops the thread, then syncs, on the calling thread, what is still not on
    // the disk: SQLite's log, and the logs of unsaved writes unless the
    // database holds every write (`everythingSaved`).
    void finish(bool everythingSaved);

private:
    static constexpr unsigned databaseLogBit = 1;
    static constexpr unsigned databaseBit = 2;
    static constexpr unsigned folderBit = 4;
    static constexpr unsigned logBit(int log) { return 8u << log; }

    using Clock = std::chrono::steady_clock;

    void mark(unsigned bits);
    void run();
    // Stops the thread (a second call does nothing) and joins it.
    void stopThread();
    void sync(unsigned bits);

    const std::string databasePath;
    const std::string databaseLogPath;
    const std::array<int, 2> logs;
    const bool madeNoLog;
    int database = -1;
    int databaseLog = -1;  // opened once SQLite has made its log

    std::mutex lock;
    std::condition_variable wake;
    std::atomic<unsigned> pending{0};  // what changed since the last sync; changed under the lock
    Clock::time_point firstChangeAt;   // of what is pending
    unsigned withFirstSync = 0;        // synced along with the first change
    uint32_t committedEpoch = 0;
    bool stopping = false;
    std::atomic<int64_t> durable{-1};
    Thread thread;
};

} // namespace kestrel
