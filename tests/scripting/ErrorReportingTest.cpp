// Uncaught exceptions, "__errorHandler", promise rejections and stack texts.
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "scripting/jswrapper/v8/FunctionEntry.h"

namespace kestrel::test {
namespace {

// Owns copies of the three C strings the callback receives, so the expectations can read them
// after the callback has returned.
struct Report {
    std::string location;
    std::string message;
    std::string stack;
};

// Records what the engine passes to its native exception callback. A test triggers a failure, then
// compares `reports` with the log and with what the script's own handler saw.
class ErrorReportingTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The lambda holds `this`, so it must not stay installed longer than the fixture lives;
        // TearDown takes it out before the base class tears down.
        engine->setExceptionCallback([this](const char* location, const char* message, const char* stack) {
            reports.push_back({location, message, stack});
        });
    }
    void TearDown() override {
        engine->setExceptionCallback(nullptr);
        EngineTest::TearDown();
    }
    std::vector<Report> reports;
};

TEST_F(ErrorReportingTest, ThrowInEvalReachesTheCallbacksAndTheErrorHandler) {
    // The handler keeps its arguments in a script array, so later evals can read them after the
    // failing script has ended.
    eval("var handled = [];"
         "function __errorHandler(file, line, message, stack) { handled.push([file, line, message, stack]); }");
    log.clear();
    EXPECT_FALSE(engine->evalString("function thrower() { throw new Error('boom'); }\nthrower();", -1, nullptr,
                                    "game.js"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].location, "(see stack)");
    EXPECT_EQ(reports[0].message, "Uncaught Error: boom");
    EXPECT_EQ(reports[0].stack, "[0]thrower@game.js:1\n[1]anonymous@game.js:2");

    EXPECT_EQ(eval("handled.length").toInt32(), 1);
    EXPECT_EQ(eval("handled[0][0]").toString(), "game.js");
    EXPECT_EQ(eval("handled[0][1]").toInt32(), 0);
    EXPECT_EQ(eval("handled[0][2]").toString(), "Uncaught Error: boom");
    EXPECT_EQ(eval("handled[0][3]").toString(), reports[0].stack);

    EXPECT_TRUE(log.hasErrorLine("E/jswrapper (818): ScriptEngine::evalString catch exception:"));
    EXPECT_TRUE(log.hasErrorLine("E/jswrapper (348): ERROR: Uncaught Error: boom, location: game.js:0:0"));
    EXPECT_TRUE(log.hasErrorLine("STACK:"));
    EXPECT_TRUE(log.hasErrorLine("E/jswrapper (825): ScriptEngine::evalString script game.js, failed!"));
    // Compares positions to prove the order of the log lines. find gives npos, the largest value,
    // for a missing text, so the last comparison needs the hasErrorLine checks above to mean
    // anything.
    EXPECT_LT(log.errorText.find("(818)"), log.errorText.find("(348)"));
    EXPECT_LT(log.errorText.find("(348)"), log.errorText.find("(825)"));
}

// The handler's own exception goes to the native callback as a second report but does not call the
// handler again, so `calls` stays at 1.
TEST_F(ErrorReportingTest, ThrowInsideTheErrorHandlerIsNotReentered) {
    eval("var calls = 0; function __errorHandler() { calls++; throw new Error('again'); }");
    EXPECT_FALSE(engine->evalString("throw new Error('first')"));
    EXPECT_EQ(eval("calls").toInt32(), 1);
    EXPECT_TRUE(log.hasErrorLine("E/jswrapper (371): ERROR: __errorHandler has exception"));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].message, "Uncaught Error: again");
}

// The script fails to parse, so none of it runs, yet it takes the same route as a throw: one
// report and the same "failed!" line.
TEST_F(ErrorReportingTest, SyntaxErrorIsReportedAndFails) {
    EXPECT_FALSE(engine->evalString("var = ;", -1, nullptr, "broken.js"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].message.find("SyntaxError"), std::string::npos);
    EXPECT_TRUE(log.hasErrorLine("E/jswrapper (825): ScriptEngine::evalString script broken.js, failed!"));
}

// Here the exception leaves through Object::call instead of evalString. The native caller sees it
// as a false result, while the callback and the script handler are still told.
TEST_F(ErrorReportingTest, ThrowFromAFunctionCalledByNativeCodeIsReported) {
    se::ScopedHandleScope scope;
    eval("var seen = ''; function __errorHandler(f, l, message) { seen = message; }");
    se::Value function = eval("(function () { throw new TypeError('bad'); })");
    EXPECT_FALSE(function.toObject()->call(se::EmptyValueList, nullptr));
    EXPECT_NE(log.errorText.find("Invoking function"), std::string::npos);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(eval("seen").toString(), "Uncaught TypeError: bad");
}

// The script itself completes, so evalString returns true; the rejection is reported separately
// and is already in `reports` when the call returns.
TEST_F(ErrorReportingTest, UnhandledPromiseRejectionIsReported) {
    EXPECT_TRUE(engine->evalString("Promise.reject('nope')"));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0].location, "");
    EXPECT_EQ(reports[0].message, "unhandledRejectedPromise");
    // rfind with position 0 can match only at the start, which makes this a prefix test and leaves
    // the frames after it open.
    EXPECT_EQ(reports[0].stack.rfind("nope\nstacktrace: \n", 0), 0u) << reports[0].stack;
}

TEST_F(ErrorReportingTest, ScriptCallbackFollowsTheNativeOne) {
    std::vector<std::string> order;
    engine->setExceptionCallback([&](const char*, const char*, const char*) { order.push_back("native"); });
    engine->setScriptExceptionCallback([&](const char*, const char*, const char*) { order.push_back("script"); });
    // Calls the dispatcher directly, with no script error, so only the order of the two callbacks
    // is under test.
    engine->callExceptionCallback("l", "m", "s");
    // The fixture's TearDown clears only the native callback, and this one refers to a vector
    // local to the test.
    engine->setScriptExceptionCallback(nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"native", "script"}));
}

std::string capturedStack;
bool captureStack(se::CallContext&) {
    capturedStack = se::ScriptEngine::getInstance()->captureStackTrace();
    return true;
}

TEST_F(ErrorReportingTest, CapturedStackListsScriptFramesAndNamesAnonymousOnes) {
    {
        // The inner block closes the handle scope before engine->cleanup() below, since a V8
        // handle scope must not outlive its isolate.
        se::ScopedHandleScope scope;
        global()->defineFunction("capture", &se::nativeFunctionEntry<captureStack>);
    }
    ASSERT_TRUE(engine->evalString("function outer() {\n  capture();\n}\nouter();", -1, nullptr, "stack.js"));
    EXPECT_EQ(capturedStack, "[0]outer@stack.js:2\n[1]anonymous@stack.js:4");
    // With the engine shut down, a capture has to give an empty text.
    engine->cleanup();
    EXPECT_EQ(engine->captureStackTrace(), "");
}

} // namespace
} // namespace kestrel::test
