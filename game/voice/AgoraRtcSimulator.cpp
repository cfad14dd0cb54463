/*
 * Simulates the voice service inside the process. An engine checks and journals calls under its
 * own mutex, while one shared hub records who is in which channel and queues the resulting events
 * on the members' event threads. Engine code calls the hub only after letting go of the engine's
 * mutex, and handlers run with neither mutex held by the delivering code. The functions at the end
 * manage the single engine behind the SDK's factory: it is created on demand, handed out until
 * released, and deleted either at once or on a separate thread.
 */
#include "game/voice/AgoraRtcSimulator.h"

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include "core/AsciiText.h"
#include "core/ThreadPool.h"
#include "core/Thread.h"
#include "game/voice/VoiceWorkerThread.h"

namespace agora::rtc {
namespace {

constexpr size_t channelNameLimit = 64;
constexpr size_t appIdLimit = 64;
constexpr int volumeLimit = 400;

std::string flag(bool value) { return value ? "true" : "false"; }
std::string textOrNull(const char* text) { return text != nullptr ? text : "null"; }

bool isValidChannelName(const char* name) {
    if (name == nullptr) return false;
    const std::string text = name;
    if (text.empty() || text.size() > channelNameLimit) return false;
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be -61 there and
    // count as a control character.
    return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

bool isValidAppId(const char* appId) {
    if (appId == nullptr) return false;
    const std::string text = appId;
    if (text.empty() || text.size() > appIdLimit) return false;
    return std::all_of(text.begin(), text.end(), kestrel::isAsciiLetterOrDigit);
}

} // namespace

// The service's side: who is in which channel. Every event that one engine's
// call causes for the others is queued while the hub is locked, so all engines
// see the channel's changes in the same order.
class ChannelHub {
public:
    static ChannelHub& instance() {
        static auto* hub = new ChannelHub;  // engines' threads may still use it at exit
        return *hub;
    }

    // Adds the engine as `uid` (0: a free id is chosen and written back);
    // false when that id is already in the channel.
    bool join(SimulatedRtcEngine* joiner, const std::string& channel, UserId& uid, bool audioMuted) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Member>& members = channels[channel];
        const auto taken = [&](UserId id) {
            return std::any_of(members.begin(), members.end(), [id](const Member& m) { return m.uid == id; });
        };
        if (uid == 0) {
            std::uniform_int_distribution<UserId> pick(1, 0x7fffffff);
            // Draws again until the id is free in this channel. The range starts at 1, because 0
            // means that no id was chosen.
            do uid = pick(random); while (taken(uid));
        } else if (taken(uid)) {
            if (members.empty()) channels.erase(channel);
            return false;
        }
        const UserId joined = uid;
        // Queued first, so the joiner hears of its own success before it hears of the others. If 9
        // joins while a muted 7 is present, 9 gets onJoinChannelSuccess(9), onUserJoined(7) and
        // onUserMuteAudio(7, true), and 7 gets onUserJoined(9).
        joiner->post([channel, joined, joiner](IRtcEngineEventHandler& h) {
            h.onJoinChannelSuccess(channel.c_str(), joined, joiner->elapsedSinceJoin());
        });
        for (const Member& other : members) {
            const UserId otherUid = other.uid;
            const bool otherMuted = other.audioMuted;
            joiner->post([otherUid, joiner](IRtcEngineEventHandler& h) {
                h.onUserJoined(otherUid, joiner->elapsedSinceJoin());
            });
            if (otherMuted) joiner->post([otherUid](IRtcEngineEventHandler& h) { h.onUserMuteAudio(otherUid, true); });
            // The engine pointer is still valid here: an engine's destructor removes it from the
            // channel under this same mutex before its event thread stops.
            other.engine->post([joined](IRtcEngineEventHandler& h) { h.onUserJoined(joined, 0); });
            if (audioMuted) other.engine->post([joined](IRtcEngineEventHandler& h) { h.onUserMuteAudio(joined, true); });
        }
        members.push_back(Member{joiner, joined, audioMuted});
        return true;
    }

