/*
 * Defines fsync and fdatasync itself, so calls that bind to these definitions are counted before
 * they go on to the next ones.
 */
#include "DiskSyncCounter.h"

#include <dlfcn.h>

#include <atomic>

namespace {

std::atomic<int> allSyncs{0};
thread_local int syncsHere = 0;

int counted(const char* name, int descriptor) {
    ++allSyncs;
    ++syncsHere;
    // RTLD_NEXT searches after this object; a default lookup could find the wrapper again and
    // recurse without end.
    const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, name));
    return next(descriptor);
}

} // namespace

extern "C" int fdatasync(int descriptor) { return counted("fdatasync", descriptor); }
extern "C" int fsync(int descriptor) { return counted("fsync", descriptor); }

namespace kestrel::test {

int diskSyncsInAll() { return allSyncs; }
int diskSyncsOnThisThread() { return syncsHere; }

} // namespace kestrel::test
