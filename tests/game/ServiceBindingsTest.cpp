// The script objects of the game services as main.js sees them after
// registerAllModules: "AgoraNative", "GCloudMsgNative" and cc.OtherTestRud,
// their members, their conversions and refusals, and the events that come
// back through "AgoraNativeCallbackHandler" and "txGvoice".
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "core/Scheduler.h"
#include "game/ModuleRegistry.h"
#include "game/VoiceBindings.h"
#include "game/device/OtherTestRud.h"
#include "game/services/GameServiceSettings.h"
#include "game/voice/AgoraNative.h"
#include "game/voice/AgoraRtcSimulator.h"
#include "game/voice/GCloudMsgWrapper.h"
#include "game/voice/VoiceMessageEngine.h"
#include "tests/scripting/EngineFixture.h"
#include "tests/support/LocalFtpServer.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryTree.h"

namespace kestrel::test {
namespace {

// Drives the services from script through the real registration, with a scheduler that moves only
// when a test advances it. Events from the services end up in the script array heard.
class ServiceBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scheduler is installed and the modules are registered before the engine starts, so
        // the service objects exist when the script below runs.
        kestrel::setEngineScheduler(scheduler);
        ASSERT_TRUE(registerAllModules());
        ASSERT_TRUE(engine->start());
        // Each handler pushes 'name:text', so a test can compare the order and the content of the
        // events as one joined string. The property names, odd spellings included, are the ones
        // the handlers are looked up by.
        eval("var heard = [];"
             "function keep(name) { return function(text) { heard.push(name + ':' + text); }; }"
             "var AgoraNativeCallbackHandler = { onJoinChannelSuccess: keep('join'), onUserJoined: keep('user'),"
             "  onUserOffline: keep('offline'), onLeaveChannel: keep('leave'), onError: keep('error') };"
             "var txGvoice = { gvoice_OnUploadReccordFileComplete: keep('uploaded'),"
             "  OnDownloadRecordFileComplete: keep('downloaded'), OnPlayRecordFilComplete: keep('played'),"
             "  OnSpeechToTextFilComplete: keep('text') };");
    }
    // The service singletons go while the script engine is still up, and the scheduler is taken
    // away last. They belong to the process: if one survived, the next test could not see the "no
    // engine yet" answers it expects.
    void TearDown() override {
        AgoraNative::destroyInstance();
        GCloudMsgWrapper::destroyInstance();
        engine->cleanup();
        kestrel::setEngineScheduler(nullptr);
    }
    // Fails the test only when the script itself fails. A binding that refuses its arguments logs
    // and gives undefined instead, so tests of refusals look at the result or the log.
    se::Value eval(const std::string& text) {
        se::ScopedHandleScope scope;
        se::Value result;
        EXPECT_TRUE(engine->evalString(text.c_str(), -1, &result)) << text;
        return result;
    }
    // Expressions that may give a number or undefined are wrapped in String(...), so script does
    // the conversion and undefined can be told from an empty text.
    std::string text(const std::string& expression) { return eval(expression).toString(); }
    // Runs frames (script's poll first) until script has heard `count` events, at most five seconds.
    void runFramesUntilHeard(int count, const std::string& eachFrame = "") {
        // On a timeout the loop just ends; the caller's comparison of heard then fails and shows
        // which events did arrive.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!eachFrame.empty()) eval(eachFrame);
            scheduler->advance(1.0f / 60);
            if (eval("heard.length").toInt32() >= count) return;
            // Scheduler time moves by a sixtieth of a second per turn whatever the clock says. The
            // real pause gives other threads a chance to hand over their events.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::shared_ptr<kestrel::Scheduler> scheduler = std::make_shared<kestrel::Scheduler>();
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    CapturedScriptLog log;
};

// Compares the joined names, so a member that is added, renamed or registered in another order
// fails here.
TEST_F(ServiceBindingsTest, TheObjectsHaveTheirMembers) {
    EXPECT_EQ(text("Object.keys(AgoraNative).join(',')"),
              "init,joinChannel,leaveChannel,enableLocalAudio,muteLocalAudioStream,muteAllRemoteAudioStreams,"
              "muteRemoteAudioStream,adjustRecordingSignalVolume,adjustPlaybackSignalVolume");
    EXPECT_EQ(text("Object.keys(GCloudMsgNative).join(',')"),
              "init,startRecord,stopRecord,uploadRecordedFile,downloadRecordedFile,playRecordedFile,stopPlayFile,"
              "speechToText,poll");
    // The methods of a class sit on its prototype beside constructor, which is filtered out.
    // getInstance and destroy belong to the class itself and are checked apart.
    EXPECT_EQ(text("Object.getOwnPropertyNames(cc.OtherTestRud.prototype).filter(function(n) {"
                   " return n !== 'constructor'; }).join(',')"),
              "getManufacturer,getModel,writeZirerLog,getMacaddr,otherZirerInterface,getSystem,uploadlog,getDevice,"
              "restart");
    EXPECT_EQ(text("typeof cc.OtherTestRud.getInstance + typeof cc.OtherTestRud.destroy"), "functionfunction");
}

// Results tell the refusals apart: undefined means too few arguments, -1 that there is no engine,
// and 0 is the SDK's success. Surplus arguments are ignored.
TEST_F(ServiceBindingsTest, VoiceChatFromScriptWithARemoteUser) {
    EXPECT_EQ(text("String(AgoraNative.joinChannel('', 'guild', 31))"), "-1");  // no engine yet
    EXPECT_EQ(text("String(AgoraNative.init())"), "undefined");
    EXPECT_FALSE(AgoraNative::getInstance()->hasEngine());
    EXPECT_EQ(text("String(AgoraNative.init('scriptApp1', 'extra'))"), "true");
    EXPECT_EQ(text("String(AgoraNative.joinChannel('tok', 'guild'))"), "undefined");
    EXPECT_EQ(text("String(AgoraNative.joinChannel('tok', 'guild', 31, 'extra'))"), "0");
    agora::rtc::SimulatedRtcEngine* local = agora::rtc::processRtcEngine();
    ASSERT_NE(local, nullptr);

    // A second engine in the same process plays user 32 in the same channel. Its events go to a
    // handler of its own, so script hears only those of the local engine.
    agora::rtc::SimulatedRtcEngine remote;
    agora::rtc::IRtcEngineEventHandler silent;
    agora::rtc::RtcEngineContext context;
    context.eventHandler = &silent;
    context.appId = "remote";
    ASSERT_EQ(remote.initialize(context), 0);
    ASSERT_EQ(remote.joinChannel("", "guild", nullptr, 32), 0);
    // Lets the join events arrive before the calls below, which keeps the order compared at the
    // end fixed.
    local->waitForEvents();
    eval("AgoraNative.muteLocalAudioStream(true); AgoraNative.muteAllRemoteAudioStreams(false);"
         "AgoraNative.enableLocalAudio(true); AgoraNative.muteRemoteAudioStream(32, true);"
         "AgoraNative.muteRemoteAudioStream(32);"  // too few: nothing reaches the SDK
         "AgoraNative.adjustRecordingSignalVolume(150); AgoraNative.adjustPlaybackSignalVolume('loud');");
    const agora::rtc::SimulatedRtcEngine::State state = local->state();
    EXPECT_TRUE(state.localAudioMuted);
    EXPECT_EQ(state.mutedRemoteUsers.count(32), 1u);
    EXPECT_EQ(state.recordingSignalVolume, 150);
    // 'loud' is not a number and arrives as 0, while the numeric 150 above passes unchanged.
    EXPECT_EQ(state.playbackSignalVolume, 0);
    ASSERT_EQ(remote.leaveChannel(), 0);
    // The null message must reach script as an empty string inside the error text.
    local->reportError(-17, nullptr);
    EXPECT_EQ(text("String(AgoraNative.leaveChannel('ignored'))"), "0");
    // Two joins, the remote user's departure, the error and the local departure make five events.
    runFramesUntilHeard(5);
    EXPECT_EQ(text("heard.join('|')"),
              "join:31|user:32|offline:32|error:{\"err\":-17, \"msg\":\"\"}|leave:{}");
    EXPECT_NE(log.errorText.find("js_agora_muteRemoteAudioStream"), std::string::npos) << log.errorText;
    EXPECT_NE(log.errorText.find("wrong number of arguments: 2, was expecting 3"), std::string::npos);
}

TEST_F(ServiceBindingsTest, JoinChannelUidConversions) {
    const struct {
        const char* script;
        uint64_t uid;
    } cases[] = {{"31", 31},
                 {"31.9", 31},
                 {"'31'", 0},
                 {"null", 0},
                 {"4294967296", 4294967296ull},
                 {"-1", UINT64_MAX},
                 {"Infinity", UINT64_MAX},
                 {"NaN", UINT64_MAX},
                 {"1e20", UINT64_MAX}};
    // Fractions are dropped, so 31.9 gives 31. A string or null gives 0, even '31'. Negative
    // numbers, NaN, Infinity and values past 64 bits become UINT64_MAX, which no 32-bit uid can
    // equal.
    for (const auto& each : cases) {
        se::ScopedHandleScope scope;
        se::Value value;
        ASSERT_TRUE(engine->evalString(each.script, -1, &value));
        EXPECT_EQ(voiceChatUidFromScript(value), each.uid) << each.script;
    }
    // A uid too large for the SDK is refused, not cut to another user's id.
    eval("AgoraNative.init('scriptApp1')");
    // 4294967296 is 2 to the 32nd, so cutting it to 32 bits would turn it into 0. Both calls are
    // refused with -2, and the engine never enters the channel.
    EXPECT_EQ(text("String(AgoraNative.joinChannel('', 'guild', 4294967296))"), "-2");
    EXPECT_EQ(text("String(AgoraNative.joinChannel('', 'guild', -5))"), "-2");
    EXPECT_FALSE(agora::rtc::processRtcEngine()->state().inChannel);
}

// The script object over the process's voice-message engine. This process
// names no voice-message server, so the key is refused and the calls that need
// it hand the engine's refusal back unchanged; the whole exchange with a real
// server is VoiceMessageBundle's.
TEST_F(ServiceBindingsTest, VoiceMessageCallsFromScript) {
    TemporaryTree home;
    // Points the data folder into the temporary tree for the length of the test, so whatever is
    // stored under it stays out of the user's own.
    ScopedEnvironment data("XDG_DATA_HOME", home.path("data").c_str());
    // Before init the wrapper answers -1 by itself; after it, the same call returns the engine's
    // NeedAuthKey.
    EXPECT_EQ(text("String(GCloudMsgNative.startRecord())"), "-1");
    eval("GCloudMsgNative.init('1234567890', '0f1e2d3c4b5a69788796a5b4c3d2e1f0')");  // too few: changes nothing
    EXPECT_FALSE(GCloudMsgWrapper::getInstance()->isInited());
    EXPECT_NE(log.errorText.find("js_gcloudmsg_init"), std::string::npos) << log.errorText;

    eval("GCloudMsgNative.init('1234567890', '0f1e2d3c4b5a69788796a5b4c3d2e1f0', 'player', 'extra')");
    ASSERT_TRUE(GCloudMsgWrapper::getInstance()->isInited());
    // The cast to the concrete engine is needed for waitForTransfers, which lets the key request
    // end before poll is called. Checking isKeyReady any earlier could pass merely because no
    // answer had come.
    auto* voice = static_cast<gcloud_voice::VoiceMessageEngine*>(gcloud_voice::GetVoiceEngine());
    voice->waitForTransfers();
    eval("GCloudMsgNative.poll()");
    // Being initialised and having a key are separate states: isInited is true above although the
    // key was refused.
    EXPECT_FALSE(GCloudMsgWrapper::getInstance()->isKeyReady());
    EXPECT_EQ(text("String(GCloudMsgNative.startRecord())"), std::to_string(gcloud_voice::NeedAuthKey));
    EXPECT_EQ(text("GCloudMsgNative.stopRecord()"), "");
    EXPECT_EQ(text("String(GCloudMsgNative.uploadRecordedFile())"), "-1");  // no path: refused
    EXPECT_EQ(text("String(GCloudMsgNative.downloadRecordedFile('abc'))"), std::to_string(gcloud_voice::NeedAuthKey));
    EXPECT_EQ(text("String(GCloudMsgNative.speechToText('abc'))"), std::to_string(gcloud_voice::NeedAuthKey));
    EXPECT_EQ(text("String(GCloudMsgNative.playRecordedFile('/etc/passwd'))"), "-1");  // not a message: refused
    EXPECT_EQ(text("String(GCloudMsgNative.stopPlayFile())"), std::to_string(gcloud_voice::NotPlaying));
    EXPECT_EQ(text("typeof GCloudMsgNative.poll()"), "undefined");
}

TEST_F(ServiceBindingsTest, DeviceInformationAndLogUpload) {
    // getInstance hands out one script object for the singleton, while new makes a separate one.
    EXPECT_TRUE(eval("cc.OtherTestRud.getInstance() === cc.OtherTestRud.getInstance()").toBoolean());
    EXPECT_TRUE(eval("new cc.OtherTestRud() !== cc.OtherTestRud.getInstance()").toBoolean());
    eval("var device = cc.OtherTestRud.getInstance();");
    EXPECT_EQ(text("device.getManufacturer()"), "\xCE\xA2\xEF\xBF\xBD\xEF\xBF\xBD");
    // Three numbers, each followed by a semicolon, the last one included.
    EXPECT_TRUE(eval("/^\\d+;\\d+;\\d+;$/.test(device.getModel())").toBoolean()) << text("device.getModel()");
    EXPECT_TRUE(eval("/^[a-z0-9._-]+_(64|32)$/.test(device.getSystem())").toBoolean()) << text("device.getSystem()");
    // Two calls must give different ids. The pattern is strict about case: the third group has
    // lower-case hex digits, the others upper-case.
    EXPECT_TRUE(eval("var a = device.getDevice(), b = new cc.OtherTestRud().getDevice();"
                     "a !== b && /^[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{4}-[0-9A-F]{4}-[0-9A-F]{12}$/.test(a)")
                    .toBoolean());
    // The result is four decimal numbers joined by dots, not the colon-separated hex the method's
    // name suggests.
    EXPECT_TRUE(eval("/^\\d+\\.\\d+\\.\\d+\\.\\d+$/.test(device.getMacaddr())").toBoolean());

    TemporaryTree files;
    const std::string logPath = files.path("zirer.txt");
    // The second write must append to the first. The %d has to come out as written, which shows
    // that the text is not used as a format string.
    eval("device.writeZirerLog('count %d\\n', '" + logPath + "'); device.writeZirerLog('next', '" + logPath + "');");
    EXPECT_EQ(readWholeFile(logPath), "count %d\nnext");

    LocalFtpServer server;
    ASSERT_NE(server.listeningPort(), 0) << "no FTP server: run tools/setup.sh";
    // The settings are shared by the whole process, so they are put back at the end. Between the
    // change and the restore there are only EXPECT checks; a failing ASSERT would return early and
    // leave the test server's settings in place.
    const GameServiceSettings saved = gameServiceSettings();
    GameServiceSettings settings;
    settings.logUpload = {"127.0.0.1", server.listeningPort(), LocalFtpServer::writer, LocalFtpServer::writerPassword};
    setGameServiceSettings(settings);
    // uploadlog gives 1 when the file arrived, 0 when the local file is missing and undefined when
    // the remote name is left out.
    EXPECT_EQ(text("String(device.uploadlog('" + logPath + "', 'player_log.txt'))"), "1");
    EXPECT_EQ(readWholeFile(server.folder().path("player_log.txt")), "count %d\nnext");
    EXPECT_EQ(text("String(device.uploadlog('" + files.path("missing.txt") + "', 'missing.txt'))"), "0");
    EXPECT_EQ(text("String(device.uploadlog('" + logPath + "'))"), "undefined");
    setGameServiceSettings(saved);
}

TEST_F(ServiceBindingsTest, DestroyLeavesTheOldObjectWithoutItsNative) {
    // getSystem is called once before destroy, so the refusal below comes from the destroy and not
    // from an object that never worked.
    eval("var old = cc.OtherTestRud.getInstance(); old.getSystem(); cc.OtherTestRud.destroy();");
    log.clear();
    EXPECT_EQ(text("String(old.getSystem())"), "undefined");
    EXPECT_NE(log.errorText.find("js_OtherTestRud_OtherTestRud_getSystem : Invalid Native Object"),
              std::string::npos)
        << log.errorText;
    // After destroy, getInstance builds a new native object with a script object of its own, and
    // the old one is not revived.
    EXPECT_TRUE(eval("var fresh = cc.OtherTestRud.getInstance(); fresh !== old && "
                     "/_(64|32)$/.test(fresh.getSystem())")
                    .toBoolean());
    // Garbage collection of both objects deletes neither singleton twice.
    eval("old = null; fresh = null;");
    // Only the script objects have lost their references. The native singleton behind fresh must
    // still answer when getInstance is called again.
    engine->collectGarbage();
    // Script counts characters, not bytes: the same text is eight bytes long in
    // DeviceInformationAndLogUpload.
    EXPECT_EQ(text("String(cc.OtherTestRud.getInstance().getManufacturer().length)"), "3");
}

// Needs neither the script engine nor the fixture. The certificate path is only carried through as
// text, so no such file has to exist.
TEST(GameServiceSettingsTest, SettingsComeFromTheEnvironment) {
    ScopedEnvironment host("KESTREL_LOG_UPLOAD_HOST", "logs.example");
    ScopedEnvironment user("KESTREL_LOG_UPLOAD_USER", "uploader");
    ScopedEnvironment password("KESTREL_LOG_UPLOAD_PASSWORD", "Zq9QqYt8Bb8RxQ8t");
    ScopedEnvironment appId("KESTREL_VOICE_APP_ID", "1234567890");
    ScopedEnvironment server("KESTREL_VOICE_SERVER", "https://voice.example");
    ScopedEnvironment certificate("KESTREL_VOICE_CA_FILE", "/etc/voice-ca.pem");
    const struct {
        const char* port;
        // A port must be a whole number from 1 to 65535 with nothing after it. Anything else, such
        // as "65536", "21x" or an empty value, falls back to 21, the standard FTP port.
        uint16_t expected;
    } ports[] = {{"2121", 2121}, {"65535", 65535}, {"0", 21}, {"65536", 21}, {"21x", 21}, {"-1", 21}, {"", 21}};
    for (const auto& each : ports) {
        // Lives for one turn of the loop, so each case reads the environment with its own port and
        // the other variables unchanged.
        ScopedEnvironment port("KESTREL_LOG_UPLOAD_PORT", each.port);
        const GameServiceSettings settings = gameServiceSettingsFromEnvironment();
        EXPECT_EQ(settings.logUpload.port, each.expected) << each.port;
        EXPECT_EQ(settings.logUpload.host, "logs.example");
        EXPECT_EQ(settings.logUpload.user, "uploader");
        EXPECT_EQ(settings.logUpload.password, "Zq9QqYt8Bb8RxQ8t");
        EXPECT_EQ(settings.voiceMessages.appId, "1234567890");
        // This test sets no variable for the key, and the field stays empty rather than making the
        // whole read fail.
        EXPECT_EQ(settings.voiceMessages.appKey, "");
        EXPECT_EQ(settings.voiceMessages.serverUrl, "https://voice.example");
        EXPECT_EQ(settings.voiceMessages.caFile, "/etc/voice-ca.pem");
    }
}

} // namespace
} // namespace kestrel::test