    // Removes the engine; the others hear it go offline. The number of users
    // that were in the channel, the leaving one included.
    uint32_t leave(SimulatedRtcEngine* leaver, const std::string& channel, UserOfflineReason reason) {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = channels.find(channel);
        if (found == channels.end()) return 0;
        std::vector<Member>& members = found->second;
        const uint32_t before = static_cast<uint32_t>(members.size());
        auto self = std::find_if(members.begin(), members.end(), [leaver](const Member& m) { return m.engine == leaver; });
        if (self == members.end()) return before;
        // Copied out before the erase, which invalidates self.
        const UserId gone = self->uid;
        members.erase(self);
        for (const Member& other : members) {
            other.engine->post([gone, reason](IRtcEngineEventHandler& h) { h.onUserOffline(gone, static_cast<int>(reason)); });
        }
        // Drops the channel with its last member, so names that are no longer in use do not pile
        // up in the map.
        if (members.empty()) channels.erase(found);
        return before;
    }

    void announceMute(SimulatedRtcEngine* sender, const std::string& channel, bool muted) {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = channels.find(channel);
        if (found == channels.end()) return;
        UserId senderUid = 0;
        for (Member& member : found->second) {
            if (member.engine != sender) continue;
            // Kept in the member record so that join can tell later arrivals about the mute. The
            // others are told in a second loop because the sender may stand behind them in the
            // list, and its id is known only once it is found.
            member.audioMuted = muted;
            senderUid = member.uid;
        }
        for (const Member& other : found->second) {
            if (other.engine == sender) continue;
            other.engine->post([senderUid, muted](IRtcEngineEventHandler& h) { h.onUserMuteAudio(senderUid, muted); });
        }
    }

private:
    struct Member {
        SimulatedRtcEngine* engine;
        UserId uid;
        bool audioMuted;
    };
    std::mutex mutex;
    std::map<std::string, std::vector<Member>> channels;
    std::mt19937 random{std::random_device{}()};
};

SimulatedRtcEngine::SimulatedRtcEngine()
    : alive(std::make_shared<std::atomic<bool>>(true)),
      eventThread(kestrel::voice::makeVoiceWorkerThread(kestrel::ThreadRole::rtcEvents)) {}

SimulatedRtcEngine::~SimulatedRtcEngine() {
    std::string channel;
    bool inChannel = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        inChannel = current.inChannel;
        channel = current.channel;
    }
    // Comes before the event thread is stopped: once the engine is out of the channel, the hub no
    // longer queues events on it.
    if (inChannel) ChannelHub::instance().leave(this, channel, UserOfflineReason::Quit);
    alive->store(false);
    eventThread->stop();  // lets an event in delivery finish, drops the rest
    eventThread.reset();
}

void SimulatedRtcEngine::post(Event event) {
    // The task holds its own reference to the flag, so it can test the flag before touching the
    // engine through this.
    std::shared_ptr<std::atomic<bool>> stillAlive = alive;
    eventThread->enqueue([this, stillAlive, event = std::move(event)](int) {
        if (!stillAlive->load()) return;
        IRtcEngineEventHandler* target = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The handler is looked up at delivery, not when the event is queued, and events
            // without a handler are dropped. The lock ends before the event runs, because events
            // may call elapsedSinceJoin, which takes the same non-recursive mutex.
            target = handler;
        }
        if (target != nullptr) event(*target);
    });
}

int SimulatedRtcEngine::elapsedSinceJoin() const {
    std::lock_guard<std::mutex> lock(mutex);
    const auto elapsed = std::chrono::steady_clock::now() - joinedAt;
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

int SimulatedRtcEngine::initialize(const RtcEngineContext& given) {
    std::lock_guard<std::mutex> lock(mutex);
    // Written before the checks, so refused calls show up in the journal too. A null text appears
    // as the word null.
    journal.push_back("initialize(" + textOrNull(given.appId) + "," + std::to_string(given.channelProfile) + "," +
                      std::to_string(given.audioScenario) + "," + std::to_string(given.logFilter) + "," +
                      std::to_string(given.areaCode) + "," + std::to_string(given.enableAudioDevice) + ")");
    // An engine is initialised once; a second attempt gets -3. A refused attempt changes nothing
    // but the journal.
    if (current.initialized) return -ErrNotReady;
    if (given.eventHandler == nullptr) return -ErrInvalidArgument;
    if (!isValidAppId(given.appId)) return -ErrInvalidAppId;
    context = given;
    context.appId = nullptr;  // the caller's text is not kept; state().appId holds a copy
    current.appId = given.appId;
    current.initialized = true;
    handler = given.eventHandler;
    return 0;
}

int SimulatedRtcEngine::joinChannel(const char* token, const char* channelId, const char* info, UserId uid) {
    bool muted = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        journal.push_back("joinChannel(" + textOrNull(token) + "," + textOrNull(channelId) + "," + textOrNull(info) +
                          "," + std::to_string(uid) + ")");
        if (!current.initialized) return -ErrNotInitialized;
        if (!isValidChannelName(channelId)) return -ErrInvalidChannelName;
        if (current.inChannel) return -ErrJoinChannelRejected;
        muted = current.localAudioMuted;
        // Set before the hub is asked, because the success event may run on the event thread
        // before this method continues, and it reads the time through elapsedSinceJoin.
        joinedAt = std::chrono::steady_clock::now();
    }
    const std::string channel = channelId;
    UserId joined = uid;
    // The hub refuses an id that is already in the channel, which gives -17, the same result as
    // joining while in a channel. With uid 0, joined comes back holding the chosen id.
    if (!ChannelHub::instance().join(this, channel, joined, muted)) return -ErrJoinChannelRejected;
    std::lock_guard<std::mutex> lock(mutex);
    current.inChannel = true;
    current.channel = channel;
    current.uid = joined;
    return 0;
}

