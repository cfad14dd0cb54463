/*
 * Runs tasks on worker threads in two ways. A ThreadPool's workers share one first-in, first-out
 * queue; destroying the pool lets them empty it first, while stop() drops what is still queued.
 * BackgroundTaskPool gives each task kind its own thread and queue, so tasks of one kind run one
 * after another, and posts each finished task's callback to the engine thread through the
 * scheduler. Both log a task's exception and carry on.
 */
#include "core/ThreadPool.h"

#include <algorithm>
#include <cstdio>

#include "core/Log.h"
#include "core/Scheduler.h"

namespace kestrel {
namespace {

// Runs work on a worker thread; an exception must not cross the thread boundary
// (it would end the process), so it is logged and the worker goes on.
template <typename Work>
void runGuarded(const char* who, Work&& work) {
    try {
        work();
    } catch (const std::exception& error) {
        writeLog("%s: a task failed: %s", who, error.what());
    } catch (...) {
        writeLog("%s: a task failed", who);
    }
}

} // namespace

// ---- ThreadPool ----

ThreadPool* ThreadPool::createFixed(int32_t n, ThreadRole role) { return new ThreadPool(n, n, role); }

// A maximum below the minimum is raised to it, and negative counts become 0. With 2 and 4, slots 0
// and 1 get threads, while 2 and 3 are marked aborted and not started.
ThreadPool::ThreadPool(int32_t minCount, int32_t maxCount, ThreadRole role)
    : role(role),
      minWorkers(std::max(minCount, 0)),
      maxWorkers(std::max({minCount, maxCount, 0})) {
    workers.resize(maxWorkers);
    abortFlags.resize(maxWorkers);
    idleFlags.resize(maxWorkers);
    startedFlags.resize(maxWorkers);
    for (int32_t i = 0; i < maxWorkers; ++i) {
        // Set before startWorker, because the new thread reads its slot's idle flag as it begins.
        idleFlags[i] = std::make_shared<std::atomic<bool>>(false);
        if (i < minWorkers) {
            abortFlags[i] = std::make_shared<std::atomic<bool>>(false);
            startWorker(i);
            startedFlags[i] = std::make_shared<std::atomic<bool>>(true);
            ++startedWorkerCount;
        } else {
            abortFlags[i] = std::make_shared<std::atomic<bool>>(true);
            startedFlags[i] = std::make_shared<std::atomic<bool>>(false);
        }
    }
}

// Only finishing is set, so workers still take queued tasks and leave once they find the queue
// empty.
ThreadPool::~ThreadPool() {
    finishing = true;
    endWorkers();
}

void ThreadPool::stop() {
    {
        std::lock_guard<std::mutex> lock(taskQueueMutex);
        // Set under the lock that enqueue and takeTask hold, so no task is added or taken
        // afterwards; one already running is waited for.
        stopping = true;
    }
    endWorkers();
    // Dropped here, not under the queue's lock: a task's captures may be
    // anything, their destruction included.
    std::deque<PoolTask> dropped;
    {
        std::lock_guard<std::mutex> lock(taskQueueMutex);
        dropped.swap(taskQueue);
    }
}

void ThreadPool::endWorkers() {
    // Lets stop() and the destructor both come here: the later call finds the slots joined, and
    // joining them again does nothing.
    std::lock_guard<std::mutex> ending(endMutex);
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        // A worker holds this lock from its last check of the flags until it waits, so the wake-up
        // cannot fall in between and be lost.
        wakeUp.notify_all();
    }
    for (int32_t i = 0; i < static_cast<int32_t>(workers.size()); ++i) {
        joinWorker(i);
        workers[i].join();
    }
}

void ThreadPool::startWorker(int32_t slot) {
    Flag abortFlag = abortFlags[slot];
    workers[slot] = Thread(role, [this, slot, abortFlag] { workerLoop(slot, abortFlag); });
}

// Nothing is taken once the pool stops: the tasks still queued are dropped.
bool ThreadPool::takeTask(PoolTask& out) {
    std::lock_guard<std::mutex> lock(taskQueueMutex);
    if (stopping.load() || taskQueue.empty()) return false;
    out = std::move(taskQueue.front());
    taskQueue.pop_front();
    return true;
}

void ThreadPool::workerLoop(int32_t slot, Flag abortFlag) {
    Flag idle = idleFlags[slot];
    PoolTask task;
    bool haveTask = takeTask(task);
    for (;;) {
        while (haveTask) {
            runGuarded("ThreadPool", [&] { (*task.function)(slot); });
            // Frees the task's captures now, so that an idle worker does not hold them while it
            // waits.
            task.function.reset();
            if (abortFlag->load()) return;
            haveTask = takeTask(task);
        }
        std::unique_lock<std::mutex> lock(queueMutex);
        {
            std::lock_guard<std::mutex> count(idleCountMutex);
            ++idleWorkerCount;
        }
        idle->store(true);
        // The queue is tried before the flags, which is why a finishing pool still runs what is
        // queued. takeTask locks taskQueueMutex while queueMutex is held here, so no code may take
        // the two in the opposite order.
        for (;;) {
            haveTask = takeTask(task);
            if (haveTask || finishing.load() || stopping.load() || abortFlag->load()) break;
            wakeUp.wait(lock);
        }
        idle->store(false);
        {
            std::lock_guard<std::mutex> count(idleCountMutex);
            --idleWorkerCount;
        }
        lock.unlock();
        if (!haveTask) return;
    }
}

