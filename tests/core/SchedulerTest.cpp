// Timers (intervals, repeats, delays, catch-up, pause, removal from callbacks)
// and the hand-off of posted functions to the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "core/Scheduler.h"

namespace {

using kestrel::Scheduler;
using kestrel::Timer;

struct Fire {
    int frame;
    float seconds;
    // Exact float comparison works here because the expected seconds are sums of powers of two,
    // which float holds without rounding.
    bool operator==(const Fire& other) const { return frame == other.frame && seconds == other.seconds; }
};

// Lets a failed comparison print readable fires; the test library finds it because it shares the
// namespace of Fire.
std::ostream& operator<<(std::ostream& out, const Fire& fire) {
    return out << "{frame " << fire.frame << ", " << fire.seconds << "s}";
}

// One row describes a timer, the frames fed to it and the fires that must result, so a new timing
// rule can be checked by adding a row.
struct TimerCase {
    const char* name;
    float interval;
    // Counts the fires after the first one: 2 means three fires, 0 means one.
    uint32_t repeat;
    // Seconds before the first fire, which then receives the delay and not the interval; 0 means
    // no delay.
    float delay;
    std::vector<float> frames;  // seconds of each advance, starting with frame 1
    std::vector<Fire> expected;
    bool scheduledAtEnd;
};

// In each row the first frame only starts the timer and its seconds do not count. In the catch-up
// row, 0.875 holds three steps of 0.25 and leaves 0.125, which the next 0.125 fills up to a fourth
// fire. In the delay row, 0.5 + 0.5 serves the delay of 1.0 with nothing left over, hence the fire
// with 0 seconds in the same frame. In the last row, 0.5 has room for four steps of 0.125, but the
// repeat count ends it after two.
const TimerCase timerCases[] = {
    {"interval 0.5, repeat 2: first frame only starts it, then every other frame, three fires",
     0.5f, 2, 0.0f, {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f},
     {{3, 0.5f}, {5, 0.5f}, {7, 0.5f}}, false},
    {"a long frame catches up with several fires of one step each",
     0.25f, Timer::repeatForever, 0.0f, {0.1f, 0.875f, 0.125f},
     {{2, 0.25f}, {2, 0.25f}, {2, 0.25f}, {3, 0.25f}}, true},
    {"delay then interval 0: the delay fire, a zero fire in the same frame, then every frame",
     0.0f, Timer::repeatForever, 1.0f, {0.5f, 0.5f, 0.5f, 0.125f, 0.25f},
     {{3, 1.0f}, {3, 0.0f}, {4, 0.125f}, {5, 0.25f}}, true},
    {"repeat 0 with a delay fires once, when the delay is served",
     2.0f, 0, 0.5f, {0.5f, 0.25f, 0.25f, 3.0f},
     {{3, 0.5f}}, false},
    {"interval 0 fires once per frame with that frame's seconds",
     0.0f, Timer::repeatForever, 0.0f, {0.5f, 0.25f, 0.125f},
     {{2, 0.25f}, {3, 0.125f}}, true},
    {"repeat 1: two fires",
     0.125f, 1, 0.0f, {0.0f, 0.5f},
     {{2, 0.125f}, {2, 0.125f}}, false},
};

class TimerSchedule : public ::testing::TestWithParam<TimerCase> {};

TEST_P(TimerSchedule, FiresAsDue) {
    const TimerCase& c = GetParam();
    Scheduler scheduler;
    int target = 0;
    int frame = 0;
    std::vector<Fire> fires;
    // The callback reads frame by reference, so it records the frame being advanced at the time of
    // the fire. The target serves only as an address that identifies the owner; its value is not
    // used.
    scheduler.addTimer([&](float seconds) { fires.push_back({frame, seconds}); }, &target, c.interval,
                       c.repeat, c.delay, false, "timer");
    for (float seconds : c.frames) {
        // Raised before the advance so that frames are numbered from 1, as in the table.
        ++frame;
        scheduler.advance(seconds);
    }
    EXPECT_EQ(fires, c.expected);
    // A timer is looked up by key and target together. A finished timer must be gone, a repeating
    // one must still be there.
    EXPECT_EQ(scheduler.isScheduled("timer", &target), c.scheduledAtEnd);
}

// Cases are named by index, from case0 on, because the row names contain spaces and punctuation
// that are not allowed in test names.
INSTANTIATE_TEST_SUITE_P(Table, TimerSchedule, ::testing::ValuesIn(timerCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Scheduler, SameKeyOnlyReplacesTheInterval) {
    Scheduler scheduler;
    int target = 0;
    int fires = 0;
    scheduler.addTimer([&](float) { ++fires; }, &target, 1.0f, 0, 0.0f, false, "k");
    // Same key and same target, so only the 0.25 is taken over. If the callback were replaced too,
    // fires would jump by 100.
    scheduler.addTimer([&](float) { fires += 100; }, &target, 0.25f, 5, 0.0f, false, "k");
    // A zero-length advance starts the timer without adding any time, so the next one counts in
    // full. Most tests below open this way.
    scheduler.advance(0.0f);
    scheduler.advance(0.25f);
    EXPECT_EQ(fires, 1);  // the first callback, at the new interval
    // With the repeat count of 5 from the second call there would be six fires in all and the
    // timer would still be scheduled after this advance.
    scheduler.advance(0.25f);
    EXPECT_FALSE(scheduler.isScheduled("k", &target));  // its repeat count of 0 stays
}

TEST(Scheduler, TimerRemovingItselfRunsOutItsCallbackAndTheNextTimerStillAdvances) {
    Scheduler scheduler;
    int target = 0;
    std::vector<std::string> order;
    scheduler.addRepeatingTimer([&](float) {
        order.push_back("self");
        // The callback goes on using its captures after this line, so the scheduler has to keep
        // the running function alive although its timer is already removed.
        scheduler.removeTimer("self", &target);
        order.push_back("self still running");
    }, &target, 0.0f, false, "self");
    scheduler.addRepeatingTimer([&](float) { order.push_back("next"); }, &target, 0.0f, false, "next");
    scheduler.advance(0.0f);
    scheduler.advance(0.5f);
    EXPECT_EQ(order, (std::vector<std::string>{"self", "self still running", "next"}));
    EXPECT_FALSE(scheduler.isScheduled("self", &target));
    EXPECT_TRUE(scheduler.isScheduled("next", &target));
}

// A callback that takes its own timer off and frees what the timer calls into
// (as the audio back end does when its last sound ends) is not called again
// in the rest of a frame long enough for several fires, whether its target
// keeps other timers or not.
TEST(Scheduler, ATimerItsCallbackRemovedFiresNoMoreInThatFrame) {
    // The two runs differ in what the removal leaves behind: a target that still has a timer, or a
    // target with none.
    for (const bool withSibling : {true, false}) {
        SCOPED_TRACE(withSibling ? "the target keeps another timer" : "the only timer of its target");
        Scheduler scheduler;
        int target = 0;
        int fires = 0;
        int siblingFires = 0;
        // Lives on the heap so that a second fire would write to freed memory and delete it twice,
        // not just raise a counter.
        auto* calledInto = new int(0);
        // The pointer is captured by value while the counters are captured by reference, so the
        // callback holds its own copy of the address.
        scheduler.addRepeatingTimer([&scheduler, &target, &fires, calledInto](float) {
            ++fires;
            ++*calledInto;
            scheduler.removeTimer("self", &target);
            delete calledInto;
        }, &target, 0.1f, false, "self");
        if (withSibling)
            scheduler.addRepeatingTimer([&](float) { ++siblingFires; }, &target, 0.25f, false, "sibling");
        scheduler.advance(0.0f);
        scheduler.advance(0.5f);
        EXPECT_EQ(fires, 1);
        EXPECT_FALSE(scheduler.isScheduled("self", &target));
        // The sibling must not suffer from the removal: 0.5 seconds hold two of its 0.25 steps.
        EXPECT_EQ(siblingFires, withSibling ? 2 : 0);
    }
}

// The last firing of a timer has taken it off before its callback runs, so a
// callback that schedules the same key again (a request sent again from its
// own time-out) gets a timer of its own.
TEST(Scheduler, AOneShotTimerScheduledAgainByItsCallbackRunsAgain) {
    Scheduler scheduler;
    int target = 0;
    std::vector<std::string> fires;
    // Both callbacks capture the test's locals by reference, so the inner one stays valid after
    // the outer timer and its function are gone.
    scheduler.addTimer([&](float) {
        fires.push_back("first");
        scheduler.addTimer([&](float) { fires.push_back("second"); }, &target, 0.5f, 0, 0.0f, false, "once");
    }, &target, 0.25f, 0, 0.0f, false, "once");
    scheduler.advance(0.0f);
    scheduler.advance(0.25f);
    EXPECT_EQ(fires, std::vector<std::string>{"first"});
    // This is the new timer under the old key. Clearing the finished timer after its callback had
    // returned would have removed it as well.
    EXPECT_TRUE(scheduler.isScheduled("once", &target));
    scheduler.advance(0.25f);
    // The second timer is due by now at the latest: even if the previous advance only started it,
    // these 0.5 seconds fill its interval.
    scheduler.advance(0.5f);
    EXPECT_EQ(fires, (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(scheduler.isScheduled("once", &target));
}

TEST(Scheduler, RemovingTheFollowingTimerDoesNotSkipTheOneAfterIt) {
    Scheduler scheduler;
    int target = 0;
    std::vector<std::string> order;
    // Key and extra are captured by value because they are parameters that end with this call,
    // while the timer runs later. An empty extra is allowed and is skipped.
    auto add = [&](const std::string& key, std::function<void()> extra) {
        scheduler.addRepeatingTimer([&order, key, extra](float) {
            order.push_back(key);
            if (extra) extra();
        }, &target, 0.0f, false, key);
    };
    // Removes the timer directly after the running one, the place where a traversal that had
    // already picked its next element would go wrong.
    add("a", [&] { scheduler.removeTimer("b", &target); });
    add("b", nullptr);
    add("c", nullptr);
    scheduler.advance(0.0f);
    scheduler.advance(0.5f);
    // The timer b is removed before its turn in this frame, so it must not fire even once, and c
    // must still get its turn.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "c"}));

}

TEST(Scheduler, RemovingAnEarlierTimerDoesNotSkipTheNextOne) {
    Scheduler scheduler;
    int target = 0;
    std::vector<std::string> order;
    scheduler.addRepeatingTimer([&](float) { order.push_back("a"); }, &target, 0.0f, false, "a");
    scheduler.addRepeatingTimer([&](float) {
        order.push_back("b");
        // Taking out a timer before the current one moves the later ones forward. A position that
        // is not corrected for this would step over c.
        scheduler.removeTimer("a", &target);
    }, &target, 0.0f, false, "b");
    scheduler.addRepeatingTimer([&](float) { order.push_back("c"); }, &target, 0.0f, false, "c");
    scheduler.advance(0.0f);
    scheduler.advance(0.5f);
    // The a is in the list because it had its turn before b removed it.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Scheduler, EntryEmptiedByItsOwnCallbackGoesWhenTheAdvanceLeavesIt) {
    Scheduler scheduler;
    int target = 0;
    int other = 0;
    int fires = 0;
    int otherFires = 0;
    scheduler.addRepeatingTimer([&](float) {
        ++fires;
        // Takes off both timers of the target while the first is still running, so "two" must not
        // fire later in this frame.
        scheduler.removeTimersForTarget(&target);
        // The removal shows in lookups at once, even inside the callback that asked for it.
        EXPECT_FALSE(scheduler.isScheduled("one", &target));
    }, &target, 0.0f, false, "one");
    scheduler.addRepeatingTimer([&](float) { ++fires; }, &target, 0.0f, false, "two");
    scheduler.addRepeatingTimer([&](float) { ++otherFires; }, &other, 0.0f, false, "x");
    scheduler.advance(0.0f);
    scheduler.advance(0.5f);
    EXPECT_EQ(fires, 1);
    // The other target still gets its turn after an entry before it was emptied during the same
    // advance.
    EXPECT_EQ(otherFires, 1);
    // The emptied entry is gone: a new timer starts a fresh entry with its own paused flag.
    scheduler.addRepeatingTimer([&](float) { ++fires; }, &target, 0.0f, true, "three");
    EXPECT_TRUE(scheduler.isTargetSuspended(&target));
}

TEST(Scheduler, PausedTargetDoesNotAdvanceOrAccumulate) {
    Scheduler scheduler;
    int target = 0;
    std::vector<float> fires;
    scheduler.addRepeatingTimer([&](float s) { fires.push_back(s); }, &target, 1.0f, false, "t");
    scheduler.advance(0.0f);
    scheduler.advance(0.75f);
    scheduler.suspendTarget(&target);
    scheduler.advance(5.0f);
    EXPECT_TRUE(fires.empty());
    scheduler.unsuspendTarget(&target);
    scheduler.advance(0.25f);  // 0.75 + 0.25: the paused 5 s never counted
    // The callback receives the full step of 1.0, not the 0.25 seconds of the frame that completed
    // it.
    EXPECT_EQ(fires, std::vector<float>{1.0f});
    // An existing entry keeps its paused flag whatever a later add says.
    scheduler.suspendTarget(&target);
    scheduler.addRepeatingTimer([](float) {}, &target, 1.0f, false, "u");
    EXPECT_TRUE(scheduler.isTargetSuspended(&target));
}

TEST(Scheduler, BadInputIsLoggedAndChangesNothing) {
    std::vector<std::string> lines;
    // Each piece is copied into a string, since a string_view does not own its characters.
    kestrel::setLogSink([&](std::string_view piece) { lines.emplace_back(piece); });
    Scheduler scheduler;
    int target = 0;
    // Four kinds of bad input, one per call: no target, no callback, a negative interval and an
    // empty key. Each is expected to reach the sink exactly once.
    scheduler.addTimer([](float) {}, nullptr, 1.0f, 0, 0.0f, false, "k");
    scheduler.addTimer(nullptr, &target, 1.0f, 0, 0.0f, false, "k");
    scheduler.addTimer([](float) {}, &target, -1.0f, 0, 0.0f, false, "k");
    scheduler.addTimer([](float) {}, &target, 1.0f, 0, 0.0f, false, "");
    // The sink refers to the local vector, so it has to be taken out before the test ends.
    kestrel::setLogSink(nullptr);
    EXPECT_EQ(lines.size(), 4u);
    EXPECT_FALSE(scheduler.isScheduled("k", &target));
    EXPECT_FALSE(scheduler.isTargetSuspended(&target));
    // Removing an unknown key or using a null target must simply return, and so must advancing
    // with nothing scheduled.
    scheduler.removeTimer("absent", &target);
    scheduler.removeTimer("k", nullptr);
    scheduler.removeTimersForTarget(nullptr);
    scheduler.advance(1.0f);
}

TEST(Scheduler, PostedFunctionsRunNextFrameAfterTimersInPostingOrderPerThread) {
    Scheduler scheduler;
    int target = 0;
    std::vector<std::pair<int, int>> ran;  // (thread, sequence); main thread only
    std::vector<std::string> order;
    scheduler.addRepeatingTimer([&](float) { order.push_back("timer"); }, &target, 0.0f, false, "t");
    // Starts the timer now, so that it fires in the same advance that runs the posted functions.
    scheduler.advance(0.0f);

    constexpr int threads = 4;
    constexpr int perThread = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value because the loop changes t while the worker runs.
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                scheduler.postToEngineThread([&, t, i] {
                    // A run of posted functions adds a single entry, so a timer firing between
                    // them would show up as an extra "timer" and "posted".
                    if (order.empty() || order.back() != "posted") order.push_back("posted");
                    // Needs no lock although several threads post: the function body runs inside
                    // advance, on the thread that calls it.
                    ran.emplace_back(t, i);
                });
            }
        });
    }
    // All workers have to finish first, so that the single advance below sees all 800 functions
    // and no post races with the checks.
    for (auto& worker : workers) worker.join();
    EXPECT_TRUE(ran.empty());  // nothing runs outside advance
    scheduler.advance(0.1f);
    EXPECT_EQ(order, (std::vector<std::string>{"timer", "posted"}));
    ASSERT_EQ(ran.size(), static_cast<size_t>(threads * perThread));
    // Threads may interleave in any way; only the order within one thread is fixed. This holds the
    // sequence number expected next from each thread.
    std::vector<int> next(threads, 0);
    for (auto [thread, sequence] : ran) {
        EXPECT_EQ(sequence, next[thread]) << "thread " << thread;
        // Continues from the number actually seen, so one gap is reported once and not again for
        // each later function.
        next[thread] = sequence + 1;
    }
}

