#include "files/StorageSyncer.h"
#include "files/AtomicFileWrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace kestrel {
namespace {

void closeIfOpen(int descriptor) {
    if (descriptor >= 0) ::close(descriptor);
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

StorageSyncer::StorageSyncer(const std::string& databasePath, std::array<int, 2> logs, uint32_t savedEpoch,
                             bool madeFiles, bool madeNoLog, std::function<void()> whenMended)
    : databasePath(databasePath), databaseLogPath(databasePath + "-wal"), markerPath(databasePath + "-unsynced"),
      logPaths{databasePath + "-unsaved", databasePath + "-unsaved2"}, folderPath(folderOf(databasePath)),
      logs(logs), madeNoLog(madeNoLog), whenMended(std::move(whenMended)), committedEpoch(savedEpoch) {
    database = ::open(databasePath.c_str(), O_RDONLY | O_CLOEXEC);
    // A store that nothing is written to needs none of its files on the disk.
    if (madeFiles) withFirstSync = databaseBit | folderBit;
    // An earlier session's failure that it could not mend: what it wrote may
    // be in the system's cache only.
    marker = ::open(markerPath.c_str(), O_RDWR | O_CLOEXEC);
    if (marker >= 0) state = Disk::failing;
    // A moment after the start (out of the way of the game's own), every file
    // is synced once: the first sync of a file whose write-back failed while
    // nobody synced it reports that failure.
    durableAt = Clock::now();
    checkAt = durableAt + delay;
    thread = Thread(ThreadRole::storageSync, [this] { run(); });
}

StorageSyncer::~StorageSyncer() {
    stopThread();
    closeIfOpen(databaseLog);
    closeIfOpen(database);
    closeIfOpen(marker);
}

void StorageSyncer::mark(unsigned bits) {
    // Marked already, and not yet taken: the sync that takes it comes after
    // the change the caller has just made.
    if ((pending.load() & bits) == bits) return;
    std::lock_guard<std::mutex> guard(lock);
    if (pending.load() == 0) firstChangeAt = Clock::now();
    pending.fetch_or(bits);
    wake.notify_one();
}

void StorageSyncer::committed(uint32_t epoch) {
    // Under the lock with the bit, so that a sync that takes the epoch also
    // takes the commit's change to SQLite's log.
    std::lock_guard<std::mutex> guard(lock);
    if (pending.load() == 0) firstChangeAt = Clock::now();
    committedEpoch = epoch;
    pending.fetch_or(databaseLogBit);
    wake.notify_one();
}

std::string StorageSyncer::failureReason() const {
    std::lock_guard<std::mutex> guard(lock);
    return strerror(lastError);
}

double StorageSyncer::secondsSinceDurable() const {
    std::lock_guard<std::mutex> guard(lock);
    return std::chrono::duration<double>(Clock::now() - durableAt).count();
}

StorageSyncer::Clock::time_point StorageSyncer::nextRoundAt() const {
    Clock::time_point at = Clock::time_point::max();
    if (pending.load() != 0) at = firstChangeAt + delay;
    if (checkDue) at = std::min(at, checkAt);
    return at;
}

void StorageSyncer::run() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        wake.wait(guard, [this] { return stopping || pending.load() != 0 || checkDue; });
        if (stopping) return;
        // The writes of the next moment share the sync.
        const Clock::time_point at = nextRoundAt();
        if (Clock::now() < at) {
            wake.wait_until(guard, at, [&] { return stopping || nextRoundAt() < at; });
            continue;
        }
        unsigned bits = pending.exchange(0) | std::exchange(withFirstSync, 0u);
        if (checkDue || state != Disk::sound) bits |= everyFile;
        checkDue = false;
        const uint32_t epoch = committedEpoch;
        const Clock::time_point takenAt = Clock::now();
        const uint64_t round = generation;
        const bool failing = state != Disk::sound;
        guard.unlock();
        Outcome outcome = sync(bits, failing);
        guard.lock();
        if (round != generation) continue;  // made moot by the store's writing everything again
        const bool mended = settle(outcome, epoch, takenAt);
        if (state == Disk::failing) {
            // Tried again each moment, to find out when the disk takes writes.
            checkDue = true;
            checkAt = Clock::now() + delay;
        }
        if (mended && whenMended) {
            guard.unlock();
            whenMended();
            guard.lock();
        }
    }
}

