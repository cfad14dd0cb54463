#pragma once
// Marks along the program's start (loaded, main, window, engine, scripts, first
// frame). When KESTREL_STARTUP_PHASES is set, each mark prints one line to
// stderr with the monotonic clock, so a bench that started the process can turn
// the marks into durations; otherwise a mark costs one check of a flag.
#include <cstdint>

namespace kestrel {

// CLOCK_MONOTONIC in nanoseconds: the same clock across processes.
int64_t monotonicNanoseconds();

// Prints "startup phase <name> <nanoseconds>" when asked for, else nothing.
void markStartupPhase(const char* name, int64_t atNanoseconds);
void markStartupPhase(const char* name);

} // namespace kestrel
