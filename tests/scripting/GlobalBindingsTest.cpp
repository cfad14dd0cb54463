// The global script functions: the "jsb" utilities and platform queries, their
// argument reports, "performance"."now", the "jsb" and "__gl" handles across a
// restart, the module cache, the native map dump and setExtendProperty.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "app/Application.h"
#include "app/TextInputBox.h"
#include "core/Log.h"
#include "files/FileUtils.h"
#include "platform/PerformanceCounter.h"
#include "scripting/jswrapper/v8/Class.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/kit/ClassRegister.h"
#include "scripting/manual/GlobalBindings.h"
#include "scripting/manual/ScriptFiles.h"

namespace kestrel::test {
namespace {

// Runs script text against an engine that holds the global bindings and compares the results, the
// captured error log and the native side's state with fixed expectations. The fixture queues
// registerGlobalBindings before the base SetUp, the same order as in the tests that start the
// engine themselves: callbacks first, then start(). Most tests walk a table of cases and clear the
// shared log between them when the log text is what is judged. Tests that need another clock or an
// extra callback in place before the start do without the fixture and clean up the engine on their
// own.
class GlobalBindingsTest : public EngineTest {
protected:
    void SetUp() override {
        se::ScriptEngine::getInstance()->addRegisterCallback(registerGlobalBindings);
        EngineTest::SetUp();
    }

