#include "core/Thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/ThreadNames.h"

namespace kestrel {
namespace {

constexpr size_t roleCount = size_t(ThreadRole::count);
static_assert(sizeof(threadRoles) / sizeof(threadRoles[0]) == roleCount, "every role has its entry");

constexpr bool sameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}
constexpr size_t textLength(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}
constexpr bool tableIsSound() {
    for (size_t i = 0; i < roleCount; ++i) {
        // In the order of the roles, each name kept whole by the system, and unique.
        if (size_t(threadRoles[i].role) != i || textLength(threadRoles[i].name) > 15) return false;
        for (size_t j = 0; j < i; ++j)
            if (sameText(threadRoles[i].name, threadRoles[j].name)) return false;
    }
    return true;
}
static_assert(tableIsSound(), "the roles' names are unique, at most 15 characters, in the order of the roles");

// System ids of joined threads remembered, for the exit report to tell one
// that the system lists a moment longer from a thread of another library.
constexpr size_t joinedKept = 4096;

} // namespace

struct Thread::Record {
    explicit Record(ThreadRole role) : role(role) {}
    const ThreadRole role;
    long systemId = 0;       // under the registry's lock
    bool returned = false;   // likewise
    std::condition_variable started;
};

namespace {

struct Registry {
    std::mutex lock;
    std::vector<std::shared_ptr<Thread::Record>> live;
    std::deque<long> joined;
};

// Never destroyed: threads end after the static destructors of other files
// may have run.
Registry& registry() {
    static auto* made = new Registry();
    return *made;
}

} // namespace

Thread::Thread(ThreadRole role, std::function<void()> body) : record(std::make_shared<Record>(role)) {
    Registry& threads = registry();
    {
        std::lock_guard<std::mutex> guard(threads.lock);
        threads.live.push_back(record);
    }
    try {
        thread = std::thread([entry = record, body = std::move(body)] {
            platform::nameCurrentThread(threadName(entry->role));
            {
                std::lock_guard<std::mutex> guard(registry().lock);
                entry->systemId = long(syscall(SYS_gettid));
            }
            entry->started.notify_all();
            body();
            std::lock_guard<std::mutex> guard(registry().lock);
            entry->returned = true;
        });
    } catch (...) {
        std::lock_guard<std::mutex> guard(threads.lock);
        threads.live.pop_back();
        throw;
    }
    std::unique_lock<std::mutex> guard(threads.lock);
    record->started.wait(guard, [this] { return record->systemId != 0; });
}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        join();
        thread = std::move(other.thread);
        record = std::move(other.record);
    }
    return *this;
}

void Thread::join() {
    if (!thread.joinable()) return;
    thread.join();
    Registry& threads = registry();
    std::lock_guard<std::mutex> guard(threads.lock);
    for (auto entry = threads.live.begin(); entry != threads.live.end(); ++entry) {
        if (*entry != record) continue;
        threads.live.erase(entry);
        break;
    }
    threads.joined.push_back(record->systemId);
    if (threads.joined.size() > joinedKept) threads.joined.pop_front();
    record.reset();
}

std::vector<LiveThread> liveThreads() {
    Registry& threads = registry();
    std::lock_guard<std::mutex> guard(threads.lock);
    std::vector<LiveThread> live;
    for (const auto& entry : threads.live) live.push_back({entry->systemId, threadName(entry->role), entry->returned});
    return live;
}

bool wasJoinedThread(long systemId) {
    Registry& threads = registry();
    std::lock_guard<std::mutex> guard(threads.lock);
    for (long joined : threads.joined)
        if (joined == systemId) return true;
    return false;
}

std::string foreignThreadText(const std::string& name) {
    for (const ThreadRoleEntry& entry : threadRoles)
        if (entry.runsLibcurl && name == entry.name) return "libcurl's name resolver, left behind";
    return "not the program's own";
}

namespace {

void say(const std::string& line) {
    size_t written = 0;
    while (written < line.size()) {
        const ssize_t now = write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (now <= 0) return;
        written += size_t(now);
    }
}

struct ListedThread {
    long systemId;
    std::string name;
};

// The system's list of the process's threads besides the calling one.
std::vector<ListedThread> listedThreads() {
    std::vector<ListedThread> listed;
    for (const std::string& line : platform::otherThreadsOfProcess()) {
        const size_t space = line.find(' ');
        listed.push_back({std::atol(line.c_str()), space == std::string::npos ? "?" : line.substr(space + 1)});
    }
    return listed;
}

bool isLive(const std::vector<LiveThread>& live, long systemId) {
    for (const LiveThread& thread : live)
        if (thread.systemId == systemId) return true;
    return false;
}

void reportThreads() {
    // Threads already ending are not listed, so a thread joined a moment ago
    // (which the system lists for a while after the join) is not reported.
    const std::vector<ListedThread> listed = listedThreads();
    const std::vector<LiveThread> live = liveThreads();
    for (const ListedThread& thread : listed) {
        std::string line = "threads at exit: " + std::to_string(thread.systemId) + " " + thread.name;
        if (isLive(live, thread.systemId)) {
            // The program's own, not joined: what the report is for.
        } else if (wasJoinedThread(thread.systemId)) {
            line += ": joined, still listed by the system";
        } else {
            line += ": " + foreignThreadText(thread.name);
        }
        say(line + "\n");
    }
    // One whose body has returned and that the system no longer lists is
    // still not joined.
    for (const LiveThread& thread : live) {
        bool seen = false;
        for (const ListedThread& each : listed) seen = seen || each.systemId == thread.systemId;
        if (!seen) say("threads at exit: " + std::to_string(thread.systemId) + " " + thread.name + ": not joined\n");
    }
    say("threads at exit: end\n");
}

} // namespace

void reportThreadsAtExitWhenAsked() {
    if (std::getenv("KESTREL_EXIT_THREADS") == nullptr) return;
    std::atexit(reportThreads);
}

} // namespace kestrel
