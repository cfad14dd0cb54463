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
    std::strncpy(kept, name, maxNameLength);
    pthread_setname_np(pthread_self(), kept);
}

std::vector<std::string> otherThreadsOfProcess() {
    std::vector<std::string> threads;
    const long self = syscall(SYS_gettid);
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return threads;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.' || std::atol(entry->d_name) == self) continue;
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
