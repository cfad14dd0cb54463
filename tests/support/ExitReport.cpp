// Loaded into a program under test with LD_PRELOAD, this library lists on
// standard error, when the program ends, every thread and every open file
// descriptor (a file, socket, pipe ...) that the process did not have when it
// started. Its finaliser runs after the program's own clean-up (its static
// destructors and exit handlers) and before the libraries' own finalisers, so
// what it lists is what the program left open:
//   exit report: thread 4321 (name)
//   exit report: descriptor 7 socket:[98765]
//   exit report: end
// Only the C library is used (the check of a thread that is ending, from
// platform/, reads /proc with it too): nothing here depends on the state of
// others.
#include "platform/ThreadNames.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr int maxDescriptors = 1024;
constexpr int targetLength = 256;

// What each descriptor named at the start; empty when it was closed.
char startTargets[maxDescriptors][targetLength];
pid_t startThread = 0;

bool descriptorTarget(int descriptor, char* target) {
    char link[64];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", descriptor);
    const ssize_t length = readlink(link, target, targetLength - 1);
    if (length < 0) return false;
    target[length] = '\0';
    return true;
}

void say(const char* line) {
    const size_t length = strlen(line);
    size_t written = 0;
    while (written < length) {
        const ssize_t now = write(STDERR_FILENO, line + written, length - written);
        if (now <= 0) return;
        written += size_t(now);
    }
}

// Whether this process is the program under test: a launcher it is run
// through (a shell, unshare) is loaded with this library too, and passes it on.
bool watching = false;

bool isProgramUnderTest() {
    char executable[512];
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof(executable) - 1);
    if (length <= 0) return false;
    executable[length] = '\0';
    const char* name = strrchr(executable, '/');
    return strcmp(name != nullptr ? name + 1 : executable, "kestrel") == 0;
}

__attribute__((constructor)) void noteTheStart() {
    watching = isProgramUnderTest();
    if (!watching) return;
    // The programs this one starts are not watched: their reports would mix
    // with its own.
    unsetenv("LD_PRELOAD");
    startThread = getpid();
    for (int descriptor = 0; descriptor < maxDescriptors; ++descriptor)
        if (!descriptorTarget(descriptor, startTargets[descriptor])) startTargets[descriptor][0] = '\0';
}

__attribute__((destructor)) void reportTheEnd() {
    if (!watching) return;
    char line[640];
    if (DIR* threads = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(threads)) {
            // A thread already ending is not left running, though the system
            // may list it for a while after its join.
            if (entry->d_name[0] == '.' || atoi(entry->d_name) == startThread ||
                kestrel::platform::threadIsEnding(atol(entry->d_name)))
                continue;
            char path[320], name[64] = "?";
            snprintf(path, sizeof(path), "/proc/self/task/%s/comm", entry->d_name);
            if (FILE* comm = fopen(path, "re")) {
                if (fgets(name, sizeof(name), comm)) name[strcspn(name, "\n")] = '\0';
                fclose(comm);
            }
            snprintf(line, sizeof(line), "exit report: thread %s (%s)\n", entry->d_name, name);
            say(line);
        }
        closedir(threads);
    }
    if (DIR* descriptors = opendir("/proc/self/fd")) {
        const int listing = dirfd(descriptors);
        while (const dirent* entry = readdir(descriptors)) {
            if (entry->d_name[0] == '.') continue;
            const int descriptor = atoi(entry->d_name);
            char target[targetLength];
            if (descriptor == listing || !descriptorTarget(descriptor, target)) continue;
            if (descriptor < maxDescriptors && strcmp(startTargets[descriptor], target) == 0) continue;
            snprintf(line, sizeof(line), "exit report: descriptor %d %s\n", descriptor, target);
            say(line);
        }
        closedir(descriptors);
    }
    say("exit report: end\n");
}

} // namespace
