/*
 * Prints timestamped marks to stderr when an environment variable asks for them.
 */
#include "app/StartupPhases.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace kestrel {
namespace {

bool phasesAsked() {
    // Read once, at the first mark, so later changes of the environment have no effect. Unset,
    // empty or starting with 0 means no.
    static const bool asked = [] {
        const char* value = std::getenv("KESTREL_STARTUP_PHASES");
        return value != nullptr && *value != '\0' && *value != '0';
    }();
    return asked;
}

} // namespace

int64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void markStartupPhase(const char* name, int64_t atNanoseconds) {
    if (!phasesAsked()) return;
    std::fprintf(stderr, "startup phase %s %lld\n", name, static_cast<long long>(atNanoseconds));
    std::fflush(stderr);
}

void markStartupPhase(const char* name) {
    // Asked here too, so that the clock is not read for nothing.
    if (phasesAsked()) markStartupPhase(name, monotonicNanoseconds());
}

} // namespace kestrel