int SimulatedRtcEngine::leaveChannel() {
    std::string channel;
    std::chrono::steady_clock::time_point since;
    {
        std::lock_guard<std::mutex> lock(mutex);
        journal.push_back("leaveChannel()");
        if (!current.initialized) return -ErrNotInitialized;
        if (!current.inChannel) return -ErrLeaveChannelRejected;
        channel = current.channel;
        since = joinedAt;
    }
    const auto duration = std::chrono::steady_clock::now() - since;
    RtcStats stats;
    // Whole seconds, rounded down: a stay of 59.9 seconds counts as 59.
    stats.durationSeconds = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    stats.userCount = ChannelHub::instance().leave(this, channel, UserOfflineReason::Quit);
    // Queued after the hub has removed this engine, so no other member's event from this stay can
    // follow it. The removal also supplies the user count: the last of three users to arrive,
    // leaving first, reports 3.
    post([stats](IRtcEngineEventHandler& h) { h.onLeaveChannel(stats); });
    std::lock_guard<std::mutex> lock(mutex);
    current.inChannel = false;
    current.channel.clear();
    current.uid = 0;
    return 0;
}

template <typename Change>
int SimulatedRtcEngine::apply(std::string call, Change&& change) {
    // One lock covers journal and change, so the journal's order is the order in which changes
    // took effect. The change runs with the mutex held and must not call a method that locks it
    // again.
    std::lock_guard<std::mutex> lock(mutex);
    journal.push_back(std::move(call));
    if (!current.initialized) return -ErrNotInitialized;
    return change(current);
}

int SimulatedRtcEngine::enableLocalAudio(bool enabled) {
    return apply("enableLocalAudio(" + flag(enabled) + ")", [enabled](State& state) {
        state.localAudioEnabled = enabled;
        return 0;
    });
}

int SimulatedRtcEngine::muteLocalAudioStream(bool mute) {
    std::string channel;
    {
        std::lock_guard<std::mutex> lock(mutex);
        journal.push_back("muteLocalAudioStream(" + flag(mute) + ")");
        if (!current.initialized) return -ErrNotInitialized;
        // Others are told only of a real change made while in a channel. A mute set earlier
        // reaches them through join instead. This method does not use apply, because the hub call
        // has to wait until the lock is released.
        const bool changed = current.localAudioMuted != mute;
        current.localAudioMuted = mute;
        if (!current.inChannel || !changed) return 0;
        channel = current.channel;
    }
    ChannelHub::instance().announceMute(this, channel, mute);
    return 0;
}

int SimulatedRtcEngine::muteAllRemoteAudioStreams(bool mute) {
    return apply("muteAllRemoteAudioStreams(" + flag(mute) + ")", [mute](State& state) {
        state.allRemoteAudioMuted = mute;
        return 0;
    });
}

int SimulatedRtcEngine::muteRemoteAudioStream(UserId uid, bool mute) {
    return apply("muteRemoteAudioStream(" + std::to_string(uid) + "," + flag(mute) + ")", [uid, mute](State& state) {
        // Independent of the mute for all remote users, and accepted for ids that are not in the
        // channel. Repeating a call leaves the set as it is.
        if (mute) state.mutedRemoteUsers.insert(uid);
        else state.mutedRemoteUsers.erase(uid);
        return 0;
    });
}

namespace {

// A change of one of the two volumes, refused outside 0 to 400.
auto volumeChange(int SimulatedRtcEngine::State::*volumeField, int volume) {
    // The member pointer lets both volumes share one check. 0 and 400 are accepted; -1 and 401
    // give -2 and keep the old value. On an uninitialised engine apply returns -7 before this
    // runs.
    return [volumeField, volume](SimulatedRtcEngine::State& state) {
        if (volume < 0 || volume > volumeLimit) return -ErrInvalidArgument;
        state.*volumeField = volume;
        return 0;
    };
}

} // namespace

