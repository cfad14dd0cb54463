#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/FrameLoop.h"
#include "app/FramePacing.h"

using namespace kestrel;

namespace {

constexpr int64_t tenMegahertz = 10000000;
constexpr int64_t ticksPerMillisecond = tenMegahertz / 1000;

class FakeCounter : public platform::PerformanceCounter {
public:
    int64_t ticks() override { return now; }
    int64_t frequency() override { return tenMegahertz; }
    int64_t now = 1000000;
};

// A loop host whose sleeps advance the fake clock and which records what the
// loop did, pass by pass: `log` the launches, sleeps, waits and frames, `order`
// also the polls and spins (a run of spins as one entry). `onEvents` lets a
// case act while events are polled.
class RecordingHost : public FrameLoopHost {
public:
    explicit RecordingHost(FakeCounter& clock) : counter(clock) {}

    bool shouldClose() override {
        return closed || passes >= passLimit || static_cast<int>(frameStarts.size()) >= frameLimit;
    }
    bool isStarted() override { return started; }
    bool launch() override {
        log.push_back("launch");
        started = launchSucceeds;
        return launchSucceeds;
    }
    void processEvents() override {
        ++passes;
        order.push_back("poll");
        if (onEvents) onEvents(*this);
    }
    void runFrame(float seconds) override {
        log.push_back("frame");
        order.push_back("frame");
        frameStarts.push_back(counter.now);
        frameSeconds.push_back(seconds);
        if (onFrame) onFrame(*this);
    }
    int32_t framesPerSecond() override { return rate; }
    void sleepMilliseconds(int64_t milliseconds) override {
        log.push_back("sleep " + std::to_string(milliseconds));
        order.push_back("sleep");
        counter.now += milliseconds * ticksPerMillisecond;
    }
    // A sleep is logged; a turn of the spin is counted and takes a microsecond.
    void waitMicroseconds(int64_t microseconds) override {
        if (microseconds > 0) {
            log.push_back("wait " + std::to_string(microseconds));
            order.push_back("wait");
            counter.now += microseconds * (ticksPerMillisecond / 1000);
        } else {
            ++spins;
            if (order.empty() || order.back() != "spin") order.push_back("spin");
            counter.now += ticksPerMillisecond / 1000;
        }
    }

    FakeCounter& counter;
    bool started = false, closed = false, launchSucceeds = true;
    int passes = 0, passLimit = 1000, frameLimit = 1000, spins = 0;
    int32_t rate = 60;
    std::vector<std::string> log, order;
    std::vector<float> frameSeconds;
    std::vector<int64_t> frameStarts;
    std::function<void(RecordingHost&)> onEvents, onFrame;
};

} // namespace

