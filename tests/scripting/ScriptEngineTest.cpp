// Engine start, evaluation, hooks, register callbacks, globals and restart.
#include <gtest/gtest.h>

#include <thread>

#include "EngineFixture.h"
#include "scripting/jswrapper/v8/Class.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"

namespace kestrel::test {
namespace {

using ScriptEngineTest = EngineTest;

// evalString takes an explicit length, with -1 standing for the whole terminated string, and
// writes its result to a slot the caller owns. The two cases below fix what happens to that slot
// when the script yields undefined and where the text ends when a length is given.
TEST_F(ScriptEngineTest, EvaluatesText) {
    EXPECT_EQ(eval("1+1").toNumber(), 2.0);
    // Starting the slot at 7 makes a write visible: a script that ends in undefined still succeeds
    // but leaves the caller's old value in place, so success alone does not mean the slot was set.
    se::Value kept(7);
    EXPECT_TRUE(engine->evalString("undefined", -1, &kept));
    EXPECT_EQ(kept.toNumber(), 7.0);
    const char text[] = "3*4; garbage that is not compiled";
    se::Value partial;
    // Length 3 covers just "3*4", giving 12. The rest would be a syntax error if the length were
    // ignored.
    EXPECT_TRUE(engine->evalString(text, 3, &partial));
    EXPECT_EQ(partial.toNumber(), 12.0);
}

TEST_F(ScriptEngineTest, SetsItsGlobals) {
    EXPECT_TRUE(eval("window === this").toBoolean());
    EXPECT_EQ(eval("scriptEngineType").toString(), "V8");
    // The four typeof results are joined into one string, so a missing global would show up as
    // "undefined" at its place in the failure text.
    EXPECT_EQ(eval("typeof forceGC + typeof log + typeof __jsb_gc__ + typeof __PrivateData").toString(),
              "functionfunctionfunctionfunction");
}

TEST_F(ScriptEngineTest, EvaluationFromAnotherThreadIsRefused) {
    // Starts as true so that the false checked below must have come from the call on the worker.
    bool result = true;
    log.clear();
    std::thread worker([&] { result = engine->evalString("globalThis.touched = 1"); });
    // The join comes before result is read, since the worker writes it through a reference.
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_TRUE(log.debugText.empty() && log.errorText.empty());
    // The script would have set a global, so its absence shows that the text never ran, not merely
    // that false was returned.
    EXPECT_EQ(eval("typeof touched").toString(), "undefined");
}

TEST_F(ScriptEngineTest, EvaluationAfterCleanupIsRefused) {
    engine->cleanup();
    EXPECT_FALSE(engine->isValid());
    EXPECT_FALSE(engine->evalString("1"));
}

// The result of start() and isValid() answer different questions: with no register callback the
// start reports failure, yet a world exists afterwards. A caller must not take a false start as
// proof that nothing needs cleaning up.
TEST_F(ScriptEngineTest, StartWithoutRegisterCallbacksFailsButIsValid) {
    engine->cleanup();
    EXPECT_FALSE(engine->start());
    EXPECT_TRUE(engine->isValid());
}

// Register callbacks in these tests are plain functions or lambdas without captures, so they
// record into namespace variables. The tests share this list, and each one clears it before use.
std::vector<std::string> calls;
// Records a different text for a null global, so a test that expects "first" checks the argument
// as well as the call.
bool firstCallback(se::Object* global) {
    calls.push_back(global ? "first" : "first without global");
    return true;
}
bool failingCallback(se::Object*) {
    calls.push_back("failing");
    return false;
}
bool neverCalled(se::Object*) {
    calls.push_back("never");
    return true;
}

TEST_F(ScriptEngineTest, RegisterCallbacksRunInOrderUntilOneFailsAndAreEmptied) {
    engine->cleanup();
    calls.clear();
    engine->addRegisterCallback(&firstCallback);
    engine->addRegisterCallback(&failingCallback);
    engine->addRegisterCallback(&neverCalled);
    // The false from the second callback ends the run and becomes the result of start(), so the
    // third is not reached and "never" is not recorded.
    EXPECT_FALSE(engine->start());
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "failing"}));
    engine->cleanup();
    calls.clear();
    // Nothing was added since the failed start, so an empty list here shows that the start dropped
    // all three callbacks, including the one it never got to.
    EXPECT_FALSE(engine->start());
    EXPECT_TRUE(calls.empty());
}

