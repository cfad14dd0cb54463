/*
 * Runs queued tasks on a fixed set of audio threads that share one queue, one mutex and one stop
 * flag.
 */
#include "audio/AudioEngine.h"
#include "core/Thread.h"

namespace kestrel {

AudioEngine::AudioEngineThreadPool::AudioEngineThreadPool(int threadCount) {
    for (int i = 0; i < threadCount; ++i) workers.emplace_back(ThreadRole::audio, [this] { workerLoop(); });
}

AudioEngine::AudioEngineThreadPool::~AudioEngineThreadPool() {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        stopping = true;
    }
    queueCondition.notify_all();
    for (Thread& worker : workers) worker.join();
}

void AudioEngine::AudioEngineThreadPool::enqueue(const std::function<void()>& task) {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        tasks.push(task);
    }
    queueCondition.notify_one();
}

void AudioEngine::AudioEngineThreadPool::workerLoop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(queueMutex);
            // Checked before the queue, so stopping wins over waiting tasks; a woken worker comes
            // back here through continue, which also covers spurious wakeups.
            if (stopping) return;
            if (tasks.empty()) {
                queueCondition.wait(lock);
                continue;
            }
            task = std::move(tasks.front());
            tasks.pop();
        }
        // Runs outside the lock, so other workers can take tasks and a task may itself enqueue
        // more.
        task();
    }
}

} // namespace kestrel
