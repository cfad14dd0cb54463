/*
 * Plays the voice service within the process. A recording is only a path and a start time until it
 * is stopped; then a clip of the elapsed length, carrying the microphone's words, is synthesized
 * and written out. Uploading puts the clip's bytes and transcript in a process-wide store under a
 * random id, by which downloading and transcribing find them again. The recording state is guarded
 * by the base's mutex, the store by its own.
 */
#include "tests/support/GCloudVoiceSimulator.h"

#include <algorithm>
#include <map>
#include <random>
#include <thread>

#include "files/AtomicFileWrite.h"
#include "game/voice/VoiceClipFile.h"

namespace gcloud_voice {
namespace {

using kestrel::voice::VoiceClipInfo;
using kestrel::voice::VoiceClipStatus;

constexpr size_t largestMessageBytes = 16u << 20;

bool inspectClip(const std::string& bytes, VoiceClipInfo& info) {
    return kestrel::voice::readVoiceClipInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), info) ==
           VoiceClipStatus::Valid;
}

// The service's side: the uploaded messages of every engine of the process.
class MessageStore {
public:
    static MessageStore& instance() {
        static auto* store = new MessageStore;  // engines' threads may still use it at exit
        return *store;
    }
    std::string add(std::string bytes, std::string transcript) {
        std::lock_guard<std::mutex> lock(mutex);
        std::string id;
        // Draws again while the id is taken, so an upload never replaces an earlier message.
        do {
            id.clear();
            std::uniform_int_distribution<int> digit(0, 15);
            for (int i = 0; i < 40; ++i) id.push_back("0123456789abcdef"[digit(random)]);
        } while (messages.count(id) != 0);
        messages[id] = Message{std::move(bytes), std::move(transcript)};
        return id;
    }
    // Either pointer may be null when the caller wants only the other part. The parts are copied
    // out under the lock, and an unknown id leaves both targets untouched.
    bool find(const std::string& id, std::string* bytes, std::string* transcript) {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = messages.find(id);
        if (found == messages.end()) return false;
        if (bytes != nullptr) *bytes = found->second.bytes;
        if (transcript != nullptr) *transcript = found->second.transcript;
        return true;
    }

private:
    struct Message {
        std::string bytes;
        std::string transcript;
    };
    std::mutex mutex;
    std::map<std::string, Message> messages;
    // Also guarded by the mutex, since each digit drawn changes its state.
    std::mt19937 random{std::random_device{}()};
};

} // namespace

SimulatedVoiceEngine::SimulatedVoiceEngine() : SimulatedVoiceEngine(Options{}) {}

SimulatedVoiceEngine::SimulatedVoiceEngine(Options given) : VoiceMessageEngineBase(true), options(given) {}

// The work must end here, while the overrides and members its threads use still exist; the base's
// destructor would be too late.
SimulatedVoiceEngine::~SimulatedVoiceEngine() { stopWork(); }

void SimulatedVoiceEngine::afterServiceDelay() { std::this_thread::sleep_for(options.serviceDelay); }

int SimulatedVoiceEngine::startRecordingLocked(const std::string& filePath) {
    // A second start is refused and leaves the running recording as it was.
    if (recording) return RecordingError;
    recording = true;
    recordingPath = filePath;
    recordingStarted = std::chrono::steady_clock::now();
    return Success;
}

// Returns with the lock released once a recording was stopped, but still held when there was none.
int SimulatedVoiceEngine::stopRecordingLocked(std::unique_lock<std::mutex>& lock) {
    if (!recording) return RecordingError;
    recording = false;
    // Capped at the longest recording: with the default 60 s, stopping after 75 s gives a 60 s
    // clip.
    const auto heard = std::min<std::chrono::steady_clock::duration>(std::chrono::steady_clock::now() - recordingStarted,
                                                                      options.longestRecording);
    // Copied before unlocking, as another thread may change both while the clip is made and
    // written.
    const std::string path = recordingPath;
    const std::string words = microphoneSpeech;
    lock.unlock();
    const double seconds = std::chrono::duration<double>(heard).count();
    const std::string file = kestrel::voice::encodeVoiceClip(
        kestrel::voice::synthesizeVoiceClip(seconds, options.sampleRate, words));
    return kestrel::replaceFileContents(path, file.data(), file.size()) ? Success : FileError;
}

GCloudVoiceCompleteCode SimulatedVoiceEngine::applyMessageKey(int msTimeout) {
    afterServiceDelay();
    // The delay is slept in full either way, then compared: 5 ms against a timeout of 4 is a
    // timeout, against 5 it is not.
    return options.serviceDelay > std::chrono::milliseconds(msTimeout) ? MessageKeyTimeout : MessageKeyApplied;
}

std::string SimulatedVoiceEngine::upload(const std::string& filePath, int) {
    afterServiceDelay();
    std::string bytes;
    VoiceClipInfo info;
    // An empty id reports the failure, for an unreadable file as for an invalid clip.
    if (!readFileUpTo(filePath, largestMessageBytes, bytes) || !inspectClip(bytes, info)) return {};
    return MessageStore::instance().add(std::move(bytes), info.transcript);
}

bool SimulatedVoiceEngine::download(const std::string& fileId, const std::string& filePath, int) {
    afterServiceDelay();
    std::string bytes;
    return MessageStore::instance().find(fileId, &bytes, nullptr) &&
           kestrel::replaceFileContents(filePath, bytes.data(), bytes.size());
}

std::string SimulatedVoiceEngine::transcribe(const std::string& fileId, int) {
    afterServiceDelay();
    std::string words;
    // Empty for an unknown id, and also for a clip recorded without words.
    return MessageStore::instance().find(fileId, nullptr, &words) ? words : std::string();
}

bool SimulatedVoiceEngine::play(const std::string& filePath, uint64_t generation) {
    std::string bytes;
    VoiceClipInfo info;
    if (!readFileUpTo(filePath, largestMessageBytes, bytes) || !inspectClip(bytes, info)) return false;
    // Zero or a negative speed counts as 1.0; at 2.0 a 3 s clip asks for a wait of 1.5 s.
    const double speed = options.playbackSpeed > 0 ? options.playbackSpeed : 1.0;
    waitForPlaybackChange(generation, std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                          std::chrono::duration<double>(info.durationSeconds() / speed)));
    return true;
}

// The words are read when a recording stops, so a change made midway applies to that recording.
void SimulatedVoiceEngine::setMicrophoneSpeech(const std::string& words) {
    std::lock_guard<std::mutex> lock(mutex);
    microphoneSpeech = words;
}

void SimulatedVoiceEngine::waitForIdle() {
    waitForServiceWork();
    waitForPlayback();
}

} // namespace gcloud_voice
