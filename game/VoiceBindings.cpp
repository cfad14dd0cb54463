/*
 * Exposes the two native voice singletons to scripts as tables of plain functions. Each function
 * checks how many arguments it got where it needs some, converts them, calls the singleton and
 * stores a result if there is one. Shared templates cover the functions that differ only in the
 * member they call. Returning false marks the call as failed, and the native method has then not
 * been called. The two register functions at the end build the global objects from the tables.
 */
#include "game/VoiceBindings.h"

#include <cmath>
#include <limits>
#include <string>

#include "game/voice/AgoraNative.h"
#include "game/voice/GCloudMsgWrapper.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/kit/Kit.h"

uint64_t voiceChatUidFromScript(const se::Value& value) {
    if (!value.isNumber()) return 0;
    // Truncating before the range check lets fractions just below zero through: -0.5 becomes -0.0,
    // which is not less than 0, and gives uid 0. 42.9 gives 42, while -1 and NaN give the largest
    // uid.
    const double number = std::trunc(value.toNumber());
    // 2^64 itself is the first double out of range.
    if (!std::isfinite(number) || number < 0 || number >= 18446744073709551616.0)
        return std::numeric_limits<uint64_t>::max();
    // The checks above are what make this cast defined; converting a double outside the target's
    // range is undefined behaviour in C++.
    return static_cast<uint64_t>(number);
}

