// The cached players' playhead over a recording that grows on demand: the
// frame each time shows (summed frame steps, an hour of them, and times a
// hair below a frame's start included), the start and end-of-pass events and
// their updates, the passes of a play, and plays that listeners start or end
// from inside a step.
#include "middleware/Playhead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/FrameRule.h"

namespace kestrel::middleware {
namespace {

constexpr float kFrame = Playhead::FrameTime;

// A recording of `length` frames, recorded as far as asked and complete once
// its last frame is; it logs the events with the step they fall in.
struct Recording final : PlayheadRecording {
    explicit Recording(int32_t length) : length(length) {}
    bool tellStart() override {
        log.push_back(std::to_string(step) + " start");
        if (onStart) onStart();
        return present;
    }
    void recordTo(int32_t frameIndex) override {
        recordCalls.push_back(frameIndex);
        while (recorded < length && recorded <= frameIndex) ++recorded;
    }
    bool isRecordComplete() const override { return recorded == length; }
    int32_t recordedFrameCount() const override { return recorded; }
    bool tellPassEnd() override {
        log.push_back(std::to_string(step) + " pass");
        if (onPassEnd) onPassEnd();
        return present;
    }
    int32_t length;
    int32_t recorded = 0;
    int step = 0;
    bool present = true;  // false: the player lost its record or was disposed of
    std::vector<std::string> log;
    std::vector<int32_t> recordCalls;
    std::function<void()> onStart, onPassEnd;
};

// Steps the playhead `count` times by `seconds`, returning the frame shown after each.
std::vector<int32_t> run(Playhead& playhead, Recording& recording, int count, float seconds) {
    std::vector<int32_t> shown;
    for (int i = 0; i < count; ++i) {
        ++recording.step;
        playhead.advance(seconds, recording);
        shown.push_back(playhead.getCurrentFrameIndex());
    }
    return shown;
}

TEST(PlayheadTest, EachTimeShowsTheFrameItReaches) {
    const float justBelow3 = std::nextafter(3 * kFrame, 0.0f);
    const struct {
        const char* name;
        float seconds;
        int32_t frame;
    } rows[] = {
        {"time 0", 0, 0},
        {"a frame's start", 3 * kFrame, 3},
        {"one float below a frame's start", justBelow3, 3},
        {"a ten-thousandth of a frame below", 3 * kFrame - kFrame * 1e-4f, 3},
        {"a hundredth of a frame below", 3 * kFrame - kFrame * 1e-2f, 2},
        {"half way through a frame", 2.5f * kFrame, 2},
        {"one second", 1.0f, 60},
        {"two minutes", 120.0f, 7200},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Playhead::frameAt(row.seconds), row.frame);
    }
    // Steps of one frame time summed in floats land a hair below most of
    // the frames they reach (the seventh is the first): each shows its own.
    float summed = 0;
    for (int32_t k = 1; k <= 600; ++k) {
        summed += kFrame;
        ASSERT_EQ(Playhead::frameAt(summed), k) << "after " << k << " steps, at " << summed << " s";
    }
}

// An hour of steps inside one pass of a long recording: after every step (at
// 10 minutes and at an hour as after the first) the playhead shows the frame
// its time falls in.
TEST(PlayheadTest, AnHourOfStepsStillShowsTheFrameTheTimeFallsIn) {
    constexpr double hour = 3600;
    for (const float step : {kFrame, 1.0f / 144, 0.023f}) {
        SCOPED_TRACE("steps of " + std::to_string(step) + " s");
        Playhead playhead;
        Recording recording(int32_t(hour / kFrame) + 10);
        playhead.start(0);
        const uint64_t anHour = uint64_t(std::ceil(hour / step));
        for (uint64_t steps = 1; steps <= anHour; ++steps) {
            playhead.advance(step, recording);
            ASSERT_EQ(playhead.getCurrentFrameIndex(), kestrel::test::frameAfterSteps(steps, step, kFrame))
                << "after " << steps << " steps, at " << double(steps) * step << " s";
        }
        EXPECT_EQ(recording.log, (std::vector<std::string>{"0 start"})) << "no pass ended";
    }
}

TEST(PlayheadTest, OnePassTellsItsStartAndEndOnceAndStaysOnTheLastFrame) {
    Playhead playhead;
    Recording recording(10);
    EXPECT_TRUE(playhead.isComplete()) << "nothing plays before a start";
    EXPECT_EQ(playhead.getCurrentFrameIndex(), -1);
    playhead.start(1);
    EXPECT_EQ(playhead.getCurrentFrameIndex(), 0);
    EXPECT_EQ(run(playhead, recording, 12, kFrame), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9}));
    EXPECT_EQ(recording.log, (std::vector<std::string>{"1 start", "9 pass"}));
    EXPECT_TRUE(playhead.isComplete());
    EXPECT_EQ(playhead.getPlayCount(), 0) << "the count starts again when the play is done";
    EXPECT_EQ(recording.recordCalls, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}))
        << "frames are recorded as far as shown, and no more once the recording is complete";
}

