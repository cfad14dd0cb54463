// Voice chat: AgoraNative over the voice-chat simulator, with a second
// simulated engine as the remote user. Events arrive on the SDK's threads and
// reach the sink's script calls on the main thread, in order.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <mutex>

#include "game/voice/AgoraNative.h"
#include "game/voice/AgoraRtcSimulator.h"
#include "tests/game/ServiceTestSupport.h"
#include "tests/support/ProcessThreads.h"

namespace kestrel::test {
namespace {

using agora::rtc::SimulatedRtcEngine;
using kestrel::LiveThread;

// The remote user's own view of the channel.
class RemoteUser : public agora::rtc::IRtcEngineEventHandler {
public:
    void onJoinChannelSuccess(const char* channel, agora::rtc::UserId uid, int) override {
        add("joined " + std::string(channel) + " as " + std::to_string(uid));
    }
    void onUserJoined(agora::rtc::UserId uid, int) override { add("user joined " + std::to_string(uid)); }
    void onUserOffline(agora::rtc::UserId uid, int reason) override {
        add("user offline " + std::to_string(uid) + " reason " + std::to_string(reason));
    }
    void onUserMuteAudio(agora::rtc::UserId uid, bool muted) override {
        add("user " + std::to_string(uid) + (muted ? " muted" : " unmuted"));
    }
    // Returns a copy made under the lock, so a test can compare it while the SDK's threads may
    // still be adding events.
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

private:
    void add(std::string event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(event));
    }
    std::mutex mutex;
    std::vector<std::string> events;
};

class AgoraNativeTest : public ::testing::Test {
protected:
    // Runs after the test body's locals are gone and also when an assertion ended the test early,
    // so no process-wide engine is carried into the next test. The fixture's log and script
    // recorders are destroyed only after this.
    void TearDown() override { agora::rtc::IRtcEngine::release(true); }

    // Gives the engine that AgoraNative's init created, for checks on the simulator's side. Call
    // it only after a successful init, since the pointer is dereferenced. EXPECT_NE is used
    // because a fatal assertion cannot leave a function that returns a reference.
    SimulatedRtcEngine& processEngine() {
        SimulatedRtcEngine* engine = agora::rtc::processRtcEngine();
        EXPECT_NE(engine, nullptr);
        return *engine;
    }
    // Sets up the remote side directly, without AgoraNative. Such an engine is separate from the
    // process-wide one: processRtcEngine can return null while a remote engine is still in its
    // channel.
    void startRemoteUser(SimulatedRtcEngine& remote, RemoteUser& handler) {
        agora::rtc::RtcEngineContext context;
        context.eventHandler = &handler;
        context.appId = "remoteApp1";
        ASSERT_EQ(remote.initialize(context), 0);
    }

