// The threads of the test's own process, read from /proc: tests that check a
// service leaves no thread behind, or wait for a worker to end, look here.
#pragma once

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace kestrel::test {

// The ids of the process's threads.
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

// Whether every thread of `started` has ended (a bounded wait: the kernel
// takes a thread off the list a moment after a join of it returns).
inline bool threadsEnded(const std::set<std::string>& started) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        const std::set<std::string> now = threadIds();
        bool left = false;
        for (const std::string& id : started) left = left || now.count(id) != 0;
        if (!left) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace kestrel::test