    // A result that is not a string becomes a marker text instead of being converted. A script
    // giving the number 0 therefore fails against "0", which is why the cases concatenate with
    // typeof or wrap a call in String() when the type matters.
    std::string evalString(const std::string& text) {
        se::Value value = eval(text);
        return value.isString() ? value.toString() : "<not a string>";
    }
};

TEST_F(GlobalBindingsTest, PlatformQueriesAnswerFromTheApplication) {
    struct Case {
        const char* script;
        std::string expected;
    };
    // The version and language code rows take their expectation from Application at run time, so
    // they hold on whichever machine runs them. The rows expecting "undefined" wrap the call in
    // String(), because evalString would turn a bare undefined into its marker.
    const Case cases[] = {
        {"typeof __getPlatform() + ':' + __getPlatform()", "number:0"},
        {"__getOS()", "Windows"},
        {"__getOSVersion()", Application::getOSVersion()},
        {"__getCurrentLanguageCode()", Application::getCurrentLanguageCode()},
        {"String(__getVersion())", "undefined"},
        {"String(__cleanScript())", "undefined"},
        {"String(jsb.openDebugView())", "undefined"},
        {"String(jsb.disableBatchGLCommandsToNative())", "undefined"},
        {"String(jsb.garbageCollect())", "undefined"},
    };
    for (const Case& each : cases) EXPECT_EQ(evalString(each.script), each.expected) << each.script;
    // Checked once after the loop: the log is not cleared between the cases, so an error reported
    // by one of them is still there.
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

TEST_F(GlobalBindingsTest, CurrentLanguageUsesTheFixedCodeTable) {
    struct Case {
        const char* locale;
        const char* code;
    };
    // The codes come from a table and are not simply the first letters of the locale:
    // "nl_NL.UTF-8" gives "du", not "nl". "C" names no language and falls back to "en". Locales
    // with and without an encoding suffix are both covered.
    const Case cases[] = {{"nl_NL.UTF-8", "du"}, {"zh_CN.UTF-8", "zh"}, {"bg_BG", "bg"},
                          {"C", "en"},           {"ja_JP", "ja"},       {"uk_UA", "uk"}};
    const char* previous = std::getenv("LC_ALL");
    // The text is copied because the pointer getenv returned may no longer be valid once setenv
    // changes the variable. The optional keeps a variable that was not set apart from one that was
    // set to an empty text.
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    for (const Case& each : cases) {
        // The engine is not restarted between cases, so the binding has to look at the environment
        // on each call; a language remembered from the first call would fail the second row.
        setenv("LC_ALL", each.locale, 1);
        EXPECT_EQ(evalString("__getCurrentLanguage()"), each.code) << each.locale;
    }
    // Puts back what was there before, including its absence, since the environment belongs to the
    // whole process and later tests read it too.
    if (saved) setenv("LC_ALL", saved->c_str(), 1); else unsetenv("LC_ALL");
}

// The script gets two or three letters of a locale name, or "en": never the
// environment's text itself.
TEST_F(GlobalBindingsTest, CurrentLanguageCodeIsALanguageOrEnglish) {
    // Two-letter and three-letter languages pass through. A path, markup, a byte pair that is not
    // valid UTF-8 (0x28 cannot follow 0xC3) and a text of 100000 letters give "en".
    const std::pair<std::string, std::string> cases[] = {
        {"de_DE.UTF-8", "de"}, {"ast_ES", "ast"}, {"/etc/passwd", "en"}, {"\"><img src=x>", "en"},
        {"\xC3\x28", "en"},   {std::string(100000, 'x'), "en"},
    };
    const char* previous = std::getenv("LC_ALL");
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    for (const auto& [locale, code] : cases) {
        setenv("LC_ALL", locale.c_str(), 1);
        // The failure message is cut to 40 characters, as one of the locales is 100000 long.
        EXPECT_EQ(evalString("__getCurrentLanguageCode()"), code) << locale.substr(0, 40);
    }
    if (saved) setenv("LC_ALL", saved->c_str(), 1); else unsetenv("LC_ALL");
}

TEST_F(GlobalBindingsTest, LifecycleFunctionsAreSafeWithoutAnApplication) {
    // The precondition of the whole test: with an application present, the calls below would not
    // exercise the case of having none.
    ASSERT_EQ(Application::getInstance(), nullptr);
    EXPECT_TRUE(eval("__restartVM()").isUndefined());
    EXPECT_TRUE(eval("close()").isUndefined());
    EXPECT_TRUE(eval("jsb.setPreferredFramesPerSecond(30)").isUndefined());
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

TEST_F(GlobalBindingsTest, ArgumentCountsAreReported) {
    struct Case {
        const char* script;
        const char* converter;
        const char* countLine;
    };
    // The count line and the function name are matched separately, since they are two pieces of
    // the log. The names are those of the native functions, not of the script properties, and
    // their prefix differs: jsb.loadImage reports js_loadImage, jsb.openURL reports JSB_openURL.
    const Case cases[] = {
        {"jsb.loadImage('a.png')", "js_loadImage", "wrong number of arguments: 1, was expecting 2"},
        {"jsb.saveImageData(new Uint8Array(4), 1, 1)", "js_saveImageData",
         "wrong number of arguments: 3, was expecting 4"},
        {"jsb.setDebugViewText(1)", "js_setDebugViewText", "wrong number of arguments: 1, was expecting 2"},
        {"jsb.openURL()", "JSB_openURL", "wrong number of arguments: 0, was expecting 1"},
        {"jsb.copyTextToClipboard()", "JSB_copyTextToClipboard", "wrong number of arguments: 0, was expecting 1"},
        {"jsb.setPreferredFramesPerSecond()", "JSB_setPreferredFramesPerSecond",
         "wrong number of arguments: 0, was expecting 1"},
        {"jsb.showInputBox({}, 1)", "JSB_showInputBox", "wrong number of arguments: 2, was expecting 1"},
        {"jsb.updateInputBoxRect(1, 2, 3)", "JSB_updateInputBoxRect",
         "wrong number of arguments: 3, was expecting 4"},
    };
    for (const Case& each : cases) {
        // Several cases share a count line: loadImage and setDebugViewText both expect "1, was
        // expecting 2". Without the clear, the text left by the first would satisfy the check of
        // the other.
        log.clear();
        EXPECT_TRUE(eval(each.script).isUndefined()) << each.script;
        EXPECT_NE(log.errorText.find(each.countLine), std::string::npos) << each.script << "\n" << log.errorText;
        EXPECT_NE(log.errorText.find(std::string("[ERROR] Failed to invoke ") + each.converter), std::string::npos)
            << each.script << "\n" << log.errorText;
    }
}

TEST_F(GlobalBindingsTest, ConversionFailuresCarryTheirMessages) {
    struct Case {
        const char* script;
        const char* function;
        const char* message;
    };
    // Each row breaks a single value and keeps the rest valid, so the message names that value.
    // Numeric text is not converted: '2' for y is refused, and so is null for the width. For the
    // input box, defaultValue, maxLength and multiple must be present, while inputType and height
    // are judged when they are given.
    const Case cases[] = {
        {"jsb.setDebugViewText('one', 'text')", "js_setDebugViewText", "Convert arg0 index failed!"},
        {"jsb.setPreferredFramesPerSecond('fast')", "JSB_setPreferredFramesPerSecond", "fps is invalid!"},
        {"jsb.showInputBox({maxLength: 3, multiple: false})", "JSB_showInputBox", "defaultValue is invalid!"},
        {"jsb.showInputBox({defaultValue: 'a', multiple: false})", "JSB_showInputBox", "maxLength is invalid!"},
        {"jsb.showInputBox({defaultValue: 'a', maxLength: 3})", "JSB_showInputBox", "multiple is invalid!"},
        {"jsb.showInputBox({defaultValue: 'a', maxLength: 3, multiple: false, inputType: 5})", "JSB_showInputBox",
         "inputType is invalid!"},
        {"jsb.showInputBox({defaultValue: 'a', maxLength: 3, multiple: false, height: 'x'})", "JSB_showInputBox",
         "height is invalid!"},
        {"jsb.showInputBox('options')", "JSB_showInputBox", "options is invalid!"},
        {"jsb.updateInputBoxRect('a', 2, 3, 4)", "JSB_updateInputBoxRect", "x is invalid!"},
        {"jsb.updateInputBoxRect(1, '2', 3, 4)", "JSB_updateInputBoxRect", "y is invalid!"},
        {"jsb.updateInputBoxRect(1, 2, null, 4)", "JSB_updateInputBoxRect", "width is invalid!"},
        {"jsb.updateInputBoxRect(1, 2, 3, {})", "JSB_updateInputBoxRect", "height is invalid!"},
    };
    for (const Case& each : cases) {
        log.clear();
        eval(each.script);
        // The expected text joins the end of the source location to the start of the next log
        // line. For the first row that is ", Function: js_setDebugViewText", a line break, then
        // "E/jswrapper (", so the message has to follow its location directly.
        const std::string location = std::string(", Function: ") + each.function + "\n";
        EXPECT_NE(log.errorText.find(location), std::string::npos) << each.script << "\n" << log.errorText;
        EXPECT_NE(log.errorText.find(location + "E/jswrapper ("), std::string::npos) << log.errorText;
        EXPECT_NE(log.errorText.find(std::string("): ") + each.message), std::string::npos)
            << each.script << "\n" << log.errorText;
        // An options object with one wrong value must not open the box, even when the values read
        // before it were fine.
        EXPECT_FALSE(TextInputBox::isOpen()) << each.script;
    }
}

TEST_F(GlobalBindingsTest, InputBoxOpensMovesAndCloses) {
    // Sets a known left edge of 7 from the native side, so that the refused script call below has
    // something it could wrongly change.
    TextInputBox::moveTo(7, 0, 10, 10);
    eval("jsb.updateInputBoxRect(1, 'y', 3, 4)");
    // The x of 1 was valid and only y was not. The edge staying at 7 means the rectangle is
    // applied after all four arguments have converted, not one by one.
    EXPECT_EQ(TextInputBox::left(), 7);

    // originY and inputType are left out and the box still opens, so they are optional. The left
    // edge then goes from 7 to 5 through originX, and to 11 through the update that follows.
    eval("jsb.showInputBox({defaultValue: 'hello', maxLength: 20, multiple: false, originX: 5, width: 50,"
         " height: 9})");
    ASSERT_TRUE(TextInputBox::isOpen());
    EXPECT_EQ(TextInputBox::buffer().text(), "hello");
    EXPECT_EQ(TextInputBox::left(), 5);
    eval("jsb.updateInputBoxRect(11, 0, 40, 8)");
    EXPECT_EQ(TextInputBox::left(), 11);
    eval("jsb.hideInputBox()");
    EXPECT_FALSE(TextInputBox::isOpen());
}

TEST_F(GlobalBindingsTest, IsObjectValidSeesOnlyBoundObjects) {
    se::ScopedHandleScope scope;
    se::ScriptClass* cls = se::ScriptClass::create("BoundThing", global(), nullptr, nullptr);
    ASSERT_NE(cls, nullptr);
    ASSERT_TRUE(cls->install());
    // The rooted handle keeps the object alive while C++ works with it. It counts as bound from
    // setPrivateData on; the plain object, null and number tried below have no native and give
    // false without an error.
    se::RootedHandle bound(se::Object::createObjectWithClass(cls));
    int native = 0;
    bound->setPrivateData(&native);
    global()->setProperty("bound", se::Value(bound.get(), false));

    EXPECT_TRUE(eval("__isObjectValid(bound)").toBoolean());
    EXPECT_FALSE(eval("__isObjectValid({})").toBoolean());
    EXPECT_FALSE(eval("__isObjectValid(null)").toBoolean());
    EXPECT_FALSE(eval("__isObjectValid(3)").toBoolean());
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;

    // The log was just found empty, so both messages looked for next come from this call. A
    // missing argument gives undefined, unlike the false of an argument that is not bound.
    EXPECT_TRUE(eval("__isObjectValid()").isUndefined());
    EXPECT_NE(log.errorText.find("Invalid number of arguments: 0. Expecting: 1\n"), std::string::npos);
    EXPECT_NE(log.errorText.find("[ERROR] Failed to invoke JSB_isObjectValid"), std::string::npos);
    // The native is a local variable, while the script global "bound" lives until the engine is
    // cleaned up in TearDown. The tie is cut here so that no binding to a dead stack address
    // remains.
    bound->clearPrivateData();
}

class FakeCounter : public platform::PerformanceCounter {
public:
    int64_t ticks() override { return now; }
    // At this frequency one tick is one nanosecond, so the test can add elapsed nanoseconds
    // directly to a tick value.
    int64_t frequency() override { return 1000000000LL; }
    // Starts at five seconds rather than zero: a result that forgot to subtract the start time
    // would read 5000 ms or more instead of passing by chance.
    int64_t now = 5000000000LL;
};

TEST(GlobalBindingsClockTest, PerformanceNowIsMillisecondsSinceStartAtMicrosecondResolution) {
    CapturedScriptLog log;
    FakeCounter counter;
    // Installed before start(), because the engine's start time has to come from this counter for
    // the differences below to be exact.
    platform::setPerformanceCounter(&counter);
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->addRegisterCallback(registerGlobalBindings);
    ASSERT_TRUE(engine->start());
    struct Case {
        int64_t elapsedNanoseconds;
        double milliseconds;
    };
    // Parts of a microsecond are cut off, not rounded: 999 ns gives 0, and 1234567 ns is 1234
    // whole microseconds, so 1.234 ms.
    const Case cases[] = {{0, 0.0}, {999, 0.0}, {1000, 0.001}, {1234567, 1.234}, {2500000000LL, 2500.0}};
    const int64_t start = engine->getStartTime();
    for (const Case& each : cases) {
        // The clock stands still between assignments, so the time the script itself takes does not
        // show in the result.
        counter.now = start + each.elapsedNanoseconds;
        se::Value now;
        ASSERT_TRUE(engine->evalString("performance.now()", -1, &now));
        ASSERT_TRUE(now.isNumber());
        EXPECT_DOUBLE_EQ(now.toNumber(), each.milliseconds) << each.elapsedNanoseconds;
    }
    engine->cleanup();
    // The counter is a local, so the pointer to it has to be withdrawn before the test returns.
    platform::setPerformanceCounter(nullptr);
}

// Plays the part of an earlier registration that has already put a "jsb" object on the global. Its
// marker tells that object from one that registerGlobalBindings would create.
bool existingJsbRegister(se::Object* global) {
    se::RootedHandle jsb(se::Object::createPlainObject());
    jsb->setProperty("marker", se::Value("kept"));
    return global->setProperty("jsb", se::Value(jsb.get(), false));
}

TEST(GlobalBindingsJsbTest, AnExistingJsbObjectIsKept) {
    CapturedScriptLog log;
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // Added first so that it runs before the global bindings. Were the object replaced, the script
    // would give "undefined:function"; were it kept but not extended, "kept:undefined".
    engine->addRegisterCallback(existingJsbRegister);
    engine->addRegisterCallback(registerGlobalBindings);
    ASSERT_TRUE(engine->start());
    se::Value result;
    ASSERT_TRUE(engine->evalString("jsb.marker + ':' + typeof jsb.loadImage", -1, &result));
    EXPECT_EQ(result.toString(), "kept:function");
    engine->cleanup();
}

TEST_F(GlobalBindingsTest, HandlesReachTheScriptObjects) {
    se::ScopedHandleScope scope;
    ASSERT_NE(jsbObject, nullptr);
    ASSERT_NE(webGLContextObject, nullptr);
    se::Value jsb, gl;
    ASSERT_TRUE(global()->getProperty("jsb", &jsb));
    ASSERT_TRUE(global()->getProperty("__gl", &gl));
    // Identity is compared, not content: the native handles must refer to the very objects script
    // sees, or properties set through one would not appear on the other.
    EXPECT_TRUE(jsb.toObject()->strictEquals(jsbObject));
    EXPECT_TRUE(gl.toObject()->strictEquals(webGLContextObject));
    EXPECT_TRUE(eval("__gl instanceof WebGLRenderingContext").toBoolean());
    // The context object has no properties of its own; what it offers comes through its prototype.
    EXPECT_EQ(evalString("Object.getOwnPropertyNames(__gl).join(',')"), "");
    EXPECT_EQ(evalString("typeof require + typeof requireModule"), "functionfunction");
}

TEST_F(GlobalBindingsTest, RestartGivesNewObjectsAndAnEmptyModuleCache) {
    const std::string folder = ::testing::TempDir() + "global_bindings_modules";
    std::system(("mkdir -p '" + folder + "'").c_str());
    const std::string module = folder + "/counted.js";
    // The module counts its own executions on the global object, which makes a cached load
    // visible: two requireModule calls that run the file once leave loads at 1.
    std::ofstream(module) << "globalThis.loads = (globalThis.loads || 0) + 1; module.exports = { n: 1 };\n";

    installScriptFileDelegate();
    const std::string load = "requireModule('" + module + "'); requireModule('" + module + "'); loads";
    EXPECT_EQ(eval(load).toInt32(), 1);
    eval("jsb.mark = 1; __gl.mark = 1;");

    engine->cleanup();
    // The handles are cleared by the cleanup itself, so native code that looks at them between two
    // runs finds null and not an object of the ended engine.
    EXPECT_EQ(jsbObject, nullptr);
    EXPECT_EQ(webGLContextObject, nullptr);
    engine->addRegisterCallback(registerGlobalBindings);
    ASSERT_TRUE(engine->start());

    EXPECT_EQ(evalString("typeof jsb.mark + typeof __gl.mark"), "undefinedundefined");
    // The new global object has no loads yet, so a result of 1 means the file ran again. Had the
    // cache outlived the restart, the file would have been skipped and reading loads would have
    // thrown.
    EXPECT_EQ(eval(load).toInt32(), 1);
}

// Kept at namespace scope so that the log sink can append to it from a lambda without captures.
std::string capturedNativeLog;

TEST_F(GlobalBindingsTest, NativeMapDumpListsEntriesByClassName) {
    se::ScopedHandleScope scope;
    int natives[3] = {};
    std::vector<std::unique_ptr<se::RootedHandle>> objects;
    // Created in an order that differs from the expected one (Alpha, alphabet, beta), so a dump in
    // order of creation would fail.
    const char* classNames[] = {"beta", "Alpha", "alphabet"};
    for (int i = 0; i < 3; ++i) {
        se::ScriptClass* cls = se::ScriptClass::create(classNames[i], global(), nullptr, nullptr);
        ASSERT_TRUE(cls && cls->install());
        objects.push_back(std::make_unique<se::RootedHandle>(se::Object::createObjectWithClass(cls)));
        (*objects.back())->setPrivateData(&natives[i]);
    }
    capturedNativeLog.clear();
    setLogSink([](std::string_view piece) { capturedNativeLog.append(piece); });
    eval("jsb.dumpNativePtrToSeObjectMap()");
    setLogSink(nullptr);

    // Taken from the map instead of being assumed to be 3, as the engine may hold other bound
    // objects.
    const size_t total = se::NativePtrToSeObjectMap::size();
    const std::string begin = ">>> total: " + std::to_string(total) + ", Dump (native -> jsobj) map begin";
    const std::string end = ">>> total: " + std::to_string(total) +
                            ", nonRefMap: " + std::to_string(se::ScriptOwnedNativePtrMap::size()) +
                            ", Dump (native -> jsobj) map end";
    char lines[3][64];
    // Formats the address with the same %p the dump is expected to use, since its look depends on
    // the platform.
    for (int i = 0; i < 3; ++i) std::snprintf(lines[i], sizeof lines[i], "%s: %p", classNames[i], &natives[i]);
    const size_t beginAt = capturedNativeLog.find(begin);
    const size_t alpha = capturedNativeLog.find(lines[1]);
    const size_t alphabet = capturedNativeLog.find(lines[2]);
    const size_t beta = capturedNativeLog.find(lines[0]);
    const size_t endAt = capturedNativeLog.find(end);
    ASSERT_NE(beginAt, std::string::npos) << capturedNativeLog;
    ASSERT_NE(endAt, std::string::npos) << capturedNativeLog;
    // The chain also catches a missing entry: find then gives npos, the largest value, and the
    // comparison with that entry on the left fails. The end line stands on the right alone, so a
    // missing one would pass here; that is why it was asserted above.
    EXPECT_LT(beginAt, alpha);
    EXPECT_LT(alpha, alphabet) << capturedNativeLog;
    EXPECT_LT(alphabet, beta) << capturedNativeLog;
    EXPECT_LT(beta, endAt) << capturedNativeLog;
    // The natives are elements of a local array, so the bindings are undone before it goes away.
    for (auto& object : objects) (*object)->clearPrivateData();
}

TEST_F(GlobalBindingsTest, SetExtendPropertyNeedsEveryPiece) {
    struct Case {
        const char* setup;
        bool expected;
    };
    const Case cases[] = {
        {"cc = {Class: {extend: function() {}}}; jsb.Thing = {};", true},
        {"cc = undefined; jsb.Thing = {};", false},
        {"cc = {}; jsb.Thing = {};", false},
        {"cc = {Class: {extend: 5}}; jsb.Thing = {};", false},
        {"cc = {Class: {extend: function() {}}}; jsb.Thing = 3;", false},
        {"cc = {Class: {extend: function() {}}}; delete jsb.Thing;", false},
    };
    for (const Case& each : cases) {
        // Repeating "var cc;" does not reset the variable, so each setup assigns cc itself.
        // jsb.Thing also carries over between cases, and the last one has to delete it.
        eval(std::string("var cc; ") + each.setup);
        EXPECT_EQ(setExtendProperty("jsb", "Thing"), each.expected) << each.setup;
        if (each.expected) {
            EXPECT_TRUE(eval("jsb.Thing.extend === cc.Class.extend").toBoolean());
        }
    }
    // After the last case cc is complete again, which leaves the missing namespace as the reason
    // for the refusal.
    EXPECT_FALSE(setExtendProperty("missingNamespace", "Thing"));
}

} // namespace
} // namespace kestrel::test
