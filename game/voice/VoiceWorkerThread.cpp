/*
 * Gives voice work a pool with a single worker, and waits for it by queueing a marker task that
 * fulfils a promise when its turn comes.
 */
#include "game/voice/VoiceWorkerThread.h"

#include <future>

#include "core/ThreadPool.h"

namespace kestrel::voice {

std::unique_ptr<ThreadPool> makeVoiceWorkerThread(ThreadRole role) {
    return std::make_unique<ThreadPool>(1, 1, role);
}

void waitForQueuedTasks(ThreadPool& thread) {
    auto reached = std::make_shared<std::promise<void>>();
    std::future<void> done = reached->get_future();
    thread.enqueue([reached](int) { reached->set_value(); });
    done.wait();
}

} // namespace kestrel::voice
