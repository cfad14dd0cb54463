#pragma once
// A pool of worker threads fed from one first-in first-out queue, and the three
// background workers (one per task kind) whose completions come back on the main
// thread through the scheduler.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <vector>

#include "core/Thread.h"

namespace kestrel {

class ThreadPool {
public:
    using Task = std::function<void(int slot)>;

    // A pool of n workers, all started now.
    static ThreadPool* createFixed(int32_t n, ThreadRole role = ThreadRole::pool);

    // Each worker is a thread of that role (core/Thread.h).
    ThreadPool(int32_t minWorkers, int32_t maxWorkers, ThreadRole role = ThreadRole::pool);
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    // Lets the workers finish every queued task, then joins them (after stop,
    // only joins what is left).
    ~ThreadPool();

    // Any thread. The task receives the slot index of the worker that runs it.
    // False, with the task dropped unrun, once the pool has stopped.
    bool enqueue(Task task, int32_t kind = 0);
    void joinWorker(int32_t slot);
    // Any thread but a worker's. The tasks under way finish, the queued ones
    // are dropped unrun, and every worker is joined before it returns; later
    // tasks are refused.
    void stop();

    int32_t getStartedWorkerCount() const { return startedWorkerCount; }
    int32_t getIdleWorkerCount();

private:
    struct PoolTask {
        int32_t kind;
        std::unique_ptr<Task> function;
    };
    using Flag = std::shared_ptr<std::atomic<bool>>;

    void startWorker(int32_t slot);
    void workerLoop(int32_t slot, Flag abortFlag);
    bool takeTask(PoolTask& out);
    void endWorkers();

    std::vector<Thread> workers;
    std::vector<Flag> abortFlags;
    std::vector<Flag> idleFlags;
    std::vector<Flag> startedFlags;
    std::deque<PoolTask> taskQueue;
    std::mutex taskQueueMutex;
    ThreadRole role;
    // The workers leave once the queue is empty (finishing) or at once,
    // before the next task (stopping).
    std::atomic<bool> finishing{false};
    std::atomic<bool> stopping{false};
    std::mutex endMutex;  // one end at a time
    int32_t idleWorkerCount = 0;
    std::mutex idleCountMutex;
    std::mutex queueMutex;
    std::condition_variable wakeUp;
    int32_t minWorkers = 0;
    int32_t maxWorkers = 0;
    int32_t startedWorkerCount = 0;
};

class BackgroundTaskPool {
public:
    using Task = std::function<void()>;
    using Completion = std::function<void(void*)>;
    static constexpr int kindCount = 3;

    // The one pool, created with its three workers on first use.
    static BackgroundTaskPool* getInstance();
    // Main thread, at the program's end: the tasks under way finish, the
    // queued ones are dropped with their completions, and the workers are
    // joined (of a pool that was made; none is made here). Tasks given later
    // are logged and dropped.
    static void end();

    // Runs the task on the worker of that kind (0 to 2), then posts the
    // completion with its parameter to the main thread. An empty task, a missing
    // callback, an unknown kind or a task given after the end is logged and
    // dropped.
    void enqueue(int kind, Completion callback, void* parameter, Task task);

    BackgroundTaskPool();
    ~BackgroundTaskPool();

private:
    struct BackgroundCompletion {
        Completion callback;
        void* parameter;
    };
    struct BackgroundWorker {
        Thread thread;
        std::queue<Task> tasks;
        std::queue<BackgroundCompletion> completions;
        std::mutex mutex;
        std::condition_variable condition;
        bool stopRequested = false;
        void run();
        void stop();
    };
    std::array<BackgroundWorker, kindCount> workers;
};

} // namespace kestrel
