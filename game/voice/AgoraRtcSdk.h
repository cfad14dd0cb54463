#pragma once
// The voice-chat SDK as the game drives it: an engine from a factory,
// initialised with an event handler, joined to and left from named channels on
// the main thread, and reporting its events on threads of its own. The engine
// behind this interface is a local simulator (AgoraRtcSimulator.h).
#include <cstdint>

namespace agora::rtc {

using UserId = uint32_t;

// Error codes: negative as results of calls, positive in onError.
enum ErrorCode : int {
    ErrInvalidArgument = 2,
    ErrNotReady = 3,
    ErrNotInitialized = 7,
    ErrJoinChannelRejected = 17,
    ErrLeaveChannelRejected = 18,
    ErrInvalidAppId = 101,
    ErrInvalidChannelName = 102,
};

enum class UserOfflineReason : int { Quit = 0, Dropped = 1 };

// What a finished stay in a channel amounted to.
struct RtcStats {
    uint32_t durationSeconds = 0;
    uint32_t userCount = 0;  // users in the channel when it was left, this one included
};

// The events of one engine, called on the engine's event thread, one at a
// time and in order. Every operation does nothing unless overridden.
class IRtcEngineEventHandler {
public:
    virtual ~IRtcEngineEventHandler() = default;
    virtual void onError(int err, const char* msg) {}
    virtual void onJoinChannelSuccess(const char* channel, UserId uid, int elapsed) {}
    virtual void onRejoinChannelSuccess(const char* channel, UserId uid, int elapsed) {}
    virtual void onLeaveChannel(const RtcStats& stats) {}
    virtual void onUserJoined(UserId uid, int elapsed) {}
    virtual void onUserOffline(UserId uid, int reason) {}
    virtual void onUserMuteAudio(UserId uid, bool muted) {}
    virtual void onConnectionLost() {}
};

// The record handed to initialize. The five numbers after the application id
// are the SDK's own options; the simulator keeps them without interpreting them.
struct RtcEngineContext {
    IRtcEngineEventHandler* eventHandler = nullptr;
    const char* appId = nullptr;
    uint32_t channelProfile = 0;
    uint32_t audioScenario = 0;
    uint32_t logFilter = 0;
    uint32_t areaCode = 0;
    uint32_t enableAudioDevice = 0;
};

class IRtcEngine {
public:
    // Gives up the engine that createAgoraRtcEngine made; with `sync` it
    // returns only once the engine's event thread has ended.
    static void release(bool sync);

    virtual int initialize(const RtcEngineContext& context) = 0;
    virtual int joinChannel(const char* token, const char* channelId, const char* info, UserId uid) = 0;
    virtual int leaveChannel() = 0;
    virtual int enableLocalAudio(bool enabled) = 0;
    virtual int muteLocalAudioStream(bool mute) = 0;
    virtual int muteAllRemoteAudioStreams(bool mute) = 0;
    virtual int muteRemoteAudioStream(UserId uid, bool mute) = 0;
    virtual int adjustRecordingSignalVolume(int volume) = 0;  // 0 to 400
    virtual int adjustPlaybackSignalVolume(int volume) = 0;   // 0 to 400

protected:
    virtual ~IRtcEngine() = default;
};

// The process's one engine, made on the first call; null when it cannot be made.
IRtcEngine* createAgoraRtcEngine();

} // namespace agora::rtc