TEST(FramePacing, IntervalFromRate) {
    struct Case { int32_t rate; int64_t frequency; int64_t interval; };
    const Case cases[] = {
        {60, tenMegahertz, 166666}, {30, tenMegahertz, 333333}, {60, 1000000000, 16666666},
        {1, tenMegahertz, tenMegahertz}, {0, tenMegahertz, 0}, {-5, tenMegahertz, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(frameIntervalTicks(c.rate, c.frequency), c.interval) << c.rate;
}

TEST(FramePacing, SleepBeforeFrame) {
    struct Case { int64_t elapsedTicks; int64_t sleep; };
    const int64_t interval = 166666;
    const Case cases[] = {
        {5 * ticksPerMillisecond, 10},            // 11.67 ms left: 11 - 1
        {interval - 29000, 0},                    // 2.9 ms left: 2 - 1 is not above 1
        {interval - 30000, 2},                    // 3 ms left: 3 - 1
        {0, 15},                                  // 16.67 ms left
        {interval, 0}, {interval + 1, 0},         // due: no sleep
    };
    for (const Case& c : cases)
        EXPECT_EQ(sleepMillisecondsBeforeFrame(interval, c.elapsedTicks, tenMegahertz), c.sleep) << c.elapsedTicks;
}

// The first frame runs at once after its launch, however soon: its time is
// the real time since the loop began. A restart's first frame does the same.
TEST(FrameLoop, LaunchRunsItsFirstFrameAtOnce) {
    FakeCounter clock;
    RecordingHost host(clock);
    host.frameLimit = 2;
    const int64_t start = clock.now;
    // 5 ms in the first poll; the restart pause (16 ms) is shorter than a frame.
    host.onEvents = [](RecordingHost& h) {
        if (h.passes == 1) h.counter.now += 5 * ticksPerMillisecond;
        if (h.passes == 2) h.started = false;
    };
    runFrameLoop(host, clock);
    EXPECT_EQ(host.log, (std::vector<std::string>{"launch", "frame", "sleep 16", "launch", "frame"}));
    EXPECT_EQ(host.spins, 0);
    ASSERT_EQ(host.frameStarts.size(), 2u);
    EXPECT_EQ(host.frameStarts[0], start + 5 * ticksPerMillisecond);
    EXPECT_EQ(host.frameStarts[1], host.frameStarts[0] + 16 * ticksPerMillisecond);
    EXPECT_FLOAT_EQ(host.frameSeconds[0], 0.005f);
    EXPECT_FLOAT_EQ(host.frameSeconds[1], 0.016f);
}

TEST(FrameLoop, FiveMillisecondsAfterFrameSleepsTenThenWaitsForTheFrameStart) {
    FakeCounter clock;
    RecordingHost host(clock);
    host.frameLimit = 3;
    const int64_t interval = 166666;
    // The second pass comes 5 ms after the launch's frame; its sleep of 10 ms
    // leaves 1.67 ms: a sleep to 0.3 ms before the frame is due, then spins to it.
    host.onEvents = [](RecordingHost& h) { if (h.passes == 2) h.counter.now += 5 * ticksPerMillisecond; };
    runFrameLoop(host, clock);
    // (166666 - 150000 - 3000) ticks = 1366.6 us; the spin covers the rest.
    EXPECT_EQ(host.log, (std::vector<std::string>{"launch", "frame", "sleep 10", "wait 1366", "frame", "sleep 15",
                                                  "wait 1366", "frame"}));
    // The events of each sleep are polled before the precise wait; the frame
    // follows the wait with no poll in between.
    EXPECT_EQ(host.order, (std::vector<std::string>{"poll", "frame", "poll", "sleep", "poll", "wait", "spin", "frame",
                                                    "poll", "sleep", "poll", "wait", "spin", "frame"}));
    ASSERT_EQ(host.frameStarts.size(), 3u);
    // Each frame starts when it is due, late by less than one turn of the spin.
    for (size_t frame = 1; frame < 3; ++frame) {
        EXPECT_GE(host.frameStarts[frame], host.frameStarts[frame - 1] + interval) << frame;
        EXPECT_LT(host.frameStarts[frame], host.frameStarts[frame - 1] + interval + ticksPerMillisecond / 1000)
            << frame;
    }
    EXPECT_GE(host.spins, 2 * 290);
    // The frame's time is measured at its start, after the wait.
    ASSERT_EQ(host.frameSeconds.size(), 3u);
    for (size_t frame = 1; frame < 3; ++frame)
        EXPECT_NEAR(host.frameSeconds[frame],
                    static_cast<float>(host.frameStarts[frame] - host.frameStarts[frame - 1]) / tenMegahertz, 1e-7)
            << frame;
}

TEST(FrameLoop, APassCloseToTheFrameOnlySpins) {
    FakeCounter clock;
    RecordingHost host(clock);
    host.frameLimit = 2;
    const int64_t start = clock.now;
    // 0.2 ms left after the launch's frame: inside the spin window, no sleep at all.
    host.onEvents = [](RecordingHost& h) { if (h.passes == 2) h.counter.now += 166666 - 2000; };
    runFrameLoop(host, clock);
    EXPECT_EQ(host.log, (std::vector<std::string>{"launch", "frame", "frame"}));
    // Events were polled just before; no sleep, so no second poll.
    EXPECT_EQ(host.order, (std::vector<std::string>{"poll", "frame", "poll", "spin", "frame"}));
    EXPECT_EQ(host.spins, 200);
    ASSERT_EQ(host.frameStarts.size(), 2u);
    EXPECT_EQ(host.frameStarts[1], start + 166666);
}

TEST(FrameLoop, SleepOnlyPollsAgainWithoutAPreciseWait) {
    FakeCounter clock;
    RecordingHost host(clock);
    host.passLimit = 5;
    // The loop as it was: after the sleep the later passes poll again.
    host.onEvents = [](RecordingHost& h) { if (h.passes == 2) h.counter.now += 5 * ticksPerMillisecond; };
    runFrameLoop(host, clock, FrameStartWait::SleepOnly);
    EXPECT_EQ(host.log, (std::vector<std::string>{"launch", "frame", "sleep 10"}));
    EXPECT_EQ(host.order, (std::vector<std::string>{"poll", "frame", "poll", "sleep", "poll", "poll", "poll"}));
    EXPECT_EQ(host.spins, 0);
}

TEST(FrameLoop, FrameRunsWhenIntervalHasPassedAndDtIsRealTime) {
    FakeCounter clock;
    RecordingHost host(clock);
    host.passLimit = 3;
    host.onEvents = [](RecordingHost& h) { h.counter.now += 20 * ticksPerMillisecond; };
    runFrameLoop(host, clock);
    ASSERT_EQ(host.frameSeconds.size(), 3u);
    for (float seconds : host.frameSeconds) EXPECT_FLOAT_EQ(seconds, 0.02f);
    EXPECT_EQ(host.log, (std::vector<std::string>{"launch", "frame", "frame", "frame"}));
}

TEST(FrameLoop, RestartPassSleepsSixteenThenLaunchesAgain) {
    FakeCounter clock;
    RecordingHost host(clock);
    host.passLimit = 3;
    host.onEvents = [](RecordingHost& h) {
        h.counter.now += 20 * ticksPerMillisecond;
        if (h.passes == 2) h.started = false;  // a script asked for a restart
    };
    runFrameLoop(host, clock);
    EXPECT_EQ(host.log, (std::vector<std::string>{"launch", "frame", "sleep 16", "launch", "frame"}));
}

TEST(FrameLoop, RateOfZeroOrLessRunsFramesWithoutSleeping) {
    for (int32_t rate : {0, -1, -60}) {
        FakeCounter clock;
        RecordingHost host(clock);
        host.rate = rate;
        host.passLimit = 5;
        runFrameLoop(host, clock);
        EXPECT_EQ(host.log, (std::vector<std::string>{"launch", "frame", "frame", "frame", "frame", "frame"}))
            << rate;
    }
}

TEST(FrameLoop, NewRateAppliesAtNextPass) {
    FakeCounter clock;
    RecordingHost host(clock);
    host.frameLimit = 2;
    host.onEvents = [](RecordingHost& h) {
        if (h.passes <= 2) h.counter.now += 20 * ticksPerMillisecond;
        if (h.passes == 1) h.rate = 30;  // 33.3 ms from now on
    };
    runFrameLoop(host, clock);
    // Pass 1 still uses 60 (20 ms >= 16.7: frame); pass 2 uses 30 (20 ms left
    // 13.3: sleep 12, then a wait of 1.33 - 0.3 ms, the spin and the frame).
    EXPECT_EQ(host.log, (std::vector<std::string>{"launch", "frame", "sleep 12", "wait 1033", "frame"}));
    ASSERT_EQ(host.frameStarts.size(), 2u);
    EXPECT_GE(host.frameStarts[1] - host.frameStarts[0], 333333);
    EXPECT_LT(host.frameStarts[1] - host.frameStarts[0], 333333 + ticksPerMillisecond / 1000);
}

TEST(FrameLoop, FailedLaunchEndsLoop) {
    FakeCounter clock;
    RecordingHost host(clock);
    host.launchSucceeds = false;
    runFrameLoop(host, clock);
    EXPECT_EQ(host.log, (std::vector<std::string>{"launch"}));
    EXPECT_EQ(host.passes, 0);
}

TEST(FrameLoop, CloseDuringFrameEndsBeforeNextPass) {
    FakeCounter clock;
    RecordingHost host(clock);
    host.onEvents = [](RecordingHost& h) { h.counter.now += 20 * ticksPerMillisecond; };
    host.onFrame = [](RecordingHost& h) { h.closed = true; };
    runFrameLoop(host, clock);
    EXPECT_EQ(host.log, (std::vector<std::string>{"launch", "frame"}));
    EXPECT_EQ(host.passes, 1);
}

TEST(FrameLoop, PollBeforeThePreciseWaitCanCloseOrRestart) {
    // The poll after the sleep acts as the pass's own poll: a close ends the
    // loop and a restart pauses and launches again, neither waits nor runs a frame.
    struct Case { bool restart; std::vector<std::string> log; };
    const Case cases[] = {
        {false, {"launch", "frame", "sleep 10"}},
        {true, {"launch", "frame", "sleep 10", "sleep 16", "launch", "frame"}},
    };
    for (const Case& c : cases) {
        FakeCounter clock;
        RecordingHost host(clock);
        host.frameLimit = 2;
        host.onEvents = [&c](RecordingHost& h) {
            if (h.passes == 2) h.counter.now += 5 * ticksPerMillisecond;
            if (h.passes != 3) return;
            if (c.restart) h.started = false;
            else h.closed = true;
        };
        runFrameLoop(host, clock);
        EXPECT_EQ(host.log, c.log) << c.restart;
        EXPECT_EQ(host.spins, 0) << c.restart;
    }
}
