// The game services with their default sink: events of the simulated SDKs
// reach the script functions of "AgoraNativeCallbackHandler" and "txGvoice"
// through callJsHandler, with the posted work of the main thread's frames.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/Scheduler.h"
#include "game/voice/AgoraNative.h"
#include "game/voice/AgoraRtcSimulator.h"
#include "game/voice/GCloudMsgWrapper.h"
#include "game/voice/VoiceClipFile.h"
#include "tests/scripting/EngineFixture.h"
#include "tests/support/GCloudVoiceSimulator.h"
#include "tests/support/TemporaryTree.h"

namespace kestrel::test {
namespace {

// Runs the simulated voice services against a live script engine and checks what script receives.
// Script handlers append one "name:type:text" entry per event to a global array. The services'
// work reaches them while runFramesUntilHeard advances the shared scheduler, and heard() joins the
// entries with "|" so that one comparison covers content and order.
class GameServicesScriptTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        kestrel::setEngineScheduler(scheduler);
        se::ScopedHandleScope scope;
        // keep() records typeof as well, so a number passed where a string is expected would show:
        // a join arrives as "join:string:31". onError parses its text, so an entry appears only if
        // the payload is valid JSON.
        eval("var heard = [];"
             "function keep(name) { return function(text) { heard.push(name + ':' + typeof text + ':' + text); }; }"
             "var AgoraNativeCallbackHandler = { onJoinChannelSuccess: keep('join'), onUserJoined: keep('user'),"
             "  onUserOffline: keep('offline'), onLeaveChannel: keep('leave'), onError: function(text) {"
             "  var e = JSON.parse(text); heard.push('error:' + e.err + ':' + e.msg); } };"
             "var txGvoice = { gvoice_OnUploadReccordFileComplete: keep('uploaded'),"
             "  OnSpeechToTextFilComplete: keep('text') };");
    }
    // The RTC engine goes first, while the scheduler and the script engine it reports through
    // still stand; the base class ends last.
    void TearDown() override {
        agora::rtc::IRtcEngine::release(true);
        kestrel::setEngineScheduler(nullptr);
        EngineTest::TearDown();
    }
    std::string heard() {
        se::ScopedHandleScope scope;
        return eval("heard.join('|')").toString();
    }
    // Runs frames until script has heard `count` events (at most five seconds).
    void runFramesUntilHeard(int count, const std::function<void()>& eachFrame = {}) {
        // Running out of time is no failure here: the loop just returns, and the caller's
        // comparison of heard() shows what is missing.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            // Called before advance(), so that work it posts can run in the same frame.
            if (eachFrame) eachFrame();
            scheduler->advance(1.0f / 60);
            se::ScopedHandleScope scope;
            if (eval("heard.length").toInt32() >= count || std::chrono::steady_clock::now() > deadline) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::shared_ptr<kestrel::Scheduler> scheduler = std::make_shared<kestrel::Scheduler>();
};

TEST_F(GameServicesScriptTest, VoiceChatEventsReachTheScriptHandler) {
    AgoraNative voice;
    ASSERT_TRUE(voice.init("scriptApp1"));
    ASSERT_EQ(voice.joinChannel("", "guild", 31), 0);
    agora::rtc::SimulatedRtcEngine remote;
    // The remote side gets a handler of its own, which keeps its events out of the script's array.
    agora::rtc::IRtcEngineEventHandler silent;
    agora::rtc::RtcEngineContext context;
    context.eventHandler = &silent;
    context.appId = "remote";
    ASSERT_EQ(remote.initialize(context), 0);
    ASSERT_EQ(remote.joinChannel("", "guild", nullptr, 32), 0);
    // The quotes in the message must survive the trip through JSON to script.
    agora::rtc::processRtcEngine()->reportError(-17, "say \"no\"");
    remote.waitForEvents();
    // The remote leaves first, while the local side is still in the channel to hear it go offline.
    ASSERT_EQ(remote.leaveChannel(), 0);
    ASSERT_EQ(voice.leaveChannel(), 0);
    runFramesUntilHeard(5);
    EXPECT_EQ(heard(), "join:string:31|user:string:32|error:-17:say \"no\"|offline:string:32|leave:string:{}");
}

TEST_F(GameServicesScriptTest, VoiceMessageCompletionsReachTheScriptObject) {
    TemporaryTree home;
    gcloud_voice::SimulatedVoiceEngine::Options fast;
    fast.serviceDelay = std::chrono::milliseconds(1);
    gcloud_voice::SimulatedVoiceEngine engine(fast);
    GCloudMsgWrapper messages(&engine, home.path("GVoice"), kestrel::scriptHandlerSink());
    messages.init("1234567890", "0fabf4db4fc9e28984e52b5d08b5f9df", "player");
    engine.waitForIdle();
    messages.poll();
    engine.setMicrophoneSpeech("ready when you are");
    ASSERT_EQ(messages.startRecord(), 0);
    const std::string recorded = messages.stopRecord();
    ASSERT_EQ(messages.uploadRecordedFile(recorded), 0);
    runFramesUntilHeard(1, [&messages] { messages.poll(); });
    se::ScopedHandleScope scope;
    // The entry reads "uploaded:string:<id>", so index 2 of the split is the file id.
    const std::string fileId = eval("heard[0].split(':')[2]").toString();
    ASSERT_EQ(fileId.size(), 40u) << heard();
    ASSERT_EQ(messages.speechToText(fileId), 0);
    // The count is a total, as the array is never cleared: the upload plus the text make 2.
    runFramesUntilHeard(2, [&messages] { messages.poll(); });
    EXPECT_EQ(heard(), "uploaded:string:" + fileId + "|text:string:ready when you are");
}

} // namespace
} // namespace kestrel::test