    // A fixture member, so it is recording before a test constructs its AgoraNative and catches
    // the constructor's line too.
    NativeLogRecorder log;
    ScriptCallRecorder script;
};

TEST_F(AgoraNativeTest, AChannelVisitWithARemoteUserReachesScriptInOrder) {
    AgoraNative voice(script.sink());
    ASSERT_TRUE(voice.init("0123456789abcdef0123456789abcdef"));
    SimulatedRtcEngine& engine = processEngine();
    // User 7 joins first, so its own join event comes ahead of the news of user 8, and user 8
    // finds it already in the channel.
    ASSERT_EQ(voice.joinChannel("token-1", "lobby", 7), 0);

    SimulatedRtcEngine remote;
    RemoteUser remoteUser;
    startRemoteUser(remote, remoteUser);
    // The shared channel name is what brings the two users together; their app ids differ.
    ASSERT_EQ(remote.joinChannel("", "lobby", nullptr, 8), 0);

    voice.muteLocalAudioStream(true);
    voice.muteRemoteAudioStream(8, true);
    voice.muteAllRemoteAudioStreams(true);
    voice.enableLocalAudio(false);
    voice.adjustRecordingSignalVolume(150);
    voice.adjustPlaybackSignalVolume(30);
    // Both event queues are drained before anyone leaves. Otherwise the remote user could be gone
    // before it had seen user 7 arrive and mute.
    engine.waitForEvents();
    remote.waitForEvents();
    // The remote user leaves first, so that user 7 is still in the channel to be told of it. In
    // the other order onUserOffline could not precede onLeaveChannel.
    ASSERT_EQ(remote.leaveChannel(), 0);
    ASSERT_EQ(voice.leaveChannel(), 0);

    // Four calls are expected because only the join, the two remote events and the leave reach
    // script; the mute and volume calls produce none.
    ASSERT_TRUE(script.runFramesUntil(4));
    EXPECT_EQ(script.calls, (std::vector<std::string>{
                                "AgoraNativeCallbackHandler.onJoinChannelSuccess(7)",
                                "AgoraNativeCallbackHandler.onUserJoined(8)",
                                "AgoraNativeCallbackHandler.onUserOffline(8)",
                                "AgoraNativeCallbackHandler.onLeaveChannel({})",
                            }));
    EXPECT_TRUE(script.allOnMainThread);
    // The sink is handed each call on an SDK thread, while the check above shows that the call
    // itself runs on the main thread.
    EXPECT_FALSE(script.anyHandedOnMainThread) << "events come from the SDK's own thread";

    // The engine's own record shows that each wrapper call arrives once, in order, with its
    // arguments unchanged. The null in joinChannel is an argument that AgoraNative's joinChannel
    // does not offer.
    EXPECT_EQ(engine.calls(), (std::vector<std::string>{
                                  "initialize(0123456789abcdef0123456789abcdef,0,4294967295,0,4294967295,1)",
                                  "joinChannel(token-1,lobby,null,7)",
                                  "muteLocalAudioStream(true)",
                                  "muteRemoteAudioStream(8,true)",
                                  "muteAllRemoteAudioStreams(true)",
                                  "enableLocalAudio(false)",
                                  "adjustRecordingSignalVolume(150)",
                                  "adjustPlaybackSignalVolume(30)",
                                  "leaveChannel()",
                              }));
    // Taken after leaving: inChannel is false, yet the mutes and volumes are still set, so leaving
    // a channel does not reset them.
    const SimulatedRtcEngine::State state = engine.state();
    EXPECT_TRUE(state.localAudioMuted);
    EXPECT_FALSE(state.localAudioEnabled);
    EXPECT_TRUE(state.allRemoteAudioMuted);
    EXPECT_EQ(state.mutedRemoteUsers, std::set<agora::rtc::UserId>{8});
    EXPECT_EQ(state.recordingSignalVolume, 150);
    EXPECT_EQ(state.playbackSignalVolume, 30);
    EXPECT_FALSE(state.inChannel);
    // User 7 is reported although it joined earlier. Its leaving is not, because the remote user
    // had left by then, and of the audio calls only muteLocalAudioStream shows up here.
    EXPECT_EQ(remoteUser.seen(), (std::vector<std::string>{"joined lobby as 8", "user joined 7", "user 7 muted"}));

    // Each line is looked up by itself instead of comparing the whole log, because callback lines
    // are written as events arrive and may fall between the lines of the calls.
    for (const char* line : {
             "[AgoraNative] init called with appId: 0123456789abcdef0123456789abcdef",
             "[AgoraNative] Engine initialized successfully.",
             "[AgoraNative] joinChannel called. Channel: lobby, UID: 7",
             "[AgoraNative] Callback: onJoinChannelSuccess. Channel: lobby, UID: 7",
             "[AgoraNative] Callback: onUserJoined. UID: 8",
             "[AgoraNative] muteLocalAudioStream called with: true",
             "[AgoraNative] muteRemoteAudioStream called for UID: 8, mute: true",
             "[AgoraNative] muteAllRemoteAudioStreams called with: true",
             "[AgoraNative] enableLocalAudio called with: false",
             "[AgoraNative] adjustRecordingSignalVolume called with volume: 150",
             "[AgoraNative] adjustPlaybackSignalVolume called with volume: 30",
             "[AgoraNative] Callback: onUserOffline. UID: 8, Reason: 0",
             "[AgoraNative] leaveChannel called.",
             "[AgoraNative] Callback: onLeaveChannel.",
         }) {
        EXPECT_TRUE(log.hasLine(line)) << line << "\n" << log.text();
    }
}

TEST_F(AgoraNativeTest, TheServiceAssignsAUidAndBringsTheUserBack) {
    AgoraNative voice(script.sink());
    ASSERT_TRUE(voice.init("appid42"));
    // Uid 0 asks the service to choose one. The join event then carries the chosen id, not the 0
    // that was passed.
    ASSERT_EQ(voice.joinChannel("", "room", 0), 0);
    SimulatedRtcEngine& engine = processEngine();
    // Waits for the join event before the state is read, so that the assigned uid is there.
    ASSERT_TRUE(script.runFramesUntil(1));
    const agora::rtc::UserId assigned = engine.state().uid;
    EXPECT_NE(assigned, 0u);
    EXPECT_EQ(script.calls[0], "AgoraNativeCallbackHandler.onJoinChannelSuccess(" + std::to_string(assigned) + ")");

    // Nothing here joins again: the engine returns by itself with the same uid. As the very next
    // call is the rejoin, script hears of no leave in between.
    engine.dropConnection();
    ASSERT_TRUE(script.runFramesUntil(2));
    EXPECT_EQ(script.calls[1], "AgoraNativeCallbackHandler.onRejoinChannelSuccess(" + std::to_string(assigned) + ")");

    // Joining twice is refused by the service; the result reaches the caller.
    EXPECT_EQ(voice.joinChannel("", "room", 0), -agora::rtc::ErrJoinChannelRejected);
}

TEST_F(AgoraNativeTest, WithoutAnEngineOnlyTheCallLinesAreLogged) {
    AgoraNative voice(script.sink());
    EXPECT_TRUE(log.hasLine("[AgoraNative] Constructor called."));
    // The two calls that return a result give -1 and log an error when there is no engine. The
    // void calls that follow do nothing beyond logging their own line.
    EXPECT_EQ(voice.joinChannel("t", "lobby", 1), -1);
    EXPECT_EQ(voice.leaveChannel(), -1);
    voice.enableLocalAudio(true);
    voice.muteLocalAudioStream(false);
    voice.muteAllRemoteAudioStreams(false);
    voice.muteRemoteAudioStream(3, false);
    voice.adjustRecordingSignalVolume(10);
    voice.adjustPlaybackSignalVolume(20);
    // With nothing to release, shutdown logs only its call line and not "Engine released."
    voice.shutdown();
    EXPECT_EQ(agora::rtc::processRtcEngine(), nullptr);
    EXPECT_FALSE(voice.hasEngine());
    // The whole log can be compared here, since without an engine there are no events and each
    // line comes from this thread in call order. The destructor's line is absent because the
    // object is still alive.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[AgoraNative] Constructor called.",
                               "[AgoraNative] joinChannel called. Channel: lobby, UID: 1",
                               "[AgoraNative] ERROR: joinChannel failed: engine not initialized.",
                               "[AgoraNative] leaveChannel called.",
                               "[AgoraNative] ERROR: leaveChannel failed: engine not initialized.",
                               "[AgoraNative] enableLocalAudio called with: true",
                               "[AgoraNative] muteLocalAudioStream called with: false",
                               "[AgoraNative] muteAllRemoteAudioStreams called with: false",
                               "[AgoraNative] muteRemoteAudioStream called for UID: 3, mute: false",
                               "[AgoraNative] adjustRecordingSignalVolume called with volume: 10",
                               "[AgoraNative] adjustPlaybackSignalVolume called with volume: 20",
                               "[AgoraNative] shutdown called.",
                           }));
}

