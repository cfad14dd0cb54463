#pragma once
// The game's voice chat, the native side of script's "AgoraNative": it owns
// the voice-chat SDK's engine, is that engine's event handler, and hands six
// of the SDK's events to the script object "AgoraNativeCallbackHandler" as
// texts. Its operations run on the main thread; the events arrive on the
// SDK's threads and only format texts for the sink.
#include <cstdint>
#include <functional>
#include <string>

#include "game/services/JsHandlerSink.h"
#include "game/voice/AgoraRtcSdk.h"

class AgoraNative : public agora::rtc::IRtcEngineEventHandler {
public:
    using EngineFactory = std::function<agora::rtc::IRtcEngine*()>;

    // The process's one object, made on first use with the SDK's factory and
    // the sink into script.
    static AgoraNative* getInstance();
    static void destroyInstance();

    // The engine is made by `factory` and given up with IRtcEngine::release.
    explicit AgoraNative(kestrel::JsHandlerSink sink = kestrel::scriptHandlerSink(),
                         EngineFactory factory = &agora::rtc::createAgoraRtcEngine);
    ~AgoraNative() override;
    AgoraNative(const AgoraNative&) = delete;
    AgoraNative& operator=(const AgoraNative&) = delete;

    // True once an engine is initialised (also when one already was).
    bool init(const std::string& appId);
    // The SDK's result; -1 without an engine. The SDK's user ids have 32 bits:
    // a larger `uid` is refused with -2 instead of being cut to another user's id.
    int32_t joinChannel(const std::string& token, const std::string& channelName, uint64_t uid);
    int32_t leaveChannel();
    void enableLocalAudio(bool enabled);
    void muteLocalAudioStream(bool mute);
    void muteAllRemoteAudioStreams(bool mute);
    void muteRemoteAudioStream(uint32_t uid, bool mute);
    void adjustRecordingSignalVolume(int32_t volume);
    void adjustPlaybackSignalVolume(int32_t volume);
    void shutdown();
    bool hasEngine() const { return engine != nullptr; }

    // The argument text of "onError": {"err":<code>, "msg":"<message>"}, the
    // message escaped as a JSON string (null counts as empty).
    static std::string errorArgumentText(int err, const char* msg);

    void onError(int err, const char* msg) override;
    void onJoinChannelSuccess(const char* channel, agora::rtc::UserId uid, int elapsed) override;
    void onRejoinChannelSuccess(const char* channel, agora::rtc::UserId uid, int elapsed) override;
    void onLeaveChannel(const agora::rtc::RtcStats& stats) override;
    void onUserJoined(agora::rtc::UserId uid, int elapsed) override;
    void onUserOffline(agora::rtc::UserId uid, int reason) override;

private:
    void forward(const char* function, const std::string& argument) const;

    agora::rtc::IRtcEngine* engine = nullptr;  // main thread only
    const kestrel::JsHandlerSink sink;         // read on the SDK's threads
    const EngineFactory factory;
};
