// registerAllModules and what it sets up: the type registry's life, the
// "nativeUtil" object with writeLogToFile, openSystemBrowser, and all of it
// again after a script-engine restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "tests/support/TemporaryTree.h"
#include "game/ModuleRegistry.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "tests/scripting/EngineFixture.h"

namespace kestrel::test {
namespace {

// Runs each test in a script world of its own on the one shared engine: the modules are
// registered, the engine starts, scripts are evaluated and their results, the captured log or the
// log file are checked, and the engine is cleaned up. The working directory is process-wide state
// too, so it points at the temporary folder for the length of a test and is put back afterwards. A
// test that restarts the engine calls cleanup() and then start(), the same pair that separates one
// test from the next.
class ModuleRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(folder.folder());
        start();
    }
    void TearDown() override {
        engine->cleanup();
        std::filesystem::current_path(previousFolder);
    }
    // Registration comes before the engine starts and is repeated for every new world. A failed
    // ASSERT leaves only this helper, not the test that called it.
    void start() {
        ASSERT_TRUE(registerAllModules());
        ASSERT_TRUE(engine->start());
    }
    // A script that fails to evaluate fails the test, but the caller still gets a value back and
    // carries on.
    se::Value eval(const std::string& text) {
        se::ScopedHandleScope scope;
        se::Value result;
        EXPECT_TRUE(engine->evalString(text.c_str(), -1, &result)) << text;
        return result;
    }

    TemporaryTree folder;
    std::filesystem::path previousFolder;
    CapturedScriptLog log;
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
};

TEST_F(ModuleRegistryTest, WriteLogToFileAppendsTextUnchanged) {
    // The calls add no separator or line end: 'a' followed by 'b\n' leaves "ab\n", and the second
    // argument is dropped.
    eval("jsb.nativeUtil.writeLogToFile('a'); jsb.nativeUtil.writeLogToFile('b\\n', 'ignored');");
    EXPECT_EQ(folder.read("game_log.txt"), "ab\n");
    // A missing or non-string argument gives undefined, writes nothing and logs no error.
    for (const char* call : {"jsb.nativeUtil.writeLogToFile()", "jsb.nativeUtil.writeLogToFile(5)",
                             "jsb.nativeUtil.writeLogToFile({})"}) {
        EXPECT_TRUE(eval(std::string(call) + " === undefined").toBoolean()) << call;
    }
    EXPECT_EQ(folder.read("game_log.txt"), "ab\n");
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

TEST_F(ModuleRegistryTest, NativeUtilKeepsTheOtherPropertiesOfJsb) {
    se::ScopedHandleScope scope;
    eval("jsb.mine = 1; jsb.nativeUtil.old = true;");
    // Registering again puts a new nativeUtil in place, so `old` is gone, while jsb itself stays
    // and keeps `mine`.
    registerNativeUtil(engine->getGlobalObject());
    EXPECT_EQ(eval("jsb.mine + ':' + jsb.nativeUtil.old + ':' + typeof jsb.nativeUtil.writeLogToFile").toString(),
              "1:undefined:function");
}

TEST_F(ModuleRegistryTest, OpenSystemBrowserUsesTheScriptApiWhenPresent) {
    EXPECT_NE(log.debugText.find("[JSB] window.openSystemBrowser ready"), std::string::npos);
    EXPECT_FALSE(eval("var cc = {}; openSystemBrowser('https://example.org')").toBoolean());
    // The && yields the opened address only if the call returned true, so one comparison checks
    // both.
    EXPECT_TRUE(eval("var opened = ''; cc.sys = { openURL: function(u) { opened = u; } };"
                     "openSystemBrowser('https://example.org/a?b=1') && opened")
                    .toString() == "https://example.org/a?b=1");
    EXPECT_FALSE(eval("cc.sys.openURL = function() { throw new Error('no browser'); };"
                      "openSystemBrowser('x')")
                     .toBoolean());
    EXPECT_NE(log.debugText.find("[openSystemBrowser] Error: Error: no browser"), std::string::npos);
}

TEST_F(ModuleRegistryTest, TypeRegistryLivesForOneScriptWorld) {
    // Only an address to compare; it is never used as a class here.
    auto* const marker = reinterpret_cast<se::ScriptClass*>(&folder);
    JSBTypeRegistry::add("probe", marker);
    EXPECT_EQ(JSBTypeRegistry::find("probe"), marker);
    engine->cleanup();
    EXPECT_EQ(JSBTypeRegistry::find("probe"), nullptr);
    start();
    EXPECT_EQ(JSBTypeRegistry::find("probe"), nullptr);
    JSBTypeRegistry::add("probe", marker);
    EXPECT_EQ(JSBTypeRegistry::find("probe"), marker);
}

TEST_F(ModuleRegistryTest, EverythingIsThereAgainAfterARestart) {
    engine->cleanup();
    start();
    EXPECT_EQ(eval("typeof jsb.nativeUtil.writeLogToFile + typeof openSystemBrowser").toString(),
              "functionfunction");
}

} // namespace
} // namespace kestrel::test