StorageSyncer::Outcome StorageSyncer::sync(unsigned bits, bool probing) {
    std::lock_guard<std::mutex> guard(syncing);
    Outcome outcome;
    auto check = [&outcome](bool synced, const std::string& file) {
        if (synced || !outcome.worked) return;
        outcome.worked = false;
        outcome.file = &file;
        outcome.error = errno;
    };
    if ((bits & databaseLogBit) != 0) {
        if (databaseLog < 0) {
            databaseLog = ::open(databaseLogPath.c_str(), O_RDONLY | O_CLOEXEC);
            if (databaseLog >= 0 && madeNoLog) bits |= folderBit;
        }
        if (databaseLog >= 0) check(fdatasync(databaseLog) == 0, databaseLogPath);
    }
    if ((bits & databaseBit) != 0 && database >= 0) check(fdatasync(database) == 0, databasePath);
    for (int log = 0; log < int(logs.size()); ++log) {
        if ((bits & logBit(log)) != 0 && logs[size_t(log)] >= 0) {
            check(fdatasync(logs[size_t(log)]) == 0, logPaths[size_t(log)]);
        }
    }
    // A folder that this user may not read cannot be synced at all: its
    // entries reach the disk with the file system's next commit, as SQLite's
    // own do there.
    if ((bits & folderBit) != 0 && !syncFolderOf(databasePath) && errno != EACCES && errno != EPERM) {
        check(false, folderPath);
    }
    if (probing) {
        // A write of this moment, which the disk must take now: a sync of
        // pages whose write-back failed before reports success, and a
        // failure it reports may be of writes long past.
        outcome.takesWrites = marker >= 0 && pwrite(marker, "x", 1, 0) == 1 && fdatasync(marker) == 0;
        if (!outcome.takesWrites) check(false, markerPath);
    }
    return outcome;
}

bool StorageSyncer::settle(const Outcome& outcome, uint32_t epoch, Clock::time_point takenAt) {
    // While the disk fails, the fresh write alone tells whether it works now.
    if (state == Disk::failing && outcome.takesWrites) {
        state = Disk::mended;
        return true;
    }
    if (!outcome.worked) {
        lastError = outcome.error;
        // Made before the failure is told, so that a start after a kill
        // that follows the message knows of it.
        if (marker < 0) marker = ::open(markerPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (!failureSaid) {
            printf("Error in localStorage: the disk did not take the writes to %s (%s); they are kept, and "
                   "written again once it takes them\n",
                   outcome.file->c_str(), strerror(outcome.error));
            fflush(stdout);
            failureSaid = true;
        }
        state = Disk::failing;
        return false;
    }
    switch (state.load()) {
    case Disk::failing:
    case Disk::mended:
        return false;
    case Disk::rewritten:
        // The failure is over: nothing is left that the disk lacks.
        closeIfOpen(marker);
        marker = -1;
        ::unlink(markerPath.c_str());
        failureSaid = false;
        state = Disk::sound;
        break;
    case Disk::sound:
        break;
    }
    durable = epoch;
    durableAt = takenAt;
    return false;
}

StorageSyncer::Disk StorageSyncer::checkNow() {
    std::unique_lock<std::mutex> guard(lock);
    if (state != Disk::failing) return state;
    const unsigned bits = pending.exchange(0) | everyFile;
    const uint32_t epoch = committedEpoch;
    const Clock::time_point takenAt = Clock::now();
    const uint64_t round = generation;
    guard.unlock();
    const Outcome outcome = sync(bits, true);
    guard.lock();
    // The caller acts on a mended disk itself.
    if (round == generation) settle(outcome, epoch, takenAt);
    return state;
}

void StorageSyncer::rewritten() {
    {
        std::lock_guard<std::mutex> guard(lock);
        ++generation;
    }
    {
        std::lock_guard<std::mutex> guard(syncing);
        for (const int descriptor : {databaseLog, database, logs[0], logs[1]}) {
            if (descriptor >= 0 && fdatasync(descriptor) != 0) {
                // Of a write made before the database file took every save.
            }
        }
    }
    std::lock_guard<std::mutex> guard(lock);
    state = Disk::rewritten;
    checkDue = true;
    checkAt = Clock::now();
    wake.notify_one();
}

void StorageSyncer::stopThread() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    wake.notify_one();
    thread.join();
}

bool StorageSyncer::finish(bool everythingSaved) {
    stopThread();
    unsigned bits = pending.exchange(0);
    if (bits != 0) bits |= withFirstSync;
    const bool failing = state != Disk::sound;
    if (failing) bits = everyFile;
    else if (everythingSaved) bits &= ~logsBits;
    const Clock::time_point takenAt = Clock::now();
    const Outcome outcome = sync(bits, failing);
    std::lock_guard<std::mutex> guard(lock);
    settle(outcome, committedEpoch, takenAt);
    return state == Disk::sound;
}

} // namespace kestrel
