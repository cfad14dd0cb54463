#pragma once
// A local stand-in for the voice-chat service and its SDK. Engines of one
// process that join a channel of the same name meet there: each hears of the
// others joining, muting and leaving. Every engine delivers its events on its
// own event thread. Tests drive extra engines as remote users and read what
// each engine was asked to do.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "game/voice/AgoraRtcSdk.h"

namespace kestrel {
class ThreadPool;
}

namespace agora::rtc {

class SimulatedRtcEngine final : public IRtcEngine {
public:
    struct State {
        bool initialized = false;
        std::string appId;
        bool inChannel = false;
        std::string channel;
        UserId uid = 0;
        bool localAudioEnabled = true;
        bool localAudioMuted = false;
        bool allRemoteAudioMuted = false;
        std::set<UserId> mutedRemoteUsers;
        int recordingSignalVolume = 100;
        int playbackSignalVolume = 100;
    };

    SimulatedRtcEngine();
    // Leaves the channel (the others hear the user go offline) and ends the
    // event thread; events not yet delivered to this engine are dropped.
    ~SimulatedRtcEngine() override;
    SimulatedRtcEngine(const SimulatedRtcEngine&) = delete;
    SimulatedRtcEngine& operator=(const SimulatedRtcEngine&) = delete;

    int initialize(const RtcEngineContext& context) override;
    int joinChannel(const char* token, const char* channelId, const char* info, UserId uid) override;
    int leaveChannel() override;
    int enableLocalAudio(bool enabled) override;
    int muteLocalAudioStream(bool mute) override;
    int muteAllRemoteAudioStreams(bool mute) override;
    int muteRemoteAudioStream(UserId uid, bool mute) override;
    int adjustRecordingSignalVolume(int volume) override;
    int adjustPlaybackSignalVolume(int volume) override;

    State state() const;
    // Every call made on this engine, with its arguments, in order, e.g.
    // "joinChannel(token,lobby,null,7)".
    std::vector<std::string> calls() const;
    // The context record of the last initialize call.
    RtcEngineContext lastContext() const;

    // What the service may do on its own: report an error (the message may
    // be null), or lose the connection and bring the user back into the channel.
    void reportError(int code, const char* message);
    void dropConnection();
    // Returns once every event queued for this engine so far has been handled.
    void waitForEvents();

private:
    friend class ChannelHub;
    using Event = std::function<void(IRtcEngineEventHandler&)>;
    void post(Event event);
    // Writes the call down and, on an initialised engine, applies `change`
    // to the state under the lock; its result is the call's.
    template <typename Change>
    int apply(std::string call, Change&& change);
    int elapsedSinceJoin() const;

    mutable std::mutex mutex;  // guards everything below
    State current;
    RtcEngineContext context;
    std::vector<std::string> journal;
    IRtcEngineEventHandler* handler = nullptr;
    std::chrono::steady_clock::time_point joinedAt;
    std::shared_ptr<std::atomic<bool>> alive;  // read by queued events; false once the engine is going away
    std::unique_ptr<kestrel::ThreadPool> eventThread;
};

// The engine that createAgoraRtcEngine made and IRtcEngine::release has not
// yet given up; null when there is none.
SimulatedRtcEngine* processRtcEngine();

// Main thread. Waits until an engine given up by release(false) is deleted;
// the program's end calls it.
void finishRtcEngineRelease();

} // namespace agora::rtc