// Each hook is added once, but the engine goes through two cleanups and two starts. Five entries
// in the order, not ten, show that a hook is dropped after it has run.
TEST_F(ScriptEngineTest, HooksRunInOrderOnceAndSeeTheRightState) {
    std::vector<std::string> order;
    engine->addBeforeCleanupHook([&] { order.push_back(engine->isValid() ? "before-cleanup 1" : "invalid"); });
    engine->addBeforeCleanupHook([&] { order.push_back("before-cleanup 2"); });
    // The before-cleanup hook above must still find a valid engine, while this one must find the
    // isolate gone. Code in an after-cleanup hook therefore cannot touch script objects.
    engine->addAfterCleanupHook([&] { order.push_back(engine->getIsolate() ? "isolate" : "after-cleanup"); });
    engine->addBeforeInitHook([&] { order.push_back("before-init"); });
    engine->addAfterInitHook([&] { order.push_back(engine->isValid() ? "after-init" : "invalid"); });
    engine->cleanup();
    engine->addRegisterCallback([](se::Object*) { return true; });
    ASSERT_TRUE(engine->start());
    engine->cleanup();
    // Needed again because the first start used up its callback, and a start without one returns
    // false.
    engine->addRegisterCallback([](se::Object*) { return true; });
    ASSERT_TRUE(engine->start());
    EXPECT_EQ(order, (std::vector<std::string>{"before-cleanup 1", "before-cleanup 2", "after-cleanup",
                                               "before-init", "after-init"}));
}

// Written by the capture-free register callbacks below, which have no other way to hand their
// thread back to the test.
std::thread::id preparedOn, addedSinceOn;

// A start prepared on a set-up thread: the callbacks added before run there,
// the next start() takes the world over on its own thread, runs the after-init
// hooks (the first script) and only the callbacks added since, and script then
// runs on that thread alone.
TEST_F(ScriptEngineTest, StartPreparedOnAnotherThreadIsTakenOverByTheNextStart) {
    engine->cleanup();
    std::thread::id hookOn;
    // Reading 41 here shows the order across threads: the callback that ran during preparation has
    // finished its work before this hook runs in start().
    engine->addAfterInitHook([&] {
        hookOn = std::this_thread::get_id();
        se::Value value;
        EXPECT_TRUE(engine->getGlobalObject()->getProperty("preparedValue", &value) && value.toInt32() == 41);
    });
    engine->addRegisterCallback([](se::Object* global) {
        preparedOn = std::this_thread::get_id();
        return global->setProperty("preparedValue", se::Value(41));
    });
    bool prepared = false;
    std::thread setUp([&] { prepared = engine->prepareStart(); });
    // Taken before the join, because a joined std::thread reports the id of no thread.
    const std::thread::id setUpThread = setUp.get_id();
    setUp.join();
    EXPECT_TRUE(prepared);
    EXPECT_TRUE(engine->hasPreparedStart());
    EXPECT_FALSE(engine->evalString("1")) << "script runs only after the take-over";

    // Added after the preparation, so it is left for start() to run. It returns false if the
    // prepared value is missing, which would fail the start; otherwise 41 + 1 gives the 42 checked
    // below.
    engine->addRegisterCallback([](se::Object* global) {
        addedSinceOn = std::this_thread::get_id();
        se::Value value;
        return global->getProperty("preparedValue", &value) && global->setProperty("sum", se::Value(value.toInt32() + 1));
    });
    ASSERT_TRUE(engine->start());
    EXPECT_FALSE(engine->hasPreparedStart());
    EXPECT_EQ(preparedOn, setUpThread);
    EXPECT_EQ(hookOn, std::this_thread::get_id());
    EXPECT_EQ(addedSinceOn, std::this_thread::get_id());
    EXPECT_EQ(eval("sum").toInt32(), 42);
    EXPECT_EQ(eval("typeof __PrivateData + typeof forceGC + (window === this)").toString(), "functionfunctiontrue");
    bool refused = false;
    std::thread other([&] { refused = !engine->evalString("1"); });
    other.join();
    EXPECT_TRUE(refused);
}

