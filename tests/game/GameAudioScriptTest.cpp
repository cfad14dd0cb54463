// The script classes cc.VXWwiseEngine, cc.VXSpeecher and cc.SAPI5Helper on a
// started script engine: their members, the irregular ones (SetBasePath, the
// statics, the counts and conversions that refuse), the singletons' script
// objects, script-made objects working on their own natives, and speech that
// reaches the wave output of this process.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Scheduler.h"
#include "game/gameaudio/VXWwiseEngine.h"
#include "game/speech/SAPI5Helper.h"
#include "game/speech/VXSpeecher.h"
#include "game/bindings/SAPI5HelperBindings.h"
#include "game/bindings/VXSpeecherBindings.h"
#include "game/bindings/VXWwiseEngineBindings.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/scripting/EngineFixture.h"
#include "tests/support/ScopedEnvironment.h"

namespace kestrel::test {
namespace {

// Runs short scripts in a started engine and compares the results, turned into strings, with
// expected text; refused calls are recognised by the error text gathered in the fixture's log, so
// tests clear that log before provoking one. SetUp first secures the wave output and the
// scheduler, then adds the three binding callbacks, which have to be in place before start() for
// the classes to exist in script. TearDown goes the other way: game audio stops, the script engine
// is cleaned up, and the type registry goes last. The wave output and the singletons are shared by
// the process, so a test may not assume that it is their first user.
class GameAudioScriptTest : public EngineTest {
protected:
    void SetUp() override {
        WaveOutput::instance();
        // An existing scheduler is kept, because it is shared by the tests of this process.
        if (!engineScheduler()) setEngineScheduler(std::make_shared<Scheduler>());
        engine = se::ScriptEngine::getInstance();
        JSBTypeRegistry::init();
        engine->addRegisterCallback(registerVXWwiseEngineBindings);
        engine->addRegisterCallback(registerVXSpeecherBindings);
        engine->addRegisterCallback(registerSAPI5HelperBindings);
        ASSERT_TRUE(engine->start());
    }
    void TearDown() override {
        // Runs even after tests that never called init. An engine left running would make the next
        // test's init fail, since a second start is refused.
        VXWwiseEngine::getInstance()->uninit();
        engine->cleanup();
        JSBTypeRegistry::destroy();
    }
    // Takes one expression without a semicolon, because it is placed inside String(...);
    // statements go through eval. An array comes back joined by commas, so [1, 50] reads "1,50",
    // and a call without a result reads "undefined". The result is copied into a std::string
    // before the handle scope closes.
    std::string text(const std::string& script) {
        se::ScopedHandleScope scope;
        return eval("String(" + script + ")").toString();
    }
    // The instance functions of a class's prototype, in definition order.
    std::string prototypeFunctions(const std::string& cls) {
        // Own property names include non-enumerable members and leave out inherited ones, so the
        // text shows exactly what the binding put on this prototype.
        return text("Object.getOwnPropertyNames(" + cls + ".prototype).filter(function (n) {"
                    "  return n !== 'constructor' && typeof " + cls + ".prototype[n] === 'function'; }).join(',')");
    }
    // The typeof filter drops a constructor's own "length", "name" and "prototype", which are not
    // functions. The names are sorted, so unlike the prototype lists these do not depend on the
    // order of registration.
    std::string staticFunctions(const std::string& cls) {
        return text("Object.getOwnPropertyNames(" + cls + ").filter(function (n) {"
                    "  return typeof " + cls + "[n] === 'function'; }).sort().join(',')");
    }