int SimulatedRtcEngine::adjustRecordingSignalVolume(int volume) {
    return apply("adjustRecordingSignalVolume(" + std::to_string(volume) + ")",
                 volumeChange(&State::recordingSignalVolume, volume));
}

int SimulatedRtcEngine::adjustPlaybackSignalVolume(int volume) {
    return apply("adjustPlaybackSignalVolume(" + std::to_string(volume) + ")",
                 volumeChange(&State::playbackSignalVolume, volume));
}

SimulatedRtcEngine::State SimulatedRtcEngine::state() const {
    // Returns a copy, so the caller can read it without the lock while the engine goes on
    // changing.
    std::lock_guard<std::mutex> lock(mutex);
    return current;
}

std::vector<std::string> SimulatedRtcEngine::calls() const {
    std::lock_guard<std::mutex> lock(mutex);
    return journal;
}

RtcEngineContext SimulatedRtcEngine::lastContext() const {
    std::lock_guard<std::mutex> lock(mutex);
    return context;
}

void SimulatedRtcEngine::reportError(int code, const char* message) {
    // The event runs later, when the caller's text may be gone, so it carries a copy. The optional
    // keeps a null message distinct from an empty one.
    std::optional<std::string> text;
    if (message != nullptr) text = message;
    post([code, text](IRtcEngineEventHandler& h) { h.onError(code, text ? text->c_str() : nullptr); });
}

void SimulatedRtcEngine::dropConnection() {
    std::string channel;
    UserId uid = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!current.inChannel) return;
        channel = current.channel;
        uid = current.uid;
    }
    post([](IRtcEngineEventHandler& h) { h.onConnectionLost(); });
    // Only this engine's handler hears of the interruption: the hub entry and the state stay as
    // they are. The elapsed time still counts from the original join, since joinedAt is not reset.
    post([this, channel, uid](IRtcEngineEventHandler& h) {
        h.onRejoinChannelSuccess(channel.c_str(), uid, elapsedSinceJoin());
    });
}

void SimulatedRtcEngine::waitForEvents() { kestrel::voice::waitForQueuedTasks(*eventThread); }

namespace {

std::mutex& processEngineMutex() {
    // Allocated and never deleted, so it can still be locked while the program's static objects
    // are being destroyed.
    static auto* mutex = new std::mutex;
    return *mutex;
}
SimulatedRtcEngine*& processEngine() {
    // Read and changed only with processEngineMutex held.
    static SimulatedRtcEngine* engine = nullptr;
    return engine;
}

} // namespace

IRtcEngine* createAgoraRtcEngine() {
    std::lock_guard<std::mutex> lock(processEngineMutex());
    if (processEngine() == nullptr) processEngine() = new SimulatedRtcEngine;
    return processEngine();
}

namespace {
// The thread that deletes an engine given up without waiting; joined by the
// next release and at the program's end (finishRtcEngineRelease).
kestrel::Thread& releasingThread() {
    static auto* thread = new kestrel::Thread();
    return *thread;
}
} // namespace

void finishRtcEngineRelease() {
    // Also called when no deletion was started, so join has to accept a thread object that never
    // ran.
    releasingThread().join();
}

void IRtcEngine::release(bool sync) {
    SimulatedRtcEngine* engine = nullptr;
    {
        std::lock_guard<std::mutex> lock(processEngineMutex());
        // Taking the pointer out under the lock means two releases cannot delete the same engine,
        // and the next createAgoraRtcEngine makes a new one. The deletion itself happens outside
        // the lock, since it waits for the event thread.
        std::swap(engine, processEngine());
    }
    if (engine == nullptr) return;
    // An earlier deletion has to be finished before its thread object can be replaced below.
    finishRtcEngineRelease();
    if (sync) {
        // Waits for an event in delivery, so a synchronous release must not be made from an event
        // handler.
        delete engine;
    } else {
        releasingThread() = kestrel::Thread(kestrel::ThreadRole::rtcRelease, [engine] { delete engine; });
    }
}

SimulatedRtcEngine* processRtcEngine() {
    // The lock covers only the reading of the pointer; the caller must not use the engine after a
    // release.
    std::lock_guard<std::mutex> lock(processEngineMutex());
    return processEngine();
}

} // namespace agora::rtc
