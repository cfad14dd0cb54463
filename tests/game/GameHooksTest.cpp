// The game's script side of the application: the canvas-size script and the
// text-input box's notifications reaching jsb.onTextInput.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "game/GameHooks.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/jswrapper/v8/Value.h"
#include "tests/scripting/EngineFixture.h"

namespace kestrel::test {
namespace {

TEST(CanvasSize, ScriptDividesByWholeScale) {
    struct Case { float scale; const char* script; };
    const Case cases[] = {
        {1.0f, "window.innerWidth = 1920; window.innerHeight = 1080;"},
        {2.0f, "window.innerWidth = 960; window.innerHeight = 540;"},
        {2.5f, "window.innerWidth = 960; window.innerHeight = 540;"},
        {0.5f, "window.innerWidth = 1920; window.innerHeight = 1080;"},  // never a division by zero
        {0.0f, "window.innerWidth = 1920; window.innerHeight = 1080;"},
    };
    for (const Case& c : cases) EXPECT_EQ(canvasSizeScript({1920.0f, 1080.0f}, c.scale), c.script) << c.scale;
}

class GameHooksTest : public EngineTest {
protected:
    std::string notes() {
        se::ScopedHandleScope scope;
        return eval("notes.join('|')").toString();
    }
    GameHooks hooks;
};

TEST_F(GameHooksTest, TextInputReachesTheFunctionOfTheCurrentScriptWorld) {
    eval("var notes = []; var jsb = { onTextInput: function (event, text) { notes.push(event + ':' + text); } };");
    hooks.textInput("input", "h");
    hooks.textInput("complete", "hé");
    EXPECT_EQ(notes(), "input:h|complete:hé");

    // A restarted script world has its own function, which is found anew.
    engine->cleanup();
    engine->addRegisterCallback([](se::Object*) { return true; });
    ASSERT_TRUE(engine->start());
    eval("var notes = []; var jsb = { onTextInput: function (event, text) { notes.push('new ' + event); } };");
    hooks.textInput("input", "x");
    EXPECT_EQ(notes(), "new input");
}

TEST_F(GameHooksTest, TextInputWithoutAFunctionDoesNothing) {
    eval("var jsb = { onTextInput: 5 };");
    hooks.textInput("input", "x");
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

TEST_F(GameHooksTest, CanvasSizeIsSetOnTheGlobalObject) {
    hooks.showCanvasSize({800.0f, 600.0f}, 2.0f);
    EXPECT_EQ(eval("window.innerWidth + 'x' + window.innerHeight").toString(), "400x300");
}

// The engine's process-wide set-up started before the window is done when the
// application is created: the engine then starts and runs scripts as before.
TEST(GameHooksEngineSetUp, StartedBeforeTheWindowTheEngineRunsAfterApplicationCreated) {
    {
        GameHooks hooks;
        hooks.windowOpening();
        hooks.windowOpening();  // a second call starts nothing more
        hooks.applicationCreated();
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        ASSERT_NE(engine, nullptr);
        engine->addRegisterCallback([](se::Object*) { return true; });
        ASSERT_TRUE(engine->start());
        {
            se::ScopedHandleScope scope;
            se::Value result;
            ASSERT_TRUE(engine->evalString("6 * 7", -1, &result));
            EXPECT_EQ(result.toInt32(), 42);
        }
        engine->cleanup();
    }
    // Hooks that go before the application is created wait for the set-up.
    { GameHooks unused; unused.windowOpening(); }
    EXPECT_NE(se::ScriptEngine::getInstance(), nullptr);
}

std::thread::id settingsThread;

// Given the engine's settings, the first start is prepared on the set-up
// thread: the end of a world before the first launch leaves it, and the
// launch's start takes it over with the modules' globals in place.
TEST(GameHooksEngineSetUp, WithEngineSettingsTheFirstStartIsPreparedBesideTheWindow) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->cleanup();
    {
        GameHooks opening([] {
            settingsThread = std::this_thread::get_id();
            se::ScriptEngine::getInstance()->addRegisterCallback([](se::Object* global) {
                return global->setProperty("moduleValue", se::Value(7));
            });
        });
        opening.windowOpening();
    }  // its end waits for the set-up thread
    EXPECT_NE(settingsThread, std::this_thread::get_id());
    EXPECT_TRUE(engine->hasPreparedStart());
    {
        GameHooks hooks;
        hooks.endScriptWorld();
        EXPECT_TRUE(engine->hasPreparedStart());
        hooks.prepareLaunch();
        ASSERT_TRUE(engine->start());
        {
            se::ScopedHandleScope scope;
            se::Value result;
            ASSERT_TRUE(engine->evalString("moduleValue * 6", -1, &result));
            EXPECT_EQ(result.toInt32(), 42);
        }
        // A later world is ended as before.
        hooks.endScriptWorld();
        EXPECT_FALSE(engine->isValid());
    }
}

} // namespace
} // namespace kestrel::test