TEST(Scheduler, FunctionPostedWhilePostedFunctionsRunWaitsForTheNextFrame) {
    Scheduler scheduler;
    std::vector<int> ran;
    scheduler.postToEngineThread([&] {
        ran.push_back(1);
        // Posts from inside a function that advance is running. If it ran in the same frame, a
        // function that posts itself again would keep the advance from ending.
        scheduler.postToEngineThread([&] { ran.push_back(2); });
    });
    scheduler.advance(0.0f);
    EXPECT_EQ(ran, std::vector<int>{1});
    scheduler.advance(0.0f);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(Scheduler, ClearedFunctionsNeverRun) {
    Scheduler scheduler;
    std::atomic<int> ran{0};
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i) scheduler.postToEngineThread([&] { ++ran; });
    });
    // Once the thread is joined, all 50 functions are in the queue, so the clear has something to
    // drop and nothing arrives after it.
    poster.join();
    scheduler.clearPostedFunctions();
    scheduler.advance(0.0f);
    // A second frame also catches a function that was merely put off and not dropped.
    scheduler.advance(0.0f);
    EXPECT_EQ(ran.load(), 0);
}

TEST(Scheduler, RemoveAllTimersLeavesNothingScheduled) {
    Scheduler scheduler;
    // Two targets, so the removal has to empty more than one entry.
    int a = 0, b = 0;
    int fires = 0;
    scheduler.addRepeatingTimer([&](float) { ++fires; }, &a, 0.0f, false, "x");
    scheduler.addRepeatingTimer([&](float) { ++fires; }, &b, 0.0f, false, "y");
    scheduler.removeAllTimers();
    scheduler.advance(0.0f);
    // The first advance would only start a surviving timer; this one would make it fire.
    scheduler.advance(1.0f);
    EXPECT_EQ(fires, 0);
    EXPECT_FALSE(scheduler.isScheduled("x", &a));
    EXPECT_FALSE(scheduler.isScheduled("y", &b));
}

} // namespace