// A prepared start that failed is reported by the start that takes it over,
// which runs nothing more; one that no start took is cleaned up as any world.
TEST_F(ScriptEngineTest, PreparedStartFailsOnTakeOverAndCleansUpUntaken) {
    engine->cleanup();
    calls.clear();
    engine->addRegisterCallback(&failingCallback);
    // The temporary thread is joined in the same statement, so the preparation is over before the
    // next callback is added.
    std::thread([&] { EXPECT_FALSE(engine->prepareStart()); }).join();
    engine->addRegisterCallback(&neverCalled);
    // "failing" is recorded once although two calls report the failure: the take-over passes on
    // the stored outcome and does not run the callback again.
    EXPECT_FALSE(engine->start());
    EXPECT_EQ(calls, (std::vector<std::string>{"failing"}));
    EXPECT_TRUE(engine->isValid());

    // The failed world was still valid, so it is cleaned up before the second half, in which a
    // successful preparation is cleaned up without any start() taking it.
    engine->cleanup();
    engine->addRegisterCallback(&firstCallback);
    int hookRuns = 0;
    engine->addAfterInitHook([&] { ++hookRuns; });
    std::thread([&] { EXPECT_TRUE(engine->prepareStart()); }).join();
    EXPECT_EQ(hookRuns, 0);
    engine->cleanup();
    EXPECT_FALSE(engine->hasPreparedStart());
    EXPECT_FALSE(engine->isValid());
    // The earlier callback was spent on the discarded preparation, so the new start needs its own.
    engine->addRegisterCallback([](se::Object*) { return true; });
    ASSERT_TRUE(engine->start());
    EXPECT_EQ(hookRuns, 0) << "the hooks of a world that never began are dropped";
    EXPECT_EQ(eval("6 * 7").toInt32(), 42);
}

int restartFinalized = 0;
// Owns the native it is given and deletes it, so every native bound with this finalizer must come
// from new int. The count catches a finalizer that is skipped or run twice.
void countFinalize(void* native) {
    ++restartFinalized;
    delete static_cast<int*>(native);
}

TEST_F(ScriptEngineTest, RestartFinalizesEveryBoundNativeOnceAndRebuildsTheWorld) {
    restartFinalized = 0;
    std::vector<std::string> order;
    {
        // The scope closes before cleanup() below, because V8 handles must not outlive their
        // isolate.
        se::ScopedHandleScope scope;
        se::ScriptClass* cls = se::ScriptClass::create("Kept", global(), nullptr, nullptr);
        cls->defineFinalizeFunction(&countFinalize);
        cls->install();
        for (int i = 0; i < 3; ++i) {
            se::Object* object = se::Object::createObjectWithClass(cls);
            object->setPrivateData(new int(i));
            // Rooting keeps the three objects from being collected early, so their natives are
            // still mapped when the hook counts them and it falls to cleanup() to finalize them.
            object->root();
        }
    }
    engine->addBeforeCleanupHook([&] { order.push_back("hook 1"); });
    engine->addBeforeCleanupHook([&] {
        order.push_back("hook 2 sees " + std::to_string(se::NativePtrToSeObjectMap::size()) + " natives");
    });
    engine->cleanup();
    EXPECT_EQ(restartFinalized, 3);
    EXPECT_EQ(order, (std::vector<std::string>{"hook 1", "hook 2 sees 3 natives"}));
    EXPECT_FALSE(se::NativePtrToSeObjectMap::exists());
    // -1 means that there is no table, as opposed to 0 for an empty one.
    EXPECT_EQ(se::Object::liveObjectCount(), -1);
    EXPECT_TRUE(log.hasDebugLine("D/jswrapper (532): Function object is released!"));
    EXPECT_TRUE(log.hasDebugLine("D/jswrapper (719): GC begin ..., (js->native map) size: 0, all objects: -1"));

    // Calling the fixture's set-up by hand restarts the engine in the same test. "Kept" was
    // installed directly and not through a register callback, so the new world does not have it.
    SetUp();
    EXPECT_EQ(eval("scriptEngineType").toString(), "V8");
    EXPECT_EQ(eval("typeof Kept").toString(), "undefined");
    engine->cleanup();
    // Still 3: the second cleanup must not finalize the first world's natives again.
    EXPECT_EQ(restartFinalized, 3);
}

