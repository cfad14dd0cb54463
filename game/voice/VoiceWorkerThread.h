#pragma once
// The threads the voice engines (the voice-message engine and the simulated
// SDK engines) do their work on: one worker each, first in first out, so
// events and completions keep the order in which they were caused; and a way
// to wait until what was queued has run.
#include <memory>

#include "core/Thread.h"

namespace kestrel {
class ThreadPool;
}

namespace kestrel::voice {

// The worker is a thread of that role (core/Thread.h).
std::unique_ptr<ThreadPool> makeVoiceWorkerThread(ThreadRole role);
// Returns once every task queued on `thread` before the call has run. Never
// call it from that thread itself.
void waitForQueuedTasks(ThreadPool& thread);

} // namespace kestrel::voice
