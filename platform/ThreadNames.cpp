/*
 * Sets the calling thread's name through pthreads, and reads the names and states of the others
 * back from /proc/self/task, leaving out each one that threadIsEnding reports.
 */
#include "platform/ThreadNames.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrel::platform {
namespace {

// Longest name the system keeps for a thread.
constexpr size_t maxNameLength = 15;

} // namespace

void nameCurrentThread(const char* name) {
    char kept[maxNameLength + 1] = {};
    // strncpy writes no terminator when it copies the full 15 characters; the zeroed sixteenth
    // byte supplies it. pthread_setname_np refuses a longer name instead of cutting it.
    std::strncpy(kept, name, maxNameLength);
    pthread_setname_np(pthread_self(), kept);
}

bool threadIsEnding(long systemId) {
    // The kernel's PF_EXITING, in the flags: the sixth field after the name,
    // which is in parentheses and may itself hold spaces and parentheses.
    constexpr unsigned long exitingFlag = 0x4;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/stat", systemId);
    FILE* stat = std::fopen(path, "re");
    if (stat == nullptr) return true;  // already gone
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, stat) != nullptr;
    std::fclose(stat);
    // The last parenthesis ends the name even when the name holds one: in "7 (a) b) S 1" the scan
    // starts at " S 1".
    const char* afterName = read ? std::strrchr(line, ')') : nullptr;
    unsigned long flags = 0;
    // A line that cannot be read or parsed counts as not ending, so the thread stays in the list.
    if (afterName == nullptr || std::sscanf(afterName + 1, " %*c %*d %*d %*d %*d %*d %lu", &flags) != 1) return false;
    return (flags & exitingFlag) != 0;
}

std::vector<std::string> otherThreadsOfProcess() {
    std::vector<std::string> threads;
    const long self = syscall(SYS_gettid);
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return threads;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.' || std::atol(entry->d_name) == self || threadIsEnding(std::atol(entry->d_name)))
            continue;
        // Stays "?" when the thread is gone before its comm file can be opened.
        char name[64] = "?";
        const std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
        if (FILE* comm = std::fopen(path.c_str(), "re")) {
            if (std::fgets(name, sizeof(name), comm)) name[std::strcspn(name, "\n")] = '\0';
            std::fclose(comm);
        }
        threads.push_back(std::string(entry->d_name) + " " + name);
    }
    closedir(tasks);
    return threads;
}

} // namespace kestrel::platform