    TemporaryTree tree;
};

TEST_F(GameAudioScriptTest, ClassesHaveTheirMembers) {
    // Adding, removing or moving a bound method changes this text, so the list has to follow the
    // binding's order.
    EXPECT_EQ(prototypeFunctions("cc.VXWwiseEngine"),
              "UnregisterAllGameObj,GetIDFromString,stopGameObjectAll,registerGameObject,loadBank,"
              "setGameObjectPosition,loadFilePackage,unloadBank,resumeAll,SetGameObjectOutputBusVolume,setState,"
              "setDefaultListener,getSourcePosition,stopEvent,init,uninit,pauseAll,addBasePath,SetRTPCValue,"
              "unloadFilePackage,SetObjectObstructionAndOcclusion,setListenerPosition,update,setIDListenerPosition,"
              "unloadFilePackageAll,SetCurrentLanguage,setSwitch,setGameObjectVolume,postEventFun,SetBasePath,"
              "ExecuteActionOnEvent,unregisterGameObject,wwisePostTrigger,postEvent");
    EXPECT_EQ(staticFunctions("cc.VXWwiseEngine"), "destroy,getGameObjectId,getInstance");
    EXPECT_EQ(prototypeFunctions("cc.VXSpeecher"),
              "SpeakStart,speak,stop,isSpeaking,getPlaying,getId,setPosition,setSpeecher,getSpeecher,setVolume,"
              "getVolume,setPitch,getPitch,setSpeed,getSpeed");
    EXPECT_EQ(staticFunctions("cc.VXSpeecher"), "destroy,getInstance");
    EXPECT_EQ(prototypeFunctions("cc.SAPI5Helper"), "init,speak,stop,isSpeaking,setRate,setVolume,getUserUILanguage");
    EXPECT_EQ(staticFunctions("cc.SAPI5Helper"), "destroy,getInstance");
    // No parent class in script.
    EXPECT_EQ(text("[cc.VXWwiseEngine, cc.VXSpeecher, cc.SAPI5Helper].map(function (c) {"
                   "  return Object.getPrototypeOf(c.prototype) === Object.prototype; }).join()"),
              "true,true,true");
}

TEST_F(GameAudioScriptTest, WwiseIrregularMembers) {
    // An event with an empty action list lets the bank load without any sound file.
    tree.write("banks/main.json", R"({"bank": "Main", "events": [{"name": "Nothing", "actions": []}]})");
    tree.makeDirectory("elsewhere");
    eval("var wwise = cc.VXWwiseEngine.getInstance();");
    EXPECT_EQ(text("wwise === cc.VXWwiseEngine.getInstance()"), "true");

    // SetBasePath converts its argument and adds nothing: the bank's folder
    // stays unknown to the engine.
    ASSERT_EQ(text("wwise.init('" + tree.path("elsewhere") + "')"), "true");
    // Called from C++, the same method does change the path list, as GameAudioTest.cpp checks;
    // only the script side yields undefined and leaves the list alone.
    EXPECT_EQ(text("wwise.SetBasePath('" + tree.path("banks") + "')"), "undefined");
    EXPECT_EQ(text("wwise.loadBank('main.json')"), "0");
    eval("wwise.addBasePath('" + tree.path("banks") + "');");
    EXPECT_GT(std::stoi(text("wwise.loadBank('main.json')")), 0);

    // The counter is a static of the class, unsigned, one more each call.
    EXPECT_EQ(text("cc.VXWwiseEngine.getGameObjectId() + 1 === cc.VXWwiseEngine.getGameObjectId()"), "true");
    // Statics sit on the constructor, so an instance does not have them.
    EXPECT_EQ(text("typeof wwise.getGameObjectId"), "undefined");
    // Ids at or above 2^31 come back signed.
    EXPECT_EQ(text("wwise.GetIDFromString('Play') | 0"), text("wwise.GetIDFromString('Play')"));

    // Each row pairs a call with text its error must contain. The rows cover three kinds of
    // refusal: a wrong argument count, a value that does not convert (NaN as a coordinate), and a
    // receiver without a native object.
    const struct {
        const char* call;
        const char* line;
    } refusals[] = {
        {"wwise.postEvent('Nothing', 1, 2)", "wrong number of arguments: 3, was expecting 2"},
        {"wwise.setGameObjectPosition(1, NaN, 0, 0)",
         "js_VXWwiseEngine_VXWwiseEngine_setGameObjectPosition : Error processing arguments"},
        {"wwise.SetBasePath()", "wrong number of arguments: 0, was expecting 1"},
        {"wwise.setListenerPosition(0, 0, 0, 0, 0, 1, 0, 1)", "wrong number of arguments: 8, was expecting 9"},
        {"cc.VXWwiseEngine.prototype.update.call({})", "js_VXWwiseEngine_VXWwiseEngine_update : Invalid Native Object"},
    };
    for (const auto& row : refusals) {
        // Without this, a message left by an earlier row could satisfy the search.
        log.clear();
        EXPECT_EQ(text(row.call), "undefined") << row.call;
        EXPECT_NE(log.errorText.find(row.line), std::string::npos) << row.call << "\n" << log.errorText;
    }
}

TEST_F(GameAudioScriptTest, ObjectsMadeWithNewWorkOnTheirOwnNative) {
    tree.makeDirectory("elsewhere");
    tree.write("own/own.json", R"({"bank": "Own", "events": [{"name": "Nothing", "actions": []}]})");
    eval("var singleton = cc.VXWwiseEngine.getInstance(); var own = new cc.VXWwiseEngine();");
    EXPECT_EQ(text("own !== singleton"), "true");
    // The script-made object starts the engine with its own file access: the
    // singleton's base paths do not serve it.
    eval("singleton.addBasePath('" + tree.path("elsewhere") + "');");
    ASSERT_EQ(text("own.init('" + tree.path("own") + "')"), "true");
    EXPECT_GT(std::stoi(text("own.loadBank('own.json')")), 0);
    // The engine is stopped first; clearing the variable then drops the script's reference, so
    // that the collection below can take the object.
    eval("own.uninit(); own = null;");
    engine->collectGarbage();
    // The singleton survives the collection of the other object.
    EXPECT_EQ(text("singleton.GetIDFromString('x') === cc.VXWwiseEngine.getInstance().GetIDFromString('x')"),
              "true");
}

TEST_F(GameAudioScriptTest, DestroyUnbindsTheSingletonsScriptObjects) {
    for (const std::string cls : {"VXWwiseEngine", "VXSpeecher", "SAPI5Helper"}) {
        // Each chosen member takes no arguments, so a wrong count cannot be the cause of the
        // refusal.
        const std::string member = cls == "VXWwiseEngine" ? "update" : cls == "VXSpeecher" ? "getId" : "stop";
        // "var" may be declared again in the same global scope, which the loop relies on. Holding
        // the old object in a variable keeps it reachable after destroy().
        eval("var old = cc." + cls + ".getInstance(); cc." + cls + ".destroy();");
        log.clear();
        EXPECT_EQ(text("old." + member + "()"), "undefined") << cls;
        EXPECT_NE(log.errorText.find("js_" + cls + "_" + cls + "_" + member + " : Invalid Native Object"),
                  std::string::npos)
            << cls << "\n" << log.errorText;
        // A new script object is handed out after destroy(); the old one is not bound again.
        EXPECT_EQ(text("cc." + cls + ".getInstance() !== old"), "true") << cls;
    }
}

TEST_F(GameAudioScriptTest, SpeecherAccessorsCountsAndSpeech) {
    // Points the speech file into this test's own folder, before any speech is started.
    VXSpeecher::settings().outputPath = tree.path("msc/tts_sample.wav");
    tree.makeDirectory("msc");
    // A fresh object rather than the singleton, so the values read next are the defaults, whatever
    // other tests did.
    eval("var speecher = new cc.VXSpeecher();");
    EXPECT_EQ(text("[speecher.getSpeecher(), speecher.getVolume(), speecher.getPitch(), speecher.getSpeed()]"),
              "1,50,50,70");
    // The setters do not clamp: -5 and 300 are read back unchanged.
    eval("speecher.setSpeecher(2); speecher.setVolume(-5); speecher.setPitch(300); speecher.setSpeed(0);");
    EXPECT_EQ(text("[speecher.getSpeecher(), speecher.getVolume(), speecher.getPitch(), speecher.getSpeed()]"),
              "2,-5,300,0");

    // Four arguments instead of five: refused, nothing starts.
    log.clear();
    EXPECT_EQ(text("speecher.SpeakStart('hello', false, 0, 0)"), "undefined");
    EXPECT_NE(log.errorText.find("wrong number of arguments: 4, was expecting 5"), std::string::npos) << log.errorText;
    EXPECT_EQ(text("cc.VXSpeecher.getInstance().getPlaying()"), "false");

    // The singleton speaks on the worker; the flag is up at once and the id
    // names a playing sound afterwards.
    const size_t framesBefore = readWave(WaveOutput::instance().file()).frames();
    eval("var tts = cc.VXSpeecher.getInstance(); var started = tts.SpeakStart('Good morning, players.', true, 1, 2, 3);");
    // Only the type is checked here; the id used below is read from getId() once the flag has
    // dropped.
    EXPECT_EQ(text("typeof started"), "number");
    // getPlaying() turning false does not mean the sound is over: isSpeaking() is still expected
    // to be true for the id right afterwards.
    ASSERT_TRUE(pumpUntil([&] { return text("tts.getPlaying()") == "false"; }, 10.0));
    const int id = std::stoi(text("tts.getId()"));
    ASSERT_GT(id, 0);
    EXPECT_EQ(text("tts.isSpeaking(" + std::to_string(id) + ")"), "true");
    eval("tts.setPosition(" + std::to_string(id) + ", -10000, 2, 3);");
    // The mixer writes the speech out in real time, however busy the machine.
    EXPECT_TRUE(pumpUntil(
        [&] {
            // Read anew on each poll, because the mixer goes on adding frames.
            const WaveRecording recording = readWave(WaveOutput::instance().file());
            return rms(recording.channel(0, framesBefore, recording.frames())) > 0.005;
        },
        5.0));
    eval("tts.stop(" + std::to_string(id) + ");");
    // Asked without pumping, so stop() must have taken effect by the time it returns.
    EXPECT_EQ(text("tts.isSpeaking(" + std::to_string(id) + ")"), "false");
}

TEST_F(GameAudioScriptTest, SystemVoiceFromScript) {
    eval("var voice = cc.SAPI5Helper.getInstance();");
    // Before init: silent, no error.
    log.clear();
    eval("voice.speak('not heard', ''); voice.setRate(25); voice.setVolume(-1);");
    EXPECT_EQ(text("voice.isSpeaking()"), "false");
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
    {
        // LC_ALL and LC_MESSAGES take precedence over LANG, so both are cleared to let LANG
        // decide. "de_DE.UTF-8" then becomes "de-DE": the encoding is dropped and the underscore
        // turns into a hyphen.
        ScopedEnvironment all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", "de_DE.UTF-8");
        EXPECT_EQ(text("voice.getUserUILanguage()"), "de-DE");
    }

    // A repeated init must leave the voice usable, which the next sentence shows.
    eval("voice.init(); voice.init();");
    // The sentence is long so that polling can catch the voice while it is still speaking.
    eval("voice.speak('This is a rather long sentence spoken by the system voice for the test.', 'ignored');");
    EXPECT_TRUE(pumpUntil([&] { return text("voice.isSpeaking()") == "true"; }, 5.0));
    eval("voice.stop();");
    EXPECT_TRUE(pumpUntil([&] { return text("voice.isSpeaking()") == "false"; }, 2.0));

    log.clear();
    EXPECT_EQ(text("voice.speak('one')"), "undefined");
    EXPECT_NE(log.errorText.find("wrong number of arguments: 1, was expecting 2"), std::string::npos) << log.errorText;
    // The argument count is right this time, so the refusal comes from converting the text to a
    // number and has a different message. That is why the log needs no clearing in between.
    EXPECT_EQ(text("voice.setRate('fast')"), "undefined");
    EXPECT_NE(log.errorText.find("js_SAPI5Helper_SAPI5Helper_setRate : Error processing arguments"),
              std::string::npos)
        << log.errorText;
}

} // namespace
} // namespace kestrel::test
