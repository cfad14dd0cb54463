#pragma once
// The main loop's passes: launch when not started, poll events, then either
// run a frame when its interval has passed (or it is a launch's first) or
// sleep until it is nearly due, poll the events of the sleep, wait precisely
// for the moment the frame is due and run it straight away.
#include <cstdint>

#include "platform/PerformanceCounter.h"

namespace kestrel {

// What one pass of the loop acts on; the application implements it.
class FrameLoopHost {
public:
    virtual ~FrameLoopHost() = default;
    virtual bool shouldClose() = 0;
    virtual bool isStarted() = 0;
    // The launch branch; false ends the loop. A true result leaves it started.
    virtual bool launch() = 0;
    virtual void processEvents() = 0;
    // One frame; `seconds` is the real time since the previous frame (for the
    // first frame, since the loop began).
    virtual void runFrame(float seconds) = 0;
    virtual int32_t framesPerSecond() = 0;
    virtual void sleepMilliseconds(int64_t milliseconds) = 0;
    // The precise wait before a frame: a short sleep of that many microseconds,
    // or for 0 one turn of a spin (no sleep) before the counter is read again.
    virtual void waitMicroseconds(int64_t microseconds) = 0;
};

// How a pass that is early for its frame waits: whole-millisecond sleeps only
// (the frame then starts on the first pass past the moment), or those sleeps
// followed by an event poll and a precise wait until the moment itself.
enum class FrameStartWait { Precise, SleepOnly };

// Runs passes until the host should close or a launch fails.
void runFrameLoop(FrameLoopHost& host, platform::PerformanceCounter& counter,
                  FrameStartWait wait = FrameStartWait::Precise);

} // namespace kestrel