// A time scale set from script can make a step of any size: one past every
// frame an int counts ends the pass, one that is not finite moves nothing.
TEST(PlayheadTest, StepsFarPastTheRecordingOrNotFiniteKeepAFrameThatExists) {
    EXPECT_EQ(Playhead::frameAt(1e30), INT32_MAX);
    EXPECT_EQ(Playhead::frameAt(-1e30), INT32_MIN);
    const float notFinite[] = {NAN, INFINITY, -INFINITY};
    for (const float step : notFinite) {
        SCOPED_TRACE(step);
        Playhead playhead;
        Recording recording(10);
        playhead.start(1);
        run(playhead, recording, 2, kFrame);
        EXPECT_EQ(run(playhead, recording, 1, step), (std::vector<int32_t>{2}));
        EXPECT_EQ(run(playhead, recording, 1, kFrame), (std::vector<int32_t>{3})) << "the time goes on from where it was";
    }
    Playhead playhead;
    Recording recording(10);
    playhead.start(2);
    EXPECT_EQ(run(playhead, recording, 2, 1e30f), (std::vector<int32_t>{0, 9}));
    EXPECT_EQ(recording.log, (std::vector<std::string>{"1 start", "1 pass", "2 pass"}));
    EXPECT_TRUE(playhead.isComplete());
}

TEST(PlayheadTest, PassesEndAtTheRecordingsLastFrameAndStartOnlyOnce) {
    const struct {
        const char* name;
        int32_t playTimes;
        float step;
        std::vector<int32_t> shown;
        std::vector<std::string> log;
        bool complete;
    } rows[] = {
        {"endless: every pass ends and the next starts at frame 0", 0, kFrame,
         {1, 2, 3, 0, 1, 2, 3, 0, 1}, {"1 start", "4 pass", "8 pass"}, false},
        {"three passes, then the last frame stays", 3, kFrame,
         {1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 4, 4}, {"1 start", "4 pass", "8 pass", "12 pass"}, true},
        {"twice the speed: the frames the time reaches", 0, 2 * kFrame,
         {2, 0, 2, 0}, {"1 start", "2 pass", "4 pass"}, false},
        {"a step past the end ends the pass at once", 1, 10 * kFrame, {4}, {"1 start", "1 pass"}, true},
        {"no time: the start is told at every step", 1, 0, {0, 0}, {"1 start", "2 start"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Playhead playhead;
        Recording recording(5);
        playhead.start(row.playTimes);
        EXPECT_EQ(run(playhead, recording, int(row.shown.size()), row.step), row.shown);
        EXPECT_EQ(recording.log, row.log);
        EXPECT_EQ(playhead.isComplete(), row.complete);
    }
}

TEST(PlayheadTest, TheStepThatEndsAPassStartsTheNextAtTimeZero) {
    Playhead playhead;
    Recording recording(5);
    playhead.start(0);
    run(playhead, recording, 3, kFrame);
    EXPECT_EQ(playhead.getPlayCount(), 0);
    EXPECT_NEAR(playhead.getTime(), 3 * kFrame, 1e-6);
    run(playhead, recording, 1, 2 * kFrame);
    EXPECT_EQ(playhead.getPlayCount(), 1);
    EXPECT_EQ(playhead.getTime(), 0) << "the time past the last frame is not carried over";
    EXPECT_EQ(playhead.getCurrentFrameIndex(), 0);
    EXPECT_EQ(playhead.getPlayTimes(), 0);
}

TEST(PlayheadTest, PlaysStartedOrEndedByListenersGoOnFromTheirOwnStart) {
    Playhead playhead;
    Recording recording(5);

    // A start listener that starts another play: the step goes on with it,
    // without a second start.
    recording.onStart = [&] {
        recording.onStart = nullptr;
        playhead.start(1);
    };
    playhead.start(0);
    EXPECT_EQ(run(playhead, recording, 1, kFrame), (std::vector<int32_t>{1}));
    EXPECT_EQ(recording.log, (std::vector<std::string>{"1 start"}));

    // An end listener that starts a play: it keeps its own first frame.
    recording.onPassEnd = [&] {
        recording.onPassEnd = nullptr;
        playhead.start(0);
    };
    EXPECT_EQ(run(playhead, recording, 4, kFrame), (std::vector<int32_t>{2, 3, 0, 1}));
    EXPECT_EQ(recording.log, (std::vector<std::string>{"1 start", "4 pass", "5 start"}));
    EXPECT_FALSE(playhead.isComplete()) << "the new endless play goes on";

    // A listener that leaves the player without a record: the step ends
    // there and the frame shown does not move.
    recording.onPassEnd = [&] { recording.present = false; };
    EXPECT_EQ(run(playhead, recording, 3, kFrame), (std::vector<int32_t>{2, 3, 3}));
    EXPECT_EQ(recording.log.back(), "8 pass");

    Playhead second;
    Recording gone(5);
    gone.present = false;
    second.start(0);
    EXPECT_EQ(run(second, gone, 2, kFrame), (std::vector<int32_t>{0, 0}));
    EXPECT_TRUE(gone.recordCalls.empty()) << "nothing is recorded for a player without a record";
}

TEST(PlayheadTest, ARecordingStillGrowingEndsNoPass) {
    // The recording's last frame is known only once it is complete: before
    // that, the time runs on past frames not recorded yet.
    Playhead playhead;
    Recording recording(8);
    playhead.start(1);
    run(playhead, recording, 1, 3 * kFrame);
    EXPECT_EQ(recording.recorded, 4);
    EXPECT_EQ(recording.log, (std::vector<std::string>{"1 start"}));
    EXPECT_EQ(run(playhead, recording, 2, 3 * kFrame), (std::vector<int32_t>{6, 7}));
    EXPECT_EQ(recording.log, (std::vector<std::string>{"1 start", "3 pass"}));
    EXPECT_TRUE(playhead.isComplete());
}

} // namespace
} // namespace kestrel::middleware
