#include "files/StorageSyncer.h"
#include "files/AtomicFileWrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace kestrel {
namespace {

void closeIfOpen(int descriptor) {
    if (descriptor >= 0) ::close(descriptor);
}

} // namespace

StorageSyncer::StorageSyncer(const std::string& databasePath, std::array<int, 2> logs, uint32_t savedEpoch,
                             bool madeFiles, bool madeNoLog)
    : databasePath(databasePath), databaseLogPath(databasePath + "-wal"), logs(logs), madeNoLog(madeNoLog),
      committedEpoch(savedEpoch) {
    database = ::open(databasePath.c_str(), O_RDONLY | O_CLOEXEC);
    // A store that nothing is written to needs none of its files on the disk.
    if (madeFiles) withFirstSync = databaseBit | folderBit;
    thread = Thread(ThreadRole::storageSync, [this] { run(); });
}

StorageSyncer::~StorageSyncer() {
    stopThread();
    closeIfOpen(databaseLog);
    closeIfOpen(database);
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

void StorageSyncer::run() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        wake.wait(guard, [this] { return stopping || pending.load() != 0; });
        if (stopping) return;
        // The writes of the next moment share the sync.
        if (wake.wait_until(guard, firstChangeAt + delay, [this] { return stopping; })) return;
        const unsigned bits = pending.exchange(0) | std::exchange(withFirstSync, 0u);
        const uint32_t epoch = committedEpoch;
        guard.unlock();
        sync(bits);
        guard.lock();
        durable = epoch;
    }
}

void StorageSyncer::sync(unsigned bits) {
    if ((bits & databaseLogBit) != 0) {
        if (databaseLog < 0) {
            databaseLog = ::open(databaseLogPath.c_str(), O_RDONLY | O_CLOEXEC);
            if (databaseLog >= 0 && madeNoLog) bits |= folderBit;
        }
        if (databaseLog >= 0) fdatasync(databaseLog);
    }
    if ((bits & databaseBit) != 0 && database >= 0) fdatasync(database);
    for (int log = 0; log < int(logs.size()); ++log) {
        if ((bits & logBit(log)) != 0 && logs[size_t(log)] >= 0) fdatasync(logs[size_t(log)]);
    }
    if ((bits & folderBit) != 0) syncFolderOf(databasePath);
}

void StorageSyncer::stopThread() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    wake.notify_one();
    thread.join();
}

void StorageSyncer::finish(bool everythingSaved) {
    stopThread();
    unsigned bits = pending.exchange(0);
    if (bits != 0) bits |= withFirstSync;
    if (everythingSaved) bits &= ~(logBit(0) | logBit(1));
    sync(bits);
}

} // namespace kestrel