// The live-object table gains each object once and loses it once: objects
// made and collected (bound natives on class instances and on plain objects,
// whose native sits in a holder object) leave the count where it was before
// them; after cleanup the table is gone (-1), and a restart starts from the
// count of the first start again.
TEST_F(ScriptEngineTest, ObjectsMadeAndCollectedLeaveTheLiveCountAsItWas) {
    const int64_t afterStart = se::Object::liveObjectCount();
    ASSERT_GT(afterStart, 0);
    restartFinalized = 0;
    int64_t withClass = 0;
    {
        se::ScopedHandleScope scope;
        se::ScriptClass* cls = se::ScriptClass::create("Counted", global(), nullptr, nullptr);
        cls->defineFinalizeFunction(&countFinalize);
        cls->install();
        // Taken after the class is installed, so that whatever the class itself keeps alive is
        // part of the baseline and only the objects of the loop are measured.
        withClass = se::Object::liveObjectCount();
        for (int i = 0; i < 3; ++i) {
            se::Object::createObjectWithClass(cls)->setPrivateData(new int(i));
            se::Object* plain = se::Object::createPlainObject();
            plain->setPrivateData(new int(i));
            plain->setFinalizeCallback(&countFinalize);
            // The array has no native, so it passes through the live table without adding to the
            // finalizer count.
            se::Object::createArrayObject(2)->decRef();
        }
        EXPECT_GT(se::Object::liveObjectCount(), withClass);
    }
    // Collected only after the scope above has closed, since its handles would keep the objects
    // alive.
    engine->collectGarbage();
    engine->collectGarbage();
    // Three rounds with two natives each, one on a class instance and one on a plain object, make
    // 6.
    EXPECT_EQ(restartFinalized, 6);
    EXPECT_EQ(se::Object::liveObjectCount(), withClass);

    engine->cleanup();
    EXPECT_EQ(se::Object::liveObjectCount(), -1);
    SetUp();
    EXPECT_EQ(se::Object::liveObjectCount(), afterStart);
}

// The stack of an error carries the name that V8 was given for the script. Everything up to and
// including "temp/quick-scripts/" is cut, so the long path passed here appears as "src/a.js".
TEST_F(ScriptEngineTest, QuickScriptNamesAreShortenedForV8) {
    se::Value stack;
    ASSERT_TRUE(engine->evalString("new Error('x').stack", -1, &stack, "/home/u/proj/temp/quick-scripts/src/a.js"));
    EXPECT_NE(stack.toString().find("at src/a.js:1"), std::string::npos) << stack.toString();
    EXPECT_EQ(stack.toString().find("/temp/quick-scripts/"), std::string::npos);
}

TEST_F(ScriptEngineTest, RunScriptReadsThroughTheDelegate) {
    se::ScriptEngine::FileDelegate delegate;
    // An empty string is how this delegate says that a file was not found; runScript turns it into
    // a false result and an error line that names the script.
    delegate.onGetStringFromFile = [](const std::string& path) {
        return path == "main.js" ? std::string("globalThis.ran = 'yes'; 5") : std::string();
    };
    engine->setFileDelegate(delegate);
    se::Value result;
    EXPECT_TRUE(engine->runScript("main.js", &result));
    EXPECT_EQ(result.toNumber(), 5.0);
    EXPECT_FALSE(engine->runScript("missing.js"));
    EXPECT_TRUE(log.hasErrorLine("E/jswrapper (862): ScriptEngine::runScript script missing.js, buffer is empty!"));
    engine->setFileDelegate({});
}

TEST_F(ScriptEngineTest, ForceGCCollectsFromScript) {
    EXPECT_TRUE(engine->evalString("forceGC()"));
    // Evidence that the script call reached the collector is the log line alone; no object's
    // release is checked here.
    EXPECT_NE(log.debugText.find("D/jswrapper (737): GC end ..."), std::string::npos);
}

TEST_F(ScriptEngineTest, DebuggerSettingsAreOnlyStored) {
    EXPECT_FALSE(engine->isDebuggerEnabled());
    engine->enableDebugger("0.0.0.0", 6086);
    EXPECT_TRUE(engine->isDebuggerEnabled());
    // There is no separate call for switching off: a second enableDebugger with port 0 replaces
    // the stored settings and the debugger reads as disabled.
    engine->enableDebugger("", 0);
    EXPECT_FALSE(engine->isDebuggerEnabled());
}

} // namespace
} // namespace kestrel::test
