/*
 * Carries calls from script to the voice engine and engine events back to script. Operations are
 * logged and passed to the engine that init creates; without one they do nothing or return -1.
 * Events arrive at the overridden handler methods, which turn their arguments into text and send
 * it through forward to the sink. The object registers itself as the engine's handler, so the
 * engine has to be given up before the object goes away, which the destructor does through
 * shutdown.
 */
#include "game/voice/AgoraNative.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <limits>

#include "core/Log.h"
#include "game/voice/AgoraRtcSimulator.h"

namespace {

using kestrel::writeLog;

constexpr const char* handlerObject = "AgoraNativeCallbackHandler";

// Created and deleted without a lock, so getInstance and destroyInstance belong on one thread.
AgoraNative* instance = nullptr;

const char* flagText(bool value) { return value ? "true" : "false"; }

// The result includes the surrounding quotes, so callers add none: say "hi" becomes "say \"hi\"".
// Null is replaced first because a std::string cannot be built from a null pointer.
std::string jsonString(const char* text) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    const std::string value = text != nullptr ? text : "";
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace

AgoraNative* AgoraNative::getInstance() {
    if (instance == nullptr) instance = new AgoraNative();
    return instance;
}

void AgoraNative::destroyInstance() {
    delete instance;
    instance = nullptr;
    // The destructor's release waits for an earlier asynchronous release only if there is still an
    // engine to give up; this call covers the case where none is left.
    agora::rtc::finishRtcEngineRelease();
}

AgoraNative::AgoraNative(kestrel::JsHandlerSink sinkIntoScript, EngineFactory engineFactory)
    : sink(std::move(sinkIntoScript)), factory(std::move(engineFactory)) {
    writeLog("[AgoraNative] Constructor called.");
}

AgoraNative::~AgoraNative() {
    writeLog("[AgoraNative] Destructor called.");
    // Has to run while sink still exists: the release ends the event thread, so no callback
    // reaches a partly destroyed object.
    shutdown();
}

bool AgoraNative::init(const std::string& appId) {
    writeLog("[AgoraNative] init called with appId: %s", appId.c_str());
    if (engine != nullptr) {
        writeLog("[AgoraNative] Engine already initialized.");
        return true;
    }
    engine = factory ? factory() : nullptr;
    if (engine == nullptr) {
        writeLog("[AgoraNative] ERROR: Failed to create Agora RTC engine.");
        return false;
    }
    agora::rtc::RtcEngineContext context;
    context.eventHandler = this;
    // Points into the caller's string, so the engine must copy the text during initialize if it
    // wants to keep it.
    context.appId = appId.c_str();
    context.channelProfile = 0;
    context.audioScenario = 4294967295u;
    context.logFilter = 0;
    context.areaCode = 4294967295u;
    context.enableAudioDevice = 1;
    const int code = engine->initialize(context);
    if (code != 0) {
        writeLog("[AgoraNative] ERROR: Failed to initialize engine, error code: %d", code);
        // Lets a later init start over with a new engine. If the pointer stayed set, the check at
        // the top would report success for an engine that never initialised.
        agora::rtc::IRtcEngine::release(true);
        engine = nullptr;
        return false;
    }
    writeLog("[AgoraNative] Engine initialized successfully.");
    return true;
}

int32_t AgoraNative::joinChannel(const std::string& token, const std::string& channelName, uint64_t uid) {
    writeLog("[AgoraNative] joinChannel called. Channel: %s, UID: %llu", channelName.c_str(),
             static_cast<unsigned long long>(uid));
    if (engine == nullptr) {
        writeLog("[AgoraNative] ERROR: joinChannel failed: engine not initialized.");
        return -1;
    }
    // Has to come before the cast below, which keeps only the low 32 bits: 4294967303 would become
    // 7, and 4294967296 would become 0, which asks the simulator to pick an id.
    if (uid > std::numeric_limits<agora::rtc::UserId>::max()) {
        writeLog("[AgoraNative] ERROR: joinChannel failed: UID %llu does not fit in 32 bits.",
                 static_cast<unsigned long long>(uid));
        return -agora::rtc::ErrInvalidArgument;
    }
    return engine->joinChannel(token.c_str(), channelName.c_str(), nullptr, static_cast<agora::rtc::UserId>(uid));
}

int32_t AgoraNative::leaveChannel() {
    writeLog("[AgoraNative] leaveChannel called.");
    if (engine == nullptr) {
        writeLog("[AgoraNative] ERROR: leaveChannel failed: engine not initialized.");
        return -1;
    }
    return engine->leaveChannel();
}

void AgoraNative::enableLocalAudio(bool enabled) {
    writeLog("[AgoraNative] enableLocalAudio called with: %s", flagText(enabled));
    if (engine != nullptr) engine->enableLocalAudio(enabled);
}

void AgoraNative::muteLocalAudioStream(bool mute) {
    writeLog("[AgoraNative] muteLocalAudioStream called with: %s", flagText(mute));
    if (engine != nullptr) engine->muteLocalAudioStream(mute);
}

void AgoraNative::muteAllRemoteAudioStreams(bool mute) {
    writeLog("[AgoraNative] muteAllRemoteAudioStreams called with: %s", flagText(mute));
    if (engine != nullptr) engine->muteAllRemoteAudioStreams(mute);
}

void AgoraNative::muteRemoteAudioStream(uint32_t uid, bool mute) {
    writeLog("[AgoraNative] muteRemoteAudioStream called for UID: %u, mute: %s", uid, flagText(mute));
    if (engine != nullptr) engine->muteRemoteAudioStream(uid, mute);
}

void AgoraNative::adjustRecordingSignalVolume(int32_t volume) {
    writeLog("[AgoraNative] adjustRecordingSignalVolume called with volume: %d", volume);
    if (engine != nullptr) engine->adjustRecordingSignalVolume(volume);
}

void AgoraNative::adjustPlaybackSignalVolume(int32_t volume) {
    writeLog("[AgoraNative] adjustPlaybackSignalVolume called with volume: %d", volume);
    if (engine != nullptr) engine->adjustPlaybackSignalVolume(volume);
}

void AgoraNative::shutdown() {
    writeLog("[AgoraNative] shutdown called.");
    if (engine == nullptr) return;
    // A static call that acts on the process's engine, hence no pointer is passed. A second
    // shutdown stops at the null check above.
    agora::rtc::IRtcEngine::release(true);
    engine = nullptr;
    writeLog("[AgoraNative] Engine released.");
}

std::string AgoraNative::errorArgumentText(int err, const char* msg) {
    // Only the message needs escaping: code 17 with a null message gives {"err":17, "msg":""}.
    return "{\"err\":" + std::to_string(err) + ", \"msg\":" + jsonString(msg) + "}";
}

void AgoraNative::forward(const char* function, const std::string& argument) const {
    // Works without a lock because sink is const and set before init can create an engine. An
    // empty sink drops the event.
    if (sink) sink(handlerObject, function, argument);
}

void AgoraNative::onError(int err, const char* msg) {
    writeLog("[AgoraNative] ERROR: onError. Error: %d, Message: %s", err, msg != nullptr ? msg : "");
    forward("onError", errorArgumentText(err, msg));
}

void AgoraNative::onJoinChannelSuccess(const char* channel, agora::rtc::UserId uid, int elapsed) {
    writeLog("[AgoraNative] Callback: onJoinChannelSuccess. Channel: %s, UID: %u", channel != nullptr ? channel : "",
             uid);
    // Script gets the bare id as decimal text, such as 7. It is the id actually in use, which
    // matters when joinChannel was asked for 0.
    forward("onJoinChannelSuccess", std::to_string(uid));
}

void AgoraNative::onRejoinChannelSuccess(const char* channel, agora::rtc::UserId uid, int elapsed) {
    writeLog("[AgoraNative] Callback: onRejoinChannelSuccess. Channel: %s, UID: %u",
             channel != nullptr ? channel : "", uid);
    forward("onRejoinChannelSuccess", std::to_string(uid));
}

void AgoraNative::onLeaveChannel(const agora::rtc::RtcStats& stats) {
    writeLog("[AgoraNative] Callback: onLeaveChannel.");
    forward("onLeaveChannel", "{}");
}

void AgoraNative::onUserJoined(agora::rtc::UserId uid, int elapsed) {
    writeLog("[AgoraNative] Callback: onUserJoined. UID: %u", uid);
    forward("onUserJoined", std::to_string(uid));
}

void AgoraNative::onUserOffline(agora::rtc::UserId uid, int reason) {
    writeLog("[AgoraNative] Callback: onUserOffline. UID: %u, Reason: %d", uid, reason);
    // The reason reaches the log only, so script cannot tell a quit from a dropped connection.
    forward("onUserOffline", std::to_string(uid));
}
