#pragma once
// The main loop's pacing arithmetic, in ticks of the performance counter.
#include <cstdint>

namespace kestrel {

// Counter ticks per frame: (1 / framesPerSecond) * frequency, truncated. A rate
// of 0 or less gives 0, so every pass runs a frame.
int64_t frameIntervalTicks(int32_t framesPerSecond, int64_t frequency);

// How long a pass that is `elapsed` ticks past the previous frame sleeps: the
// remaining whole milliseconds minus one, or 0 (no sleep) when that is not
// above one millisecond.
int64_t sleepMillisecondsBeforeFrame(int64_t interval, int64_t elapsed, int64_t frequency);

// The last stretch before a frame is due is spun on the counter, not slept:
// waking from a sleep can be late by more than this on a loaded machine.
constexpr int64_t frameStartSpinMicroseconds = 300;

// The real clock's precise wait, for hosts of the frame loop: sleeps that many
// microseconds, or for 0 spins once (a processor pause, no system call).
void waitBeforeFrame(int64_t microseconds);

// The pause of a pass in which the scripts asked for a restart.
constexpr int64_t restartPauseMilliseconds = 16;

} // namespace kestrel