TEST_F(AgoraNativeTest, InitOnceAndAFailedInitLeavesNoEngine) {
    {
        // The second constructor argument stands in for the engine's creation. Returning null
        // tests the failure to create one, apart from the failure to initialize one tested further
        // down.
        AgoraNative voice(script.sink(), [] { return nullptr; });
        EXPECT_FALSE(voice.init("appid"));
        EXPECT_TRUE(log.hasLine("[AgoraNative] ERROR: Failed to create Agora RTC engine."));
        EXPECT_FALSE(voice.hasEngine());
    }
    AgoraNative voice(script.sink());
    // Here an engine is created but refuses the empty app id. The wrapper logs the code, releases
    // the engine and returns false, which leaves the way open for another init.
    EXPECT_FALSE(voice.init(""));
    EXPECT_TRUE(log.hasLine("[AgoraNative] ERROR: Failed to initialize engine, error code: -101")) << log.text();
    EXPECT_FALSE(voice.hasEngine());
    EXPECT_EQ(agora::rtc::processRtcEngine(), nullptr) << "a failed engine is released";

    // A later init tries again; a second one keeps the engine as it is.
    ASSERT_TRUE(voice.init("firstApp"));
    // Kept so that its address can be compared after the second init.
    SimulatedRtcEngine* engine = agora::rtc::processRtcEngine();
    log.clear();
    // Returns true although the app id differs: an engine exists, so the new id is ignored. The
    // app id stays "firstApp" and the engine's record still holds one call, the first initialize.
    EXPECT_TRUE(voice.init("otherApp"));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[AgoraNative] init called with appId: otherApp",
                                                     "[AgoraNative] Engine already initialized."}));
    EXPECT_EQ(agora::rtc::processRtcEngine(), engine);
    EXPECT_EQ(engine->state().appId, "firstApp");
    EXPECT_EQ(engine->calls().size(), 1u);

    // Cleared again so that the exact comparison below covers shutdown alone.
    log.clear();
    voice.shutdown();
    EXPECT_EQ(agora::rtc::processRtcEngine(), nullptr);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[AgoraNative] shutdown called.", "[AgoraNative] Engine released."}));
}

