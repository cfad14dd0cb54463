#pragma once
// Worker threads that run their task lists when woken and report back, for
// the render flow's split passes. Each thread has a byte flag: 0 = work asked
// for, 1 = idle or done; the flags are atomic because both sides read them
// outside the one mutex, which is taken only to wait and to notify.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/Thread.h"

namespace kestrel::renderer {

class ParallelTask {
public:
    using Task = std::function<void(int thread)>;

    ParallelTask() = default;
    virtual ~ParallelTask();
    ParallelTask(const ParallelTask&) = delete;
    ParallelTask& operator=(const ParallelTask&) = delete;

    void start(int threads);
    // Ignored for a thread that does not exist.
    void addTask(int thread, Task task);
    void wakeAll();
    void waitAll();
    void shutdown();
    int threadCount() const { return count; }

private:
    void run(int thread);

    std::vector<std::vector<Task>> tasks;
    std::vector<Thread> threads;
    std::unique_ptr<std::atomic<uint8_t>[]> runFlags;
    std::atomic<uint8_t> stop{0};
    int count = 0;
    std::mutex mutex;
    std::condition_variable condition;
};

} // namespace kestrel::renderer
