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

// The pause of a pass in which the scripts asked for a restart.
constexpr int64_t restartPauseMilliseconds = 16;

} // namespace kestrel
