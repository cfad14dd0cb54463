// The script classes jsb.AudioEngine and jsb.AudioProfile on a started script
// engine: their members, the argument rules of play2d, preload and getProfile,
// finish and load callbacks reaching script, and the profile objects' ownership.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "audio/AudioEngine.h"
#include "core/Scheduler.h"
#include "scripting/auto/AudioEngineBindings.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/scripting/EngineFixture.h"

namespace kestrel::test {
namespace {

// Drives the native audio engine through script: each test evaluates script strings on a freshly
// started engine and compares the results with native state and with the error text the base
// fixture captures. Script globals made by one eval stay for the next within a test, so later
// lines build on earlier ones. Callbacks arrive only while a test pumps the scheduler, which is
// why tests that wait for them go through pumpUntilScript. Setup and teardown mirror each other:
// the bindings are added before the script engine starts, and audio ends before that engine is
// cleaned up.
class AudioEngineScriptTest : public EngineTest {
protected:
    void SetUp() override {
        WaveOutput::instance();
        // The engine's timers and posted work run when the tests pump them.
        if (!engineScheduler()) setEngineScheduler(std::make_shared<Scheduler>());
        engine = se::ScriptEngine::getInstance();
        JSBTypeRegistry::init();
        // Must come before start(), which runs the registered callbacks; without it the scripts
        // below would find no jsb.AudioEngine.
        engine->addRegisterCallback(registerAudioEngineBindings);
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(engine->start());
    }
    // Audio ends first, while the script engine that owns the functions held by finish callbacks
    // is still alive; the type registry goes last, after cleanup. The sound limit is static and
    // would outlast the test, so it is put back to 32.
    void TearDown() override {
        AudioEngine::end();
        AudioEngine::setMaxAudioInstance(32);
        engine->cleanup();
        JSBTypeRegistry::destroy();
    }
    // The value is converted to a std::string before the handle scope closes, so the result
    // doesn't depend on any script handle.
    std::string text(const std::string& script) {
        se::ScopedHandleScope scope;
        return eval(script).toString();
    }
    double number(const std::string& script) {
        se::ScopedHandleScope scope;
        return eval(script).toNumber();
    }
    // Runs the engine's timers and posted work, as the main loop does, until
    // the script condition holds.
    bool pumpUntilScript(const std::string& condition, double seconds = 5.0) {
        // The condition is evaluated anew at each check and must be a single expression, since it
        // is wrapped in String(...). Only a real true ends the wait: a truthy 1 becomes "1" and
        // the pumping goes on until the time is up.
        return pumpUntil([&] { return text("String(" + condition + ")") == "true"; }, seconds);
    }
    std::string sound(const std::string& name, const std::string& extension, double seconds) {
        const std::string path = makeSound(tree, name, extension, 44100, 1, seconds, {"sine", "440"});
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. On failure
        // the test goes on with an empty path.
        EXPECT_FALSE(path.empty());
        return path;
    }

