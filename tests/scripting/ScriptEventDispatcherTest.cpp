// Ticks, input, resize and lifecycle events reaching script, and the custom listeners.
#include <gtest/gtest.h>


#include "EngineFixture.h"
#include "platform/PerformanceCounter.h"
#include "scripting/manual/JsbObject.h"
#include "scripting/manual/ScriptEventDispatcher.h"

namespace kestrel::test {
namespace {

// Gives each test a script-side recorder: record(name) returns a handler that appends the name and
// the event's JSON to "events", and lastEvent and eventCount read that list back. A test installs
// such handlers on "jsb" and then calls the dispatcher directly.
class ScriptEventDispatcherTest : public EngineTest {
protected:
    // Also called by hand after a cleanup to restart within a test, so everything here must work a
    // second time; the script it evaluates starts with an empty event list again.
    void SetUp() override {
        EngineTest::SetUp();
        ScriptEventDispatcher::init();
        se::ScopedHandleScope scope;
        // Stands in for the global-functions registration, which owns "jsb".
        eval("var jsb = {}; var events = [];"
             "function record(name) { return function (e) {"
             "  events.push(name + ' ' + (e === undefined ? '' : JSON.stringify(e))); }; }");
        se::Value jsb;
        global()->getProperty("jsb", &jsb);
        jsbObject = jsb.toObject();
        // This reference keeps the object usable after the handle scope closes. The hook below
        // gives it back while the isolate still exists and clears the pointer, so nothing uses it
        // after cleanup. As hooks run once, every set-up adds its own.
        jsbObject->incRef();
        engine->addBeforeCleanupHook([] {
            jsbObject->decRef();
            jsbObject = nullptr;
        });
    }
    // Yields an empty text when nothing was recorded. A handler called without an argument records
    // its name and a trailing space, as in "pause ".
    std::string lastEvent() { return eval("events.length ? String(events[events.length - 1]) : ''").toString(); }
    int eventCount() { return eval("events.length").toInt32(); }
};

// JSON.stringify lists properties in the order they were created, so the expected texts fix the
// names, values and order of the fields. One native event is changed step by step, so the shift
// flag set at the start stays on in every text.
TEST_F(ScriptEventDispatcherTest, KeyboardEventsCarryTheExactFields) {
    eval("jsb.onKeyDown = record('down'); jsb.onKeyUp = record('up');");
    KeyboardEvent event;
    event.key = 65;
    event.shiftKeyActive = true;
    ScriptEventDispatcher::dispatchKeyboard(event);
    EXPECT_EQ(lastEvent(),
              "down {\"altKey\":false,\"ctrlKey\":false,\"metaKey\":false,\"shiftKey\":true,\"repeat\":false,"
              "\"keyCode\":65}");
    // A repeat goes to the same handler as a press and differs only in its "repeat" field.
    event.action = KeyboardEvent::Action::REPEAT;
    event.ctrlKeyActive = true;
    ScriptEventDispatcher::dispatchKeyboard(event);
    EXPECT_EQ(lastEvent(),
              "down {\"altKey\":false,\"ctrlKey\":true,\"metaKey\":false,\"shiftKey\":true,\"repeat\":true,"
              "\"keyCode\":65}");
    // The release goes to onKeyUp, and "repeat" returns to false, which shows that the field is
    // written for each event and not left from the one before.
    event.action = KeyboardEvent::Action::RELEASE;
    event.key = 13;
    ScriptEventDispatcher::dispatchKeyboard(event);
    EXPECT_EQ(lastEvent(),
              "up {\"altKey\":false,\"ctrlKey\":true,\"metaKey\":false,\"shiftKey\":true,\"repeat\":false,"
              "\"keyCode\":13}");
    EXPECT_TRUE(eval("var first; jsb.onKeyDown = function (e) { if (first) events.push(first === e); first = e; };"
                     "true")
                    .toBoolean());
    // Set back from RELEASE so that the events reach onKeyDown. The first dispatch only stores the
    // object, as "first" is still undefined; the second compares and records true. A handler that
    // wants to keep an event must therefore copy its fields.
    event.action = KeyboardEvent::Action::PRESS;
    ScriptEventDispatcher::dispatchKeyboard(event);
    ScriptEventDispatcher::dispatchKeyboard(event);
    EXPECT_EQ(lastEvent(), "true");  // the same event object is reused
}

// The cases depend on their order, because the four mouse handlers receive fields left by earlier
// events. The move does not write "button", so the 2 from the press remains. The wheel event's
// native x and y (0 and -3) become the wheel deltas, while "x" and "y" stay at 11 and 21. The
// release writes button 0 and a position but still shows the old deltas.
TEST_F(ScriptEventDispatcherTest, MouseEventsWriteTheirFieldsAndKeepEarlierOnes) {
    eval("jsb.onMouseDown = record('down'); jsb.onMouseUp = record('up');"
         "jsb.onMouseMove = record('move'); jsb.onMouseWheel = record('wheel');");
    struct Case {
        MouseEvent event;
        const char* expected;
    };
    const Case cases[] = {
        {{10.5f, 20.0f, 2, MouseEvent::Type::DOWN}, "down {\"button\":2,\"x\":10.5,\"y\":20}"},
        {{11.0f, 21.0f, 0, MouseEvent::Type::MOVE}, "move {\"button\":2,\"x\":11,\"y\":21}"},
        {{0.0f, -3.0f, 0, MouseEvent::Type::WHEEL},
         "wheel {\"button\":2,\"x\":11,\"y\":21,\"wheelDeltaX\":0,\"wheelDeltaY\":-3}"},
        {{1.0f, 2.0f, 0, MouseEvent::Type::UP},
         "up {\"button\":0,\"x\":1,\"y\":2,\"wheelDeltaX\":0,\"wheelDeltaY\":-3}"},
    };
    for (const Case& c : cases) {
        ScriptEventDispatcher::dispatchMouse(c.event);
        EXPECT_EQ(lastEvent(), c.expected);
    }
}

TEST_F(ScriptEventDispatcherTest, MissingHandlersDropEvents) {
    ScriptEventDispatcher::dispatchKeyboard({});
    ScriptEventDispatcher::dispatchMouse({});
    ScriptEventDispatcher::dispatchResize(1, 2);
    // A property that exists but is not a function must be passed over just like a missing one.
    eval("jsb.onResize = 5;");
    ScriptEventDispatcher::dispatchResize(1, 2);
    EXPECT_EQ(eventCount(), 0);
}

TEST_F(ScriptEventDispatcherTest, ResizeAndLifecycleFunctions) {
    eval("jsb.onResize = record('resize'); jsb.onPause = record('pause'); jsb.onResume = record('resume');");
    ScriptEventDispatcher::dispatchResize(1920, 1080);
    EXPECT_EQ(lastEvent(), "resize {\"width\":1920,\"height\":1080}");
    std::vector<std::string> native;
    // The listeners capture a local vector by reference, so the ids are kept in order to remove
    // them before the test returns.
    const uint32_t pauseId = ScriptEventDispatcher::addCustomListener(
        ScriptEventDispatcher::EVENT_ON_PAUSE, [&](const CustomEvent& e) { native.push_back(e.name); });
    const uint32_t resumeId = ScriptEventDispatcher::addCustomListener(
        ScriptEventDispatcher::EVENT_ON_RESUME, [&](const CustomEvent& e) { native.push_back(e.name); });
    ScriptEventDispatcher::dispatchPause();
    EXPECT_EQ(lastEvent(), "pause ");
    ScriptEventDispatcher::dispatchResume();
    EXPECT_EQ(lastEvent(), "resume ");
    EXPECT_EQ(native, (std::vector<std::string>{"event_on_pause", "event_on_resume"}));

    engine->cleanup();
    // Native listeners do not belong to the script world: with the engine cleaned up, the pause
    // still reaches the native one and makes the third entry, after the earlier pause and resume.
    ScriptEventDispatcher::dispatchPause();
    EXPECT_EQ(native.back(), "event_on_pause");
    EXPECT_EQ(native.size(), 3u);
    ScriptEventDispatcher::removeCustomListener(ScriptEventDispatcher::EVENT_ON_PAUSE, pauseId);
    ScriptEventDispatcher::removeCustomListener(ScriptEventDispatcher::EVENT_ON_RESUME, resumeId);
}

// A clock that moves only when a test changes "now". At a frequency of 1000000000 one tick is one
// nanosecond.
class FakeCounter final : public platform::PerformanceCounter {
public:
    int64_t ticks() override { return now; }
    int64_t frequency() override { return 1000000000LL; }
    // Starts away from zero, so a tick time measured from zero instead of from the start would
    // come out 5000 ms too large.
    int64_t now = 5000000000LL;
};

class GameTickTest : public ScriptEventDispatcherTest {
protected:
    void SetUp() override {
        // Installed before the base set-up, so that a start time taken during it comes from this
        // clock.
        platform::setPerformanceCounter(&counter);
        ScriptEventDispatcherTest::SetUp();
        startTime = counter.now;
        eval("var ticks = [];");
    }
    void TearDown() override {
        ScriptEventDispatcherTest::TearDown();
        // Withdrawn only after the base tear-down, which may still read the clock, and before the
        // fixture that holds the counter is destroyed.
        platform::setPerformanceCounter(nullptr);
    }
    FakeCounter counter;
    int64_t startTime = 0;
};

TEST_F(GameTickTest, PassesMillisecondsSinceStartInWholeMicroseconds) {
    eval("function gameTick(ms) { ticks.push(ms); }");
    const struct {
        int64_t nanoseconds;
        // Nanoseconds are cut to whole microseconds before they become milliseconds: 2000999 ns is
        // 2000 whole microseconds, hence 2.0 and not 2.001, and 60000001234 ns is 60000001, hence
        // 60000.001. The 0 after a larger value shows that time is not forced to increase.
        double milliseconds;
    } cases[] = {{1500000, 1.5}, {2000999, 2.0}, {0, 0.0}, {60000001234, 60000.001}};
    for (const auto& c : cases) {
        counter.now = startTime + c.nanoseconds;
        ScriptEventDispatcher::dispatchTick();
        EXPECT_DOUBLE_EQ(eval("ticks[ticks.length - 1]").toNumber(), c.milliseconds) << c.nanoseconds;
    }
}

TEST_F(GameTickTest, IsLookedUpUntilFoundThenCached) {
    // Without a gameTick function this tick does nothing, and the failed lookup must not be
    // remembered, or the function defined next would never be found.
    ScriptEventDispatcher::dispatchTick();
    eval("function gameTick(ms) { ticks.push(ms); }");
    counter.now += 3000000;
    ScriptEventDispatcher::dispatchTick();
    EXPECT_EQ(eval("ticks.join()").toString(), "3");
    eval("gameTick = function () { ticks.push('replaced'); };");
    // The clock has not moved, so the second 3 comes from the original function. Assigning a new
    // gameTick after the first successful tick has no effect in the same world.
    ScriptEventDispatcher::dispatchTick();
    EXPECT_EQ(eval("ticks.join()").toString(), "3,3");
}

TEST_F(ScriptEventDispatcherTest, RestartForgetsTheCachedGameTickAndEventObjects) {
    eval("function gameTick() {} jsb.onKeyDown = record('down');");
    // These two dispatches fill the cached function and event object, which belong to the world
    // that the cleanup then destroys.
    ScriptEventDispatcher::dispatchTick();
    ScriptEventDispatcher::dispatchKeyboard({});
    engine->cleanup();
    SetUp();
    eval("var count = 0; function gameTick() { count++; }");
    ScriptEventDispatcher::dispatchTick();
    // A count of 1 shows that the new world's gameTick was looked up afresh.
    EXPECT_EQ(eval("count").toInt32(), 1);
    eval("jsb.onKeyDown = record('down');");
    ScriptEventDispatcher::dispatchKeyboard({});
    EXPECT_EQ(eventCount(), 1);
}

// Custom listeners are purely native, so these tests run without starting an engine. The names are
// particular to each test because registrations are static and would otherwise mix.
TEST(ScriptEventDispatcherListeners, IdsOrderAndRemoval) {
    const std::string name = "listener_test_event";
    std::vector<int> calls;
    const uint32_t first = ScriptEventDispatcher::addCustomListener(name, [&](const CustomEvent&) { calls.push_back(1); });
    const uint32_t second = ScriptEventDispatcher::addCustomListener(name, [&](const CustomEvent&) { calls.push_back(2); });
    const uint32_t third = ScriptEventDispatcher::addCustomListener(name, [&](const CustomEvent&) { calls.push_back(3); });
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    // Removal needs both the name and the id to match; a wrong one of either is ignored, and all
    // three listeners still run in the order they were added.
    ScriptEventDispatcher::removeCustomListener(name, 0);
    ScriptEventDispatcher::removeCustomListener("", second);
    ScriptEventDispatcher::dispatchCustom(CustomEvent(name));
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
    calls.clear();
    ScriptEventDispatcher::removeCustomListener(name, second);
    ScriptEventDispatcher::dispatchCustom(CustomEvent(name));
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
    calls.clear();
    ScriptEventDispatcher::removeCustomListeners(name);
    ScriptEventDispatcher::dispatchCustom(CustomEvent(name));
    EXPECT_TRUE(calls.empty());
}

TEST(ScriptEventDispatcherListeners, ListenerMayRemoveItself) {
    const std::string name = "self_removing_event";
    int calls = 0;
    uint32_t id = 0;
    // The lambda captures "id" by reference because its value is assigned only once
    // addCustomListener has returned; it is read later, during the dispatch.
    id = ScriptEventDispatcher::addCustomListener(name, [&](const CustomEvent&) {
        ++calls;
        ScriptEventDispatcher::removeCustomListener(name, id);
    });
    ScriptEventDispatcher::addCustomListener(name, [&](const CustomEvent&) { calls += 10; });
    ScriptEventDispatcher::dispatchCustom(CustomEvent(name));
    ScriptEventDispatcher::dispatchCustom(CustomEvent(name));
    // The first dispatch adds 1 and 10, since the removal does not make the loop skip the next
    // listener; the second adds only 10, giving 21.
    EXPECT_EQ(calls, 21);
    // The remaining listener refers to the local "calls", so it must be gone before the test
    // returns.
    ScriptEventDispatcher::removeCustomListeners(name);
}

} // namespace
} // namespace kestrel::test