// True means queued, not run: stop() may still drop the task.
bool ThreadPool::enqueue(Task task, int32_t kind) {
    if (!task) {
        writeLog("ThreadPool::enqueue: ignored an empty task");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(taskQueueMutex);
        if (stopping.load()) return false;
        taskQueue.push_back(PoolTask{kind, std::make_unique<Task>(std::move(task))});
    }
    // taskQueueMutex is released by now; holding both here would reverse workerLoop's lock order
    // and could deadlock.
    std::lock_guard<std::mutex> lock(queueMutex);
    wakeUp.notify_all();
    return true;
}

void ThreadPool::joinWorker(int32_t slot) {
    if (slot < 0 || slot >= static_cast<int32_t>(workers.size())) {
        std::printf("Invalid thread id %d\n", slot);
        std::fflush(stdout);
        return;
    }
    if (startedFlags[slot]->load() && workers[slot].joinable()) {
        workers[slot].join();
        startedFlags[slot]->store(false);
        --startedWorkerCount;
    }
}

int32_t ThreadPool::getIdleWorkerCount() {
    std::lock_guard<std::mutex> lock(idleCountMutex);
    return idleWorkerCount;
}

// ---- BackgroundTaskPool ----

namespace {
// The pool once made; the end looks here, so that it never makes one.
std::atomic<BackgroundTaskPool*> madeBackgroundPool{nullptr};
// Indexed by task kind, so the order matters. A kind added without an entry would get the enum's
// zero value, engineSetUp.
const ThreadRole backgroundRoles[BackgroundTaskPool::kindCount] = {ThreadRole::background0, ThreadRole::background1,
                                                                  ThreadRole::background2};
} // namespace

BackgroundTaskPool* BackgroundTaskPool::getInstance() {
    // Never destroyed: without end() (a program that ends otherwise) its
    // workers may still be posting while the exit handlers run. The
    // program's ending calls end(), which joins them before.
    static BackgroundTaskPool* pool = [] {
        auto* made = new BackgroundTaskPool();
        madeBackgroundPool = made;
        return made;
    }();
    return pool;
}

// Does nothing if the pool was never made. Otherwise the pool object stays, and tasks given later
// are logged and ignored.
void BackgroundTaskPool::end() {
    if (BackgroundTaskPool* pool = madeBackgroundPool.load()) {
        for (auto& worker : pool->workers) worker.stop();
    }
}

BackgroundTaskPool::BackgroundTaskPool() {
    for (int kind = 0; kind < kindCount; ++kind) {
        BackgroundWorker& worker = workers[kind];
        worker.thread = Thread(backgroundRoles[kind], [&worker] { worker.run(); });
    }
}

BackgroundTaskPool::~BackgroundTaskPool() {
    for (auto& worker : workers) worker.stop();
}

void BackgroundTaskPool::BackgroundWorker::run() {
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [this] { return stopRequested || !tasks.empty(); });
        if (stopRequested) return;
        Task task = std::move(tasks.front());
        BackgroundCompletion completion = std::move(completions.front());
        tasks.pop();
        completions.pop();
        lock.unlock();

        // A task that throws still has its callback posted, as runGuarded returns normally.
        // Without a scheduler the callback is dropped.
        runGuarded("BackgroundTaskPool", task);
        if (auto scheduler = engineScheduler()) {
            scheduler->postToEngineThread([completion] { completion.callback(completion.parameter); });
        }
    }
}

void BackgroundTaskPool::BackgroundWorker::stop() {
    // These outlive the lock and the join below, so dropped tasks are destroyed outside the lock;
    // their callbacks are not called.
    std::queue<Task> droppedTasks;
    std::queue<BackgroundCompletion> droppedCompletions;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopRequested = true;
        droppedTasks.swap(tasks);
        droppedCompletions.swap(completions);
    }
    condition.notify_all();
    thread.join();
}

void BackgroundTaskPool::enqueue(int kind, Completion callback, void* parameter, Task task) {
    if (kind < 0 || kind >= kindCount || !task || !callback) {
        writeLog("BackgroundTaskPool::enqueue: ignored %s",
                 (kind < 0 || kind >= kindCount) ? "an unknown task kind" : !task ? "an empty task"
                                                                                  : "a task without callback");
        return;
    }
    BackgroundWorker& worker = workers[kind];
    {
        std::lock_guard<std::mutex> lock(worker.mutex);
        if (worker.stopRequested) {
            writeLog("BackgroundTaskPool::enqueue: ignored a task given after the pool ended");
            return;
        }
        // Both queues change under one lock, so the front task and the front completion belong
        // together. The parameter is kept as a bare pointer: what it points to must last until the
        // callback has used it.
        worker.tasks.push(std::move(task));
        worker.completions.push(BackgroundCompletion{std::move(callback), parameter});
    }
    worker.condition.notify_all();
}

} // namespace kestrel