    // As a member it outlives both the test body and TearDown, so the sound files exist until the
    // audio engine has ended.
    TemporaryTree tree;
};

TEST_F(AudioEngineScriptTest, ClassesHaveTheirMembers) {
    // The sorted list is compared whole, so a function added to the class fails this as surely as
    // one missing. The filter drops own properties that aren't functions.
    EXPECT_EQ(text("Object.getOwnPropertyNames(jsb.AudioEngine).filter(function (n) {"
                   "  return typeof jsb.AudioEngine[n] === 'function'; }).sort().join(',')"),
              "end,getCurrentTime,getDefaultProfile,getDuration,getDurationFromFile,getMaxAudioInstance,"
              "getPlayingAudioCount,getProfile,getState,getVolume,isEnabled,isLoop,lazyInit,pause,pauseAll,"
              "play2d,preload,resume,resumeAll,setCurrentTime,setEnabled,setFinishCallback,setLoop,"
              "setMaxAudioInstance,setVolume,stop,stopAll,uncache,uncacheAll");
    // Each property is reachable on an object but isn't among its own enumerable keys.
    EXPECT_EQ(text("var q = new jsb.AudioProfile(); ['name', 'maxInstances', 'minDelay'].map(function (n) {"
                   "  return n + ':' + (n in q) + ':' + Object.keys(q).includes(n); }).join(',')"),
              "name:true:false,maxInstances:true:false,minDelay:true:false");
    // Constructor arguments are accepted and ignored: 1, 2, 3 still give an empty name and two
    // zeros.
    EXPECT_EQ(text("var p = new jsb.AudioProfile(1, 2, 3); p.name + '|' + p.maxInstances + '|' + p.minDelay"), "|0|0");
    EXPECT_TRUE(eval("jsb.AudioEngine.lazyInit()").toBoolean());
}

TEST_F(AudioEngineScriptTest, Play2dArguments) {
    const std::string path = sound("tone", ".ogg", 2.0);
    // The path is pasted between single quotes, so it must hold no quote or backslash.
    eval("var path = '" + path + "';");
    // A path alone: once, at full volume, without a profile.
    const double once = number("jsb.AudioEngine.play2d(path)");
    ASSERT_GE(once, 0);
    EXPECT_EQ(text("String(jsb.AudioEngine.isLoop(" + std::to_string(int(once)) + "))"), "false");
    EXPECT_EQ(number("jsb.AudioEngine.getVolume(" + std::to_string(int(once)) + ")"), 1.0);
    // Any truthy value loops; null as profile plays without one.
    const double looped = number("jsb.AudioEngine.play2d(path, 1, 0.5, null)");
    ASSERT_GE(looped, 0);
    EXPECT_EQ(text("String(jsb.AudioEngine.isLoop(" + std::to_string(int(looped)) + "))"), "true");
    EXPECT_EQ(number("jsb.AudioEngine.getVolume(" + std::to_string(int(looped)) + ")"), 0.5);
    EXPECT_EQ(number("jsb.AudioEngine.getPlayingAudioCount()"), 2);

    struct Case {
        const char* call;
        const char* line;
    };
    // Each call is paired with a part of the error it must log. A wrong count is reported as
    // "expecting 4" even though play2d also takes a path alone.
    const Case refused[] = {
        {"jsb.AudioEngine.play2d(path, false, 'loud')", "js_audioengine_AudioEngine_play2d : Error processing arguments"},
        {"jsb.AudioEngine.play2d(path, false, NaN)", "js_audioengine_AudioEngine_play2d : Error processing arguments"},
        {"jsb.AudioEngine.play2d(path, false, 1, 'effects')",
         "js_audioengine_AudioEngine_play2d : Error processing arguments"},
        {"jsb.AudioEngine.play2d(path, false, 1, {})", "js_audioengine_AudioEngine_play2d : Error processing arguments"},
        {"jsb.AudioEngine.play2d()", "wrong number of arguments: 0, was expecting 4"},
        {"jsb.AudioEngine.play2d(path, false, 1, null, 5)", "wrong number of arguments: 5, was expecting 4"},
        {"jsb.AudioEngine.getState()", "wrong number of arguments: 0, was expecting 1"},
        {"jsb.AudioEngine.setVolume(0, 'x')", "js_audioengine_AudioEngine_setVolume : Error processing arguments"},
        {"jsb.AudioEngine.pause('first')", "js_audioengine_AudioEngine_pause : Error processing arguments"},
    };
    for (const Case& c : refused) {
        // Without this, a line logged by an earlier case could satisfy the searches below.
        log.clear();
        // A refused call gives undefined, unlike the -1 that play2d returns when a limit stops the
        // sound.
        EXPECT_EQ(text("String(" + std::string(c.call) + ")"), "undefined") << c.call;
        EXPECT_NE(log.errorText.find(c.line), std::string::npos) << c.call << "\n" << log.errorText;
        EXPECT_NE(log.errorText.find("[ERROR] Failed to invoke"), std::string::npos) << c.call;
        // Still the two sounds from above: the refused call neither started nor stopped one.
        EXPECT_EQ(number("jsb.AudioEngine.getPlayingAudioCount()"), 2) << c.call;
    }
    // A boolean passes as a number, unlike the strings above: true asks for id 1.
    EXPECT_EQ(number("jsb.AudioEngine.getState(true)"), AudioEngine::getState(1));
}

TEST_F(AudioEngineScriptTest, ProfilesFromScriptAndFromTheEngine) {
    const std::string path = sound("tone", ".mp3", 2.0);
    eval("var path = '" + path + "';");
    // The engine's default profile: one object while it lives, and its limit applies at once.
    EXPECT_EQ(text("String(jsb.AudioEngine.getDefaultProfile() === jsb.AudioEngine.getDefaultProfile())"), "true");
    eval("jsb.AudioEngine.getDefaultProfile().maxInstances = 1;");
    EXPECT_EQ(AudioEngine::getDefaultProfile()->maxInstances, 1u);
    // Playing without a profile counts against the default one, so with a limit of 1 the first
    // play starts and the second gets -1.
    EXPECT_GE(number("jsb.AudioEngine.play2d(path)"), 0);
    EXPECT_EQ(number("jsb.AudioEngine.play2d(path)"), -1);

    // A script profile is a copy the engine takes at the next play.
    eval("var mine = new jsb.AudioProfile(); mine.name = 3; mine.maxInstances = 1;");
    EXPECT_EQ(text("mine.name"), "3");
    // Naming the profile in script doesn't make it known to the engine; it is found only after a
    // play has used it.
    EXPECT_EQ(text("String(jsb.AudioEngine.getProfile(3))"), "null");
    // This starts although the default profile is already at its limit, because the limit of the
    // profile passed in applies instead.
    EXPECT_GE(number("jsb.AudioEngine.play2d(path, false, 1, mine)"), 0);
    EXPECT_EQ(number("jsb.AudioEngine.play2d(path, false, 1, mine)"), -1);
    EXPECT_EQ(text("var found = jsb.AudioEngine.getProfile(3); found.name + '|' + found.maxInstances"), "3|1");
    eval("mine.maxInstances = 5;");
    // The engine's copy keeps 1 while the script object now holds 5. The number 3 and the string
    // '3' find the same profile.
    EXPECT_EQ(number("jsb.AudioEngine.getProfile('3').maxInstances"), 1);

    log.clear();
    eval("mine.maxInstances = 'many';");
    EXPECT_NE(log.errorText.find("js_audioengine_AudioProfile_set_maxInstances : Error processing new value"),
              std::string::npos)
        << log.errorText;
    // The rejected assignment left the earlier 5 in place.
    EXPECT_EQ(number("mine.maxInstances"), 5);
    eval("mine.minDelay = 0.25;");
    EXPECT_EQ(number("mine.minDelay"), 0.25);
    log.clear();
    EXPECT_EQ(text("String(jsb.AudioEngine.getProfile())"), "undefined");
    // The newline in the search shows that this message ends at the count, with no expected number
    // after it as play2d has.
    EXPECT_NE(log.errorText.find("wrong number of arguments: 0\n"), std::string::npos) << log.errorText;

    // Ending the engine drops its default profile: the old object no longer reaches it.
    eval("var oldDefaults = jsb.AudioEngine.getDefaultProfile(); jsb.AudioEngine.end();");
    log.clear();
    EXPECT_EQ(text("String(oldDefaults.maxInstances)"), "undefined");
    EXPECT_NE(log.errorText.find("js_audioengine_AudioProfile_get_maxInstances : Invalid Native Object"),
              std::string::npos)
        << log.errorText;
    // A new default profile is made on request and starts at 0, not at the 1 set before the end.
    EXPECT_EQ(number("jsb.AudioEngine.getDefaultProfile().maxInstances"), 0);
}

TEST_F(AudioEngineScriptTest, CollectedProfileObjects) {
    void* scriptMade = nullptr;
    void* engineOwned = nullptr;
    {
        // Only raw pointers leave this block. Once the scope closes, no handle keeps either object
        // from being collected.
        se::ScopedHandleScope scope;
        scriptMade = eval("new jsb.AudioProfile()").toObject()->getPrivateData();
        engineOwned = eval("jsb.AudioEngine.getDefaultProfile()").toObject()->getPrivateData();
    }
    ASSERT_NE(scriptMade, nullptr);
    ASSERT_EQ(engineOwned, AudioEngine::getDefaultProfile());
    EXPECT_NE(se::ScriptOwnedNativePtrMap::find(scriptMade), se::ScriptOwnedNativePtrMap::end());
    EXPECT_EQ(se::ScriptOwnedNativePtrMap::find(engineOwned), se::ScriptOwnedNativePtrMap::end());
    // Collecting the script-made object deletes its profile; collecting the
    // wrapper of the engine's own profile leaves that profile alone.
    for (int pass = 0; pass < 3; ++pass) engine->collectGarbage();
    // The pointer serves only as a lookup key here; its profile is gone and must not be
    // dereferenced.
    EXPECT_EQ(se::ScriptOwnedNativePtrMap::find(scriptMade), se::ScriptOwnedNativePtrMap::end());
    // Written natively and read back through script, the 4 shows that both sides still reach the
    // same living profile.
    AudioEngine::getDefaultProfile()->maxInstances = 4;
    EXPECT_EQ(number("jsb.AudioEngine.getDefaultProfile().maxInstances"), 4);
}

TEST_F(AudioEngineScriptTest, FinishAndLoadCallbacksReachScript) {
    const std::string path = sound("short", ".ogg", 0.2);
    // The finish function is created inside a function of its own and kept only as a WeakRef, so
    // no script variable holds it and the engine's callback is its one strong owner. The strict
    // comparison with id checks that the callback receives the very number play2d returned.
    eval("var path = '" + path + "'; var heard = []; var loaded = [];"
         "var id = jsb.AudioEngine.play2d(path);"
         "var refs = [];"
         "(function () {"
         "  var f = function (finished, file) { heard.push(finished + '|' + file + '|' + (finished === id)); };"
         "  refs.push(new WeakRef(f));"
         "  jsb.AudioEngine.setFinishCallback(id, f);"
         "})();"
         "jsb.AudioEngine.preload(path, function (ok) { loaded.push('present:' + ok); });"
         "jsb.AudioEngine.preload(path + '.missing.ogg', function (ok) { loaded.push('missing:' + ok); });");
    ASSERT_TRUE(pumpUntilScript("heard.length === 1 && loaded.length === 2")) << text("heard.join() + '/' + loaded.join()");
    EXPECT_EQ(text("heard[0]"), text("String(id)") + "|" + path + "|true");
    // Sorted because the two load callbacks may arrive in either order.
    EXPECT_EQ(text("loaded.slice().sort().join(',')"), "missing:false,present:true");

    // The callback let go of its function after the call.
    pumpFor(0.1);
    for (int pass = 0; pass < 3; ++pass) engine->collectGarbage();
    EXPECT_EQ(text("String(refs[0].deref())"), "undefined");

    log.clear();
    // Null is accepted as "no callback" and logs nothing.
    eval("var second = jsb.AudioEngine.play2d(path); jsb.AudioEngine.setFinishCallback(second, null);");
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
    eval("jsb.AudioEngine.setFinishCallback('x', function () {});");
    EXPECT_NE(log.errorText.find("js_audioengine_AudioEngine_setFinishCallback : Error processing arguments"),
              std::string::npos);
    log.clear();
    eval("jsb.AudioEngine.preload(path, null, 1);");
    EXPECT_NE(log.errorText.find("wrong number of arguments: 3\n"), std::string::npos) << log.errorText;
    // The state turns to -1 once the second sound is over; only then does an unchanged count in
    // heard prove that its finish called no script function.
    ASSERT_TRUE(pumpUntilScript("jsb.AudioEngine.getState(second) === -1"));
    EXPECT_EQ(text("String(heard.length)"), "1");
}

// All 33 plays run in one eval, and the sound lasts 3 seconds so that the first is still playing
// when the last is asked for. Ids 0 to 31 of the array are valid and ids[32] is -1, which gives
// "32|-1".
TEST_F(AudioEngineScriptTest, TheThirtyThirdSoundIsRefused) {
    const std::string path = sound("long", ".ogg", 3.0);
    EXPECT_EQ(text("var path = '" + path + "'; var ids = [];"
                   "for (var i = 0; i < 33; ++i) ids.push(jsb.AudioEngine.play2d(path));"
                   "ids.filter(function (id) { return id >= 0; }).length + '|' + ids[32]"),
              "32|-1");
}

} // namespace
} // namespace kestrel::test
