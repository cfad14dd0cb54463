/*
 * Keeps speech sessions in a map under one lock and serves each one's audio in small blocks. A
 * login must come before a session; the session's id then keys its text, which speechAudioGet
 * synthesizes whole on first use, resamples to 16 kHz and stores. Later calls only move a read
 * position through that stored audio. The ids and blocks handed out are pointers into the session
 * map's own data, so ending the session or logging out makes them invalid.
 */
#include "game/speech/OfflineSpeechSdk.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "game/speech/EspeakVoice.h"

namespace kestrel::speech {
namespace {

constexpr size_t blockBytes = 3200;  // 0.1 s of 16 kHz 16-bit mono

struct Session {
    VoiceSettings voice;
    std::string text;
    bool textPut = false;
    bool synthesized = false;
    std::vector<int16_t> pcm;
    size_t nextByte = 0;
};

std::mutex serviceMutex;
bool loggedIn = false;
int nextSession = 1;
std::map<std::string, std::unique_ptr<Session>> sessions;

std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// "a = 1, b = x" into pairs; false for an entry without '='.
bool parseParameters(const char* text, std::map<std::string, std::string>* out) {
    if (text == nullptr) return false;
    std::string rest = text;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        // Without a comma, the count is npos and substr takes the whole remainder.
        const std::string entry = rest.substr(0, comma);
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        // Blank entries, as from a trailing comma, are passed over.
        if (trim(entry).empty()) continue;
        const size_t equals = entry.find('=');
        if (equals == std::string::npos) return false;
        (*out)[trim(entry.substr(0, equals))] = trim(entry.substr(equals + 1));
    }
    return true;
}

bool isApplicationId(const std::string& id) {
    return id.size() == 8 &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// 0..100 from a parameter, or -1 when it is not a number in range.
int percent(const std::map<std::string, std::string>& parameters, const char* key, int fallback) {
    auto found = parameters.find(key);
    if (found == parameters.end()) return fallback;
    char* end = nullptr;
    const long value = std::strtol(found->second.c_str(), &end, 10);
    // The end pointer must have moved and reached the terminator, so "", "abc" and "50x" all give
    // -1, as does "101".
    if (end == found->second.c_str() || *end != '\0' || value < 0 || value > 100) return -1;
    return int(value);
}

Session* findSession(const char* sessionId) {
    if (sessionId == nullptr) return nullptr;
    auto found = sessions.find(sessionId);
    return found == sessions.end() ? nullptr : found->second.get();
}

} // namespace

int speechLogin(const char*, const char*, const char* parameters) {
    std::map<std::string, std::string> values;
    // A missing appid is looked up as an empty text, which fails the length test.
    if (!parseParameters(parameters, &values) || !isApplicationId(values["appid"])) return speechInvalidParameter;
    std::lock_guard<std::mutex> lock(serviceMutex);
    loggedIn = true;
    return speechOk;
}

int speechLogout() {
    std::lock_guard<std::mutex> lock(serviceMutex);
    loggedIn = false;
    // Open sessions go too; an audio call that is synthesizing meanwhile then finds its session
    // gone and reports speechInvalidHandle.
    sessions.clear();
    return speechOk;
}

const char* speechSessionBegin(const char* parameters, int* error) {
    int ignored = 0;
    int& code = error ? *error : ignored;
    std::map<std::string, std::string> values;
    std::lock_guard<std::mutex> lock(serviceMutex);
    if (!loggedIn) {
        code = speechNotLoggedIn;
        return nullptr;
    }
    if (!parseParameters(parameters, &values)) {
        code = speechInvalidParameter;
        return nullptr;
    }
    // Speeds 0, 50 and 100 come out as 87, 175 and 350 words per minute, all inside the range the
    // voice accepts.
    const int speedValue = percent(values, "speed", 50);
    const int volume = percent(values, "volume", 50);
    const int pitch = percent(values, "pitch", 50);
    const bool rateOk = values.count("sample_rate") == 0 || values["sample_rate"] == "16000";
    const bool encodingOk = values.count("text_encoding") == 0 || values["text_encoding"] == "UTF8";
    if (speedValue < 0 || volume < 0 || pitch < 0 || !rateOk || !encodingOk) {
        code = speechInvalidParameter;
        return nullptr;
    }
    auto session = std::make_unique<Session>();
    // The two voices of the service: a female and a male Mandarin voice
    // (espeak-ng reads Latin text in it as English).
    session->voice.voice = values["voice_name"] == "xiaofeng" ? "cmn" : "cmn+f3";
    // 50 is the normal speed; every 50 steps double or halve it.
    session->voice.wordsPerMinute = int(175.0 * std::pow(2.0, (speedValue - 50) / 50.0));
    // Maps the service's default of 50 to espeak-ng's normal 100, and 100 to 200.
    session->voice.volume = volume * 2;
    session->voice.pitch = pitch;
    const std::string id = "session-" + std::to_string(nextSession++);
    auto& stored = sessions[id];
    stored = std::move(session);
    code = speechOk;
    // Returns the map's own key text, not the local id, which dies here. Map nodes do not move, so
    // the pointer stays valid while other sessions come and go.
    return sessions.find(id)->first.c_str();
}

int speechTextPut(const char* sessionId, const char* text, unsigned int length, const char*) {
    std::lock_guard<std::mutex> lock(serviceMutex);
    Session* session = findSession(sessionId);
    if (session == nullptr) return speechInvalidHandle;
    if (text == nullptr || length == 0) return speechInvalidParameter;
    // Copies exactly length bytes, so the text needs no terminator and the caller may free it
    // afterwards.
    session->text.assign(text, length);
    session->textPut = true;
    return speechOk;
}

const void* speechAudioGet(const char* sessionId, unsigned int* length, int* status, int* error) {
    int ignoredError = 0, ignoredStatus = 0;
    unsigned int ignoredLength = 0;
    int& code = error ? *error : ignoredError;
    int& state = status ? *status : ignoredStatus;
    unsigned int& size = length ? *length : ignoredLength;
    size = 0;
    std::unique_lock<std::mutex> lock(serviceMutex);
    Session* session = findSession(sessionId);
    if (session == nullptr || !session->textPut) {
        code = session == nullptr ? speechInvalidHandle : speechInvalidParameter;
        return nullptr;
    }
    if (!session->synthesized) {
        SpokenAudio spoken;
        // Synthesis runs unlocked so that calls for other sessions need not wait for it. It works
        // on copies because the session may be erased meanwhile, and the session is looked up
        // again afterwards for the same reason.
        const VoiceSettings voice = session->voice;
        const std::string text = session->text;
        lock.unlock();
        const bool ok = synthesizeSpeech(voice, text, &spoken);
        lock.lock();
        session = findSession(sessionId);
        if (session == nullptr) {
            code = speechInvalidHandle;
            return nullptr;
        }
        if (!ok) {
            // The session stays unsynthesized, so another call tries again.
            code = speechSynthesisFailed;
            return nullptr;
        }
        session->pcm = resampleMono(spoken.samples, spoken.sampleRate, offlineSpeechSampleRate);
        session->synthesized = true;
    }
    code = speechOk;
    const size_t total = session->pcm.size() * 2;
    // The block size is even, so no sample is split. 8000 bytes of audio go out as 3200, 3200 and
    // 1600, the last with the complete status; a further call, or empty audio, gives null with
    // that status and speechOk.
    const size_t take = std::min(blockBytes, total - session->nextByte);
    const char* block = reinterpret_cast<const char*>(session->pcm.data()) + session->nextByte;
    session->nextByte += take;
    size = unsigned(take);
    state = session->nextByte >= total ? speechAudioComplete : speechAudioContinue;
    return take > 0 ? block : nullptr;
}

int speechSessionEnd(const char* sessionId, const char*) {
    std::lock_guard<std::mutex> lock(serviceMutex);
    if (findSession(sessionId) == nullptr) return speechInvalidHandle;
    // The map is given a temporary string built from sessionId, so the pointer that
    // speechSessionBegin returned can be passed even though its text is freed here.
    sessions.erase(sessionId);
    return speechOk;
}

} // namespace kestrel::speech
