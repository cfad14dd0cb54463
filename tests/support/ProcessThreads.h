// The threads of the test's own process: the program's live threads
// (core/Thread.h), which the thread type lists from before a thread starts
// until it is joined, and the system's list in /proc. Tests that check a
// service leaves no thread behind ask the first; where they also look at the
// system's list they wait, bounded, for a joined thread to leave it (the
// kernel lists a thread a moment after a join of it has returned).
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/Thread.h"
#include "tests/support/BoundedWait.h"

namespace kestrel::test {

// How long a joined thread may stay on the system's list: a guard against a
// hang on a loaded machine, never a speed check.
constexpr double threadListBoundSeconds = 30.0;

// The ids of the process's threads on the system's list.
inline std::set<std::string> threadIds() {
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ids.insert(entry.path().filename());
    return ids;
}

// The threads now running that `before` did not list.
inline std::set<std::string> threadsStartedSince(const std::set<std::string>& before) {
    std::set<std::string> started;
    for (const std::string& id : threadIds())
        if (before.count(id) == 0) started.insert(id);
    return started;
}

// Whether every thread of `started` has left the system's list (a bounded wait).
inline bool threadsEnded(const std::set<std::string>& started) {
    return waitWithoutFrames(
        [&] {
            const std::set<std::string> now = threadIds();
            for (const std::string& id : started)
                if (now.count(id) != 0) return false;
            return true;
        },
        threadListBoundSeconds);
}

// The program's live threads of that name.
inline std::vector<LiveThread> liveThreadsNamed(const std::string& name) {
    std::vector<LiveThread> named;
    for (const LiveThread& thread : liveThreads())
        if (name == thread.name) named.push_back(thread);
    return named;
}

// Their ids as the system's list gives them.
inline std::set<std::string> systemIds(const std::vector<LiveThread>& threads) {
    std::set<std::string> ids;
    for (const LiveThread& thread : threads) ids.insert(std::to_string(thread.systemId));
    return ids;
}

} // namespace kestrel::test