TEST_F(AgoraNativeTest, UidsAreNeverCutToAnotherUser) {
    AgoraNative voice(script.sink());
    ASSERT_TRUE(voice.init("appid"));
    SimulatedRtcEngine& engine = processEngine();
    // The wrapper takes 64-bit uids but the SDK's have 32 bits. Cut to 32 bits, 4294967296 would
    // become 0, which asks for an assigned uid; 4294967297 would become user 1; and
    // 18446744073709551615 would become 4294967295. They must be refused, not converted.
    for (const uint64_t uid : {4294967296ull, 4294967297ull, 18446744073709551615ull}) {
        EXPECT_EQ(voice.joinChannel("t", "lobby", uid), -agora::rtc::ErrInvalidArgument) << uid;
        // The call line shows the full 64-bit value even though the join is refused.
        EXPECT_TRUE(log.hasLine("[AgoraNative] joinChannel called. Channel: lobby, UID: " + std::to_string(uid)));
    }
    // The one recorded call is initialize.
    EXPECT_EQ(engine.calls().size(), 1u) << "the SDK never saw those ids";

    // The largest value that fits in 32 bits is still accepted and reaches script unsigned, not as
    // -1.
    ASSERT_EQ(voice.joinChannel("t", "lobby", 4294967295ull), 0);
    ASSERT_TRUE(script.runFramesUntil(1));
    EXPECT_EQ(script.calls[0], "AgoraNativeCallbackHandler.onJoinChannelSuccess(4294967295)");
}

TEST_F(AgoraNativeTest, ErrorsReachScriptAsJsonWithTheMessageEscaped) {
    const struct {
        int code;
        const char* message;
        const char* text;
    } cases[] = {
        {-17, nullptr, R"({"err":-17, "msg":""})"},
        {101, "invalid app id", R"({"err":101, "msg":"invalid app id"})"},
        {3, "say \"hi\"\\ then\nleave\t}", R"({"err":3, "msg":"say \"hi\"\\ then\nleave\t}"})"},
        {-2147483647 - 1, "\x01", R"({"err":-2147483648, "msg":"\u0001"})"},
    };
    for (const auto& each : cases) {
        const std::string text = AgoraNative::errorArgumentText(each.code, each.message);
        EXPECT_EQ(text, each.text);
        // Parsing the text back shows that it is valid JSON and that the escapes restore the
        // original message, which matching the expected text alone would not prove.
        rapidjson::Document parsed;
        ASSERT_FALSE(parsed.Parse(text.c_str()).HasParseError()) << text;
        EXPECT_EQ(parsed["err"].GetInt(), each.code);
        EXPECT_EQ(std::string(parsed["msg"].GetString()), each.message ? each.message : "");
    }

    AgoraNative voice(script.sink());
    ASSERT_TRUE(voice.init("appid"));
    // Errors raised by the engine take the same route as other events. Script receives the JSON as
    // the argument itself, without quotes around it, so it sees an object and not a string.
    processEngine().reportError(-17, nullptr);
    processEngine().reportError(18, "a \"quoted\" reason");
    ASSERT_TRUE(script.runFramesUntil(2));
    EXPECT_EQ(script.calls, (std::vector<std::string>{
                                R"(AgoraNativeCallbackHandler.onError({"err":-17, "msg":""}))",
                                R"(AgoraNativeCallbackHandler.onError({"err":18, "msg":"a \"quoted\" reason"}))",
                            }));
    // A null message is logged as empty text after "Message: ".
    EXPECT_TRUE(log.hasLine("[AgoraNative] ERROR: onError. Error: -17, Message: "));
}

