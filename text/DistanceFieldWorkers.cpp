#include "text/DistanceFieldWorkers.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <thread>

#include "core/Scheduler.h"
#include "core/ThreadPool.h"
#include "text/DistanceMap.h"

namespace kestrel {
namespace {

// Workers beside the main thread: all cores but one, and no more than a few
// (the fields of one label are rarely more than a few dozen).
int32_t workerCount() {
    const int32_t cores = int32_t(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, 4);
}

// A worker keeps the scratch of fields up to this many pixels (about 11 MB
// of it) between fields; a larger one's is freed once made.
constexpr size_t keptScratchPixels = 256 * 1024;

// The workers, made at the first batch and stopped at the program's end (or
// at exit, when nothing ended them before).
struct Workers {
    std::mutex mutex;
    std::unique_ptr<ThreadPool> pool;
    bool ended = false;

    ThreadPool* get() {
        std::lock_guard<std::mutex> lock(mutex);
        if (!pool && !ended) pool = std::make_unique<ThreadPool>(workerCount(), workerCount(), ThreadRole::glyphFields);
        return pool.get();
    }
    void end() {
        std::unique_ptr<ThreadPool> stopping;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ended = true;
            stopping = std::move(pool);
        }
        if (stopping) stopping->stop();
    }
    ~Workers() { end(); }
};

Workers& workers() {
    static Workers all;
    return all;
}

struct Batch {
    std::vector<DistanceFieldJob> jobs;
    std::function<void(std::vector<DistanceFieldJob>&)> done;
    std::shared_ptr<Scheduler> scheduler;
    std::atomic<size_t> left{0};
};

} // namespace

bool makeDistanceFieldsLater(std::vector<DistanceFieldJob>& jobs,
                             std::function<void(std::vector<DistanceFieldJob>& made)> done) {
    std::shared_ptr<Scheduler> scheduler = engineScheduler();
    if (!scheduler || jobs.empty() || !done) return false;
    ThreadPool* pool = workers().get();
    if (pool == nullptr) return false;
    auto batch = std::make_shared<Batch>();
    batch->jobs = std::move(jobs);
    batch->done = std::move(done);
    batch->scheduler = std::move(scheduler);
    batch->left = batch->jobs.size();
    for (size_t i = 0; i < batch->jobs.size(); ++i) {
        // Only the main thread gives batches and ends the workers, so a pool
        // given out here takes every task.
        pool->enqueue([batch, i](int) {
            DistanceFieldJob& job = batch->jobs[i];
            const GlyphBitmap& coverage = *job.coverage;
            // A field that cannot be made (no memory for it) stays empty, and
            // its glyph blank; the batch still comes back.
            try {
                job.field = makeDistanceMap(coverage.pixels.data(), coverage.width, coverage.height, job.padding);
            } catch (const std::bad_alloc&) {
                job.field.clear();
            }
            releaseDistanceMapScratchAbove(keptScratchPixels);
            // The last field of the batch hands them all back.
            if (batch->left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                batch->scheduler->postToEngineThread([batch] { batch->done(batch->jobs); });
            }
        });
    }
    return true;
}

void endDistanceFieldWorkers() { workers().end(); }

} // namespace kestrel
