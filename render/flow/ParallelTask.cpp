/*
 * Runs fixed task lists on worker threads, one round per wake. start creates the threads, addTask
 * fills their lists, and a wakeAll followed by waitAll runs each list once while the caller does
 * its own work. The lists outlive a round, so a task is added once and runs again at each wake;
 * shutdown drops them with the threads.
 */
#include "render/flow/ParallelTask.h"

#include "core/Thread.h"

namespace kestrel::renderer {

ParallelTask::~ParallelTask() {
    shutdown();
}

void ParallelTask::start(int threadsWanted) {
    shutdown();
    stop = 0;
    count = threadsWanted > 0 ? threadsWanted : 0;
    tasks.assign(size_t(count), {});
    runFlags = std::make_unique<std::atomic<uint8_t>[]>(size_t(count));
    for (int i = 0; i < count; ++i) {
        // Set to idle before the threads exist, so none starts a round unasked.
        runFlags[size_t(i)] = 1;
    }
    for (int i = 0; i < count; ++i) {
        threads.emplace_back(ThreadRole::renderFlow, [this, i] { run(i); });
    }
}

void ParallelTask::addTask(int thread, Task task) {
    if (thread < 0 || size_t(thread) >= tasks.size()) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    tasks[size_t(thread)].push_back(std::move(task));
}

void ParallelTask::run(int thread) {
    std::atomic<uint8_t>& flag = runFlags[size_t(thread)];
    while (stop == 0) {
        if (flag == 0) {
            std::vector<Task>* list = nullptr;
            {
                std::lock_guard<std::mutex> lock(mutex);
                list = &tasks[size_t(thread)];
            }
            // Runs without the mutex, so the list must stay unchanged until the round is over.
            for (Task& task : *list) {
                task(thread);
            }
            flag = 1;
            std::lock_guard<std::mutex> lock(mutex);
            condition.notify_all();
        } else {
            std::unique_lock<std::mutex> lock(mutex);
            condition.wait(lock, [&] { return flag == 0 || stop != 0; });
        }
    }
}

void ParallelTask::wakeAll() {
    for (int i = 0; i < count; ++i) {
        runFlags[size_t(i)] = 0;
    }
    // Taken after the flags change: a worker between its test and its sleep holds this mutex, so
    // it cannot miss the notify.
    std::lock_guard<std::mutex> lock(mutex);
    condition.notify_all();
}

void ParallelTask::waitAll() {
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [&] {
        for (int i = 0; i < count; ++i) {
            if (runFlags[size_t(i)] == 0) return false;
        }
        return true;
    });
}

void ParallelTask::shutdown() {
    stop = 1;
    {
        std::lock_guard<std::mutex> lock(mutex);
        condition.notify_all();
    }
    // A worker in the middle of its list finishes it before it sees stop.
    for (Thread& thread : threads) thread.join();
    threads.clear();
    tasks.clear();
    runFlags.reset();
    count = 0;
}

} // namespace kestrel::renderer