TEST_F(AgoraNativeTest, VolumesOutsideTheServiceRangeChangeNothing) {
    AgoraNative voice(script.sink());
    ASSERT_TRUE(voice.init("appid"));
    // One value too high and one too low, each on a different volume. Both volumes stay at 100,
    // their starting value, since nothing else sets them. The limit is not 100 itself: 150 is
    // accepted in the channel visit above.
    voice.adjustRecordingSignalVolume(401);
    voice.adjustPlaybackSignalVolume(-1);
    const SimulatedRtcEngine::State state = processEngine().state();
    EXPECT_EQ(state.recordingSignalVolume, 100);
    EXPECT_EQ(state.playbackSignalVolume, 100);
}

TEST_F(AgoraNativeTest, DestroyingTheObjectReleasesTheEngineAndTheRemoteUserSeesItGo) {
    // Declared outside the inner block so that the remote user outlives the AgoraNative object and
    // can see it go.
    SimulatedRtcEngine remote;
    RemoteUser remoteUser;
    startRemoteUser(remote, remoteUser);
    ASSERT_EQ(remote.joinChannel("", "hall", nullptr, 21), 0);
    {
        AgoraNative voice(script.sink());
        ASSERT_TRUE(voice.init("appid"));
        ASSERT_EQ(voice.joinChannel("", "hall", 22), 0);
        // Lets the join be processed before the block ends and destroys the object, which has
        // called neither leaveChannel nor shutdown.
        processEngine().waitForEvents();
    }
    EXPECT_TRUE(log.hasLine("[AgoraNative] Destructor called."));
    EXPECT_EQ(agora::rtc::processRtcEngine(), nullptr);
    // The news of the departure travels through the remote engine's own events, so it must be
    // waited for even though the local engine is already gone.
    remote.waitForEvents();
    // Reason 0 is the same as for an ordinary leave, so to the others in the channel, destroying
    // the object looks like leaving.
    EXPECT_EQ(remoteUser.seen(), (std::vector<std::string>{"joined hall as 21", "user joined 22", "user offline 22 reason 0"}));
}

// An engine given up without waiting is deleted on a thread of the
// program's own, which its end joins: none is left running after it, and the
// remote user has seen the engine leave its channel by then.
TEST_F(AgoraNativeTest, AnEngineReleasedWithoutWaitingIsGoneOnceTheEndJoinsItsThread) {
    SimulatedRtcEngine remote;
    RemoteUser remoteUser;
    startRemoteUser(remote, remoteUser);
    ASSERT_EQ(remote.joinChannel(nullptr, "yard", nullptr, 31), 0);
    // The engine is created directly, without AgoraNative, so that the test itself decides how it
    // is released.
    agora::rtc::IRtcEngine* engine = agora::rtc::createAgoraRtcEngine();
    RemoteUser localHandler;
    agora::rtc::RtcEngineContext context;
    context.eventHandler = &localHandler;
    context.appId = "localApp12";
    ASSERT_EQ(engine->initialize(context), 0);
    ASSERT_EQ(engine->joinChannel(nullptr, "yard", nullptr, 32), 0);
    // The pointer in engine must not be used from here on, as the object may be deleted at any
    // moment on the other thread.
    agora::rtc::IRtcEngine::release(false);
    // The process-wide engine is unset as soon as release returns, while the deletion goes on
    // elsewhere.
    EXPECT_EQ(agora::rtc::processRtcEngine(), nullptr);
    // The thread is noted before it is joined, so that its system id can be checked afterwards as
    // well as its name.
    const std::vector<LiveThread> releasing = liveThreadsNamed("kestrel-rtc-end");
    EXPECT_EQ(releasing.size(), 1u);
    agora::rtc::finishRtcEngineRelease();
    EXPECT_TRUE(liveThreadsNamed("kestrel-rtc-end").empty());
    EXPECT_TRUE(threadsEnded(systemIds(releasing)));
    // Joining the thread finishes the local engine, but the remote one delivers its events on its
    // own, so these are waited for separately.
    remote.waitForEvents();
    const std::vector<std::string> seen = remoteUser.seen();
    // Must be fatal: calling back() on an empty vector is undefined. Only the last event is
    // compared, as the departure is what matters here.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "user offline 32 reason 0");
}

} // namespace
} // namespace kestrel::test