namespace {

// Strings by seval_to_std_string; a value that does not convert fails the call.
bool readStrings(kit::Call& call, std::initializer_list<std::string*> outs) {
    // Reads one argument per output, starting at the first, without checking the count. Callers
    // must make sure beforehand that enough arguments exist. On a failure the outputs already
    // converted keep their values, so callers return without using any.
    size_t index = 0;
    for (std::string* out : outs) {
        if (!seval_to_std_string(call.args()[index++], out)) {
            call.reportArgumentError();
            return false;
        }
    }
    return true;
}

bool flagArgument(const kit::Call& call, size_t index) {
    // The conversion's result is ignored, so a value that does not convert never fails the call;
    // the flag starts out as false for that case.
    bool flag = false;
    seval_to_boolean(call.args()[index], &flag);
    return flag;
}

AgoraNative& voiceChat() { return *AgoraNative::getInstance(); }

bool js_agora_init(kit::Call& call) {
    if (!call.hasAtLeast(1)) return false;
    std::string appId;
    if (!readStrings(call, {&appId})) return false;
    call.rval().setBoolean(voiceChat().init(appId));
    return true;
}

bool js_agora_joinChannel(kit::Call& call) {
    if (!call.hasAtLeast(3)) return false;
    std::string token, channelName;
    if (!readStrings(call, {&token, &channelName})) return false;
    // Unlike the two strings before it, the uid cannot fail the call: an unusable value becomes 0
    // or the largest uid.
    const uint64_t uid = voiceChatUidFromScript(call.args()[2]);
    call.rval().setInt32(voiceChat().joinChannel(token, channelName, uid));
    return true;
}

bool js_agora_leaveChannel(kit::Call& call) {
    call.rval().setInt32(voiceChat().leaveChannel());
    return true;
}

// The functions that take one flag and give nothing back.
template <void (AgoraNative::*operation)(bool)>
bool withFlag(kit::Call& call) {
    // The member function is a template argument, so each wrapper below is a separate plain
    // function that can stand in the table.
    if (call.args().empty()) return false;
    (voiceChat().*operation)(flagArgument(call, 0));
    return true;
}

bool js_agora_enableLocalAudio(kit::Call& call) { return withFlag<&AgoraNative::enableLocalAudio>(call); }
bool js_agora_muteLocalAudioStream(kit::Call& call) { return withFlag<&AgoraNative::muteLocalAudioStream>(call); }
bool js_agora_muteAllRemoteAudioStreams(kit::Call& call) {
    return withFlag<&AgoraNative::muteAllRemoteAudioStreams>(call);
}

bool js_agora_muteRemoteAudioStream(kit::Call& call) {
    if (call.args().size() < 2) return false;
    uint32_t uid = 0;
    // This uid is 32 bits wide, unlike the 64-bit one of joinChannel, and a value that does not
    // convert fails the call instead of being replaced.
    if (!seval_to_uint32(call.args()[0], &uid)) {
        call.reportArgumentError();
        return false;
    }
    voiceChat().muteRemoteAudioStream(uid, flagArgument(call, 1));
    return true;
}

// "adjust...SignalVolume": 0 when the value does not convert.
template <void (AgoraNative::*operation)(int32_t)>
bool withVolume(kit::Call& call) {
    if (call.args().empty()) return false;
    int32_t volume = 0;
    // Set again after a failure, so nothing the conversion may have written is used. The operation
    // still runs, with volume 0.
    if (!seval_to_int32(call.args()[0], &volume)) volume = 0;
    (voiceChat().*operation)(volume);
    return true;
}

bool js_agora_adjustRecordingSignalVolume(kit::Call& call) {
    return withVolume<&AgoraNative::adjustRecordingSignalVolume>(call);
}
bool js_agora_adjustPlaybackSignalVolume(kit::Call& call) {
    return withVolume<&AgoraNative::adjustPlaybackSignalVolume>(call);
}

// The script-side names of the voice chat functions. The table has to stay at namespace scope,
// because setGlobalObject takes it as a reference template argument, which needs static storage.
constexpr auto agoraFunctions = kit::members(
    "", KIT_HAND_WRITTEN("init", js_agora_init), KIT_HAND_WRITTEN("joinChannel", js_agora_joinChannel),
    KIT_HAND_WRITTEN("leaveChannel", js_agora_leaveChannel),
    KIT_HAND_WRITTEN("enableLocalAudio", js_agora_enableLocalAudio),
    KIT_HAND_WRITTEN("muteLocalAudioStream", js_agora_muteLocalAudioStream),
    KIT_HAND_WRITTEN("muteAllRemoteAudioStreams", js_agora_muteAllRemoteAudioStreams),
    KIT_HAND_WRITTEN("muteRemoteAudioStream", js_agora_muteRemoteAudioStream),
    KIT_HAND_WRITTEN("adjustRecordingSignalVolume", js_agora_adjustRecordingSignalVolume),
    KIT_HAND_WRITTEN("adjustPlaybackSignalVolume", js_agora_adjustPlaybackSignalVolume));

GCloudMsgWrapper& voiceMessages() { return *GCloudMsgWrapper::getInstance(); }

// The first argument as a string, empty when there is none.
bool optionalText(kit::Call& call, std::string* out) {
    // Only a missing argument leaves the text empty; one that is present but does not convert
    // fails the call.
    if (call.args().empty()) return true;
    return readStrings(call, {out});
}

bool js_gcloudmsg_init(kit::Call& call) {
    if (call.args().size() < 3) return false;
    std::string appId, appKey, openId;
    if (!readStrings(call, {&appId, &appKey, &openId})) return false;
    voiceMessages().init(appId, appKey, openId);
    return true;
}

bool js_gcloudmsg_startRecord(kit::Call& call) {
    call.rval().setInt32(voiceMessages().startRecord());
    return true;
}

bool js_gcloudmsg_stopRecord(kit::Call& call) {
    // The result is text here, whereas startRecord gives a number.
    call.rval().setString(voiceMessages().stopRecord());
    return true;
}

// The functions that take one optional text and give the SDK's result.
template <int32_t (GCloudMsgWrapper::*operation)(const std::string&)>
bool withOptionalText(kit::Call& call) {
    // Stays empty when the script passes nothing, and the operation is then called with the empty
    // text.
    std::string text;
    if (!optionalText(call, &text)) return false;
    call.rval().setInt32((voiceMessages().*operation)(text));
    return true;
}

bool js_gcloudmsg_uploadRecordedFile(kit::Call& call) {
    return withOptionalText<&GCloudMsgWrapper::uploadRecordedFile>(call);
}
bool js_gcloudmsg_downloadRecordedFile(kit::Call& call) {
    return withOptionalText<&GCloudMsgWrapper::downloadRecordedFile>(call);
}
bool js_gcloudmsg_playRecordedFile(kit::Call& call) {
    return withOptionalText<&GCloudMsgWrapper::playRecordedFile>(call);
}
bool js_gcloudmsg_speechToText(kit::Call& call) { return withOptionalText<&GCloudMsgWrapper::speechToText>(call); }

bool js_gcloudmsg_stopPlayFile(kit::Call& call) {
    call.rval().setInt32(voiceMessages().stopPlayFile());
    return true;
}

// Arguments are ignored and no result is set.
bool js_gcloudmsg_poll(kit::Call&) {
    voiceMessages().poll();
    return true;
}

constexpr auto gcloudMsgFunctions = kit::members(
    "", KIT_HAND_WRITTEN("init", js_gcloudmsg_init), KIT_HAND_WRITTEN("startRecord", js_gcloudmsg_startRecord),
    KIT_HAND_WRITTEN("stopRecord", js_gcloudmsg_stopRecord),
    KIT_HAND_WRITTEN("uploadRecordedFile", js_gcloudmsg_uploadRecordedFile),
    KIT_HAND_WRITTEN("downloadRecordedFile", js_gcloudmsg_downloadRecordedFile),
    KIT_HAND_WRITTEN("playRecordedFile", js_gcloudmsg_playRecordedFile),
    KIT_HAND_WRITTEN("stopPlayFile", js_gcloudmsg_stopPlayFile),
    KIT_HAND_WRITTEN("speechToText", js_gcloudmsg_speechToText), KIT_HAND_WRITTEN("poll", js_gcloudmsg_poll));

template <const auto& functions>
void setGlobalObject(se::Object* global, const char* name) {
    // Rooted so that a garbage collection while the members are being defined cannot take the
    // object. Once it is set as a property, the global object keeps it reachable.
    se::RootedHandle object(se::Object::createPlainObject());
    kit::defineMembers<functions>(object.get());
    global->setProperty(name, se::Value(object.get(), false));
}

} // namespace

void registerAgoraNative(se::Object* global) { setGlobalObject<agoraFunctions>(global, "AgoraNative"); }

void registerGCloudMsgNative(se::Object* global) { setGlobalObject<gcloudMsgFunctions>(global, "GCloudMsgNative"); }
