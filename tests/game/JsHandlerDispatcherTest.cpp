// callJsHandler: every call is posted and reaches script only when the
// scheduler runs its posted work; missing targets are silent.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "core/Scheduler.h"
#include "game/JsHandlerDispatcher.h"
#include "tests/scripting/EngineFixture.h"

namespace kestrel::test {
namespace {

// Each test posts calls with callJsHandler(), runs a frame with advance(), and reads what the
// script side recorded in its calls array.
class JsHandlerDispatcherTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        kestrel::setEngineScheduler(scheduler);
        se::ScopedHandleScope scope;
        // Each record holds the argument's type, its text and whether this was the global object.
        // The two numbers serve as targets that exist but cannot be called.
        eval("var calls = []; var Handler = { onEvent: function(text) { calls.push([typeof text, text, this === window]); },"
             " notAFunction: 5 }; var NumberHolder = 7;");
    }
    // The global scheduler is cleared while the engine still exists, before the base class takes
    // it down.
    void TearDown() override {
        kestrel::setEngineScheduler(nullptr);
        EngineTest::TearDown();
    }
    std::string calls() {
        se::ScopedHandleScope scope;
        return eval("JSON.stringify(calls)").toString();
    }

    // Made with the fixture, not in SetUp(), so a second SetUp() within a test keeps the same
    // scheduler and its posted work.
    std::shared_ptr<kestrel::Scheduler> scheduler = std::make_shared<kestrel::Scheduler>();
};

TEST_F(JsHandlerDispatcherTest, CallRunsOnlyWithThePostedWorkOfAFrame) {
    callJsHandler("Handler", "onEvent", "{\"code\": 1}");
    EXPECT_EQ(calls(), "[]");
    scheduler->advance(0.016f);
    // The JSON text arrives as a string, not as a parsed object.
    EXPECT_EQ(calls(), R"([["string","{\"code\": 1}",true]])");
}

TEST_F(JsHandlerDispatcherTest, CallsFromAnotherThreadKeepTheirOrder) {
    std::thread worker([] {
        callJsHandler("Handler", "onEvent", "first");
        // An empty text is still a call and must be recorded as one.
        callJsHandler("Handler", "onEvent", "");
    });
    // Joining first makes sure both calls are posted before the frame runs.
    worker.join();
    scheduler->advance(0.016f);
    EXPECT_EQ(calls(), R"([["string","first",true],["string","",true]])");
}

TEST_F(JsHandlerDispatcherTest, MissingOrUncallableTargetsDoNothingSilently) {
    const struct {
        const char* object;
        const char* function;
    } cases[] = {{"Handler", "absent"}, {"Handler", "notAFunction"}, {"NumberHolder", "onEvent"}, {"Nobody", "x"}};
    for (const auto& each : cases) callJsHandler(each.object, each.function, "x");
    scheduler->advance(0.016f);
    EXPECT_EQ(calls(), "[]");
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

TEST_F(JsHandlerDispatcherTest, WithoutSchedulerOrEngineTheCallIsDropped) {
    // The call is lost at once, not saved up: the scheduler set again afterwards has nothing to
    // run.
    kestrel::setEngineScheduler(nullptr);
    callJsHandler("Handler", "onEvent", "dropped");
    kestrel::setEngineScheduler(scheduler);
    scheduler->advance(0.016f);
    EXPECT_EQ(calls(), "[]");

    // Run while the engine is down, the call does nothing and is gone.
    callJsHandler("Handler", "onEvent", "after clean-up");
    engine->cleanup();
    scheduler->advance(0.016f);
    // Starts the engine again with an empty calls array; the second frame then shows that the
    // earlier call was not kept for later.
    SetUp();
    scheduler->advance(0.016f);
    EXPECT_EQ(calls(), "[]");
}

} // namespace
} // namespace kestrel::test
