/*
 * Imitates the voice service and its engine within one process. A call locks the mutex, writes
 * itself to the journal, checks the engine's state and its arguments, and returns at once or
 * queues the slow part on the service or playback thread. Those tasks append closures to
 * `completions`, and Poll runs them on the polling thread. The expected order is SetAppInfo, Init,
 * SetMode(Messages), ApplyMessageKey; recording, transfers and speech-to-text also need the key to
 * have been applied. Uploaded clips live in a MessageStore shared by the engines of the process,
 * so one engine can download what another uploaded.
 */
#include "game/voice/GCloudVoiceSimulator.h"

#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "core/ThreadPool.h"
#include "files/AtomicFileWrite.h"
#include "game/voice/SimulatorThread.h"
#include "game/voice/VoiceClipFile.h"

namespace gcloud_voice {
namespace {

using kestrel::voice::VoiceClipInfo;
using kestrel::voice::VoiceClipStatus;

constexpr int longestTimeout = 60000;
// 16 MiB, 16777216 bytes; a file of exactly this size is still accepted.
constexpr size_t largestMessageBytes = 16u << 20;

std::string textOrNull(const char* text) { return text != nullptr ? text : "null"; }
bool isGivenText(const char* text) { return text != nullptr && text[0] != '\0'; }
bool isValidTimeout(int milliseconds) { return milliseconds > 0 && milliseconds <= longestTimeout; }

// The file's bytes; false when it is missing, unreadable or larger than a message may be.
bool readMessageFile(const std::string& path, std::string& bytes) {
    // Opened at its end, so that tellg gives the size and an oversized file is refused before
    // memory is taken for it. An empty file passes here and is left to inspectClip.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return false;
    const std::streamoff size = file.tellg();
    if (size < 0 || size_t(size) > largestMessageBytes) return false;
    bytes.assign(size_t(size), '\0');
    file.seekg(0);
    return bool(file.read(bytes.data(), size));
}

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
    // Draws ids of 40 hexadecimal digits until one is unused. The check and the insertion share
    // one lock, so two threads cannot claim the same id; the lock also guards the random
    // generator. The id is never empty, and UploadRecordedFile relies on that to tell success from
    // failure.
    std::string add(std::string bytes, std::string transcript) {
        std::lock_guard<std::mutex> lock(mutex);
        std::string id;
        do {
            id.clear();
            std::uniform_int_distribution<int> digit(0, 15);
            for (int i = 0; i < 40; ++i) id.push_back("0123456789abcdef"[digit(random)]);
        } while (messages.count(id) != 0);
        messages[id] = Message{std::move(bytes), std::move(transcript)};
        return id;
    }
    // Either output may be null when the caller does not want it, which saves copying the clip.
    // Unknown ids leave both untouched.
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
    std::mt19937 random{std::random_device{}()};
};

} // namespace

SimulatedVoiceEngine::SimulatedVoiceEngine() : SimulatedVoiceEngine(Options{}) {}

SimulatedVoiceEngine::SimulatedVoiceEngine(Options given)
    : options(given),
      serviceThread(kestrel::voice::makeSimulatorThread()),
      playbackThread(kestrel::voice::makeSimulatorThread()) {}

// A playback may be waiting out its clip. Changing the generation under the mutex and then
// notifying ends that wait early. The threads are released here in the body, while the mutex, the
// condition variable and the queue that their tasks use still exist.
SimulatedVoiceEngine::~SimulatedVoiceEngine() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++playGeneration;
    }
    playbackStopped.notify_all();
    serviceThread.reset();
    playbackThread.reset();
}

// The caller holds the mutex. Calls are written down before their checks, so refused ones appear
// in the journal too.
void SimulatedVoiceEngine::record(std::string call) { journal.push_back(std::move(call)); }

// The caller holds the mutex. The first unmet condition decides the result: before Init it is
// NeedInit, whatever the mode. Playback and ApplyMessageKey itself pass false, since they work
// without a key.
int SimulatedVoiceEngine::checkReady(bool needKey) const {
    if (!initialized) return NeedInit;
    if (mode != Messages) return ModeStateError;
    if (needKey && !keyApplied) return NeedAuthKey;
    return Success;
}

// Takes the mutex itself, so it must not be called with the mutex held. The key task and
// runPlayback already hold it and append to the queue directly.
void SimulatedVoiceEngine::complete(Completion completion) {
    std::lock_guard<std::mutex> lock(mutex);
    completions.push_back(std::move(completion));
}

// Call it without the mutex: a sleep under the lock would hold up the other calls, Poll included.
void SimulatedVoiceEngine::afterServiceDelay() { std::this_thread::sleep_for(options.serviceDelay); }

int SimulatedVoiceEngine::SetAppInfo(const char* appID, const char* appKey, const char* openID) {
    std::lock_guard<std::mutex> lock(mutex);
    record("SetAppInfo");  // the key is not written down, not even here
    if (appID == nullptr || appKey == nullptr || openID == nullptr) return ParamNull;
    // Null gives ParamNull and an empty text ParamInvalid; the calls that take a path or file id
    // answer ParamNull to both.
    if (!isGivenText(appID) || !isGivenText(appKey) || !isGivenText(openID)) return ParamInvalid;
    account = AppInfo{appID, appKey, openID};
    appInfoSet = true;
    return Success;
}

int SimulatedVoiceEngine::Init() {
    std::lock_guard<std::mutex> lock(mutex);
    record("Init");
    if (!appInfoSet) return NeedSetAppInfo;
    initialized = true;
    return Success;
}

int SimulatedVoiceEngine::SetNotify(IGCloudVoiceNotify* given) {
    std::lock_guard<std::mutex> lock(mutex);
    record(given != nullptr ? "SetNotify" : "SetNotify(null)");
    notify = given;  // null: completions are dropped at Poll
    return Success;
}

int SimulatedVoiceEngine::SetMode(GCloudVoiceMode wanted) {
    std::lock_guard<std::mutex> lock(mutex);
    record("SetMode(" + std::to_string(int(wanted)) + ")");
    if (!initialized) return NeedInit;
    if (wanted != RealTime && wanted != Messages) return ParamInvalid;
    mode = wanted;
    return Success;
}

int SimulatedVoiceEngine::ApplyMessageKey(int msTimeout) {
    std::lock_guard<std::mutex> lock(mutex);
    record("ApplyMessageKey(" + std::to_string(msTimeout) + ")");
    if (const int ready = checkReady(false); ready != Success) return ready;
    if (!isValidTimeout(msTimeout)) return ParamInvalid;
    // Decided in advance from the configured delay: with a time-out of 10000 ms, a delay of 10000
    // ms still succeeds and 10001 ms times out. The answer comes after the full delay in both
    // cases. The other calls check the range of their time-out and do not use it further.
    const bool timedOut = options.serviceDelay > std::chrono::milliseconds(msTimeout);
    serviceThread->enqueue([this, timedOut](int) {
        afterServiceDelay();
        std::lock_guard<std::mutex> lock(mutex);
        // Takes effect before Poll reports it, so a call that needs the key can succeed before
        // OnApplyMessageKey has run.
        if (!timedOut) keyApplied = true;
        completions.push_back([timedOut](IGCloudVoiceNotify& n) {
            n.OnApplyMessageKey(timedOut ? MessageKeyTimeout : MessageKeyApplied);
        });
    });
    return Success;
}

int SimulatedVoiceEngine::StartRecording(const char* filePath, int reserved, int reservedToo) {
    std::lock_guard<std::mutex> lock(mutex);
    record("StartRecording(" + textOrNull(filePath) + "," + std::to_string(reserved) + "," +
           std::to_string(reservedToo) + ")");
    if (const int ready = checkReady(true); ready != Success) return ready;
    if (!isGivenText(filePath)) return ParamNull;
    if (recording) return RecordingError;
    // Nothing is captured or written yet. The path and the start time are noted, and StopRecording
    // makes the clip from them.
    recording = true;
    recordingPath = filePath;
    recordingStarted = std::chrono::steady_clock::now();
    return Success;
}

// Works out how long the recording ran, then builds and writes the clip before returning, so on
// Success the file is complete. The recording counts as ended even when the result is FileError.
int SimulatedVoiceEngine::StopRecording(int reserved) {
    std::unique_lock<std::mutex> lock(mutex);
    record("StopRecording(" + std::to_string(reserved) + ")");
    if (const int ready = checkReady(true); ready != Success) return ready;
    if (!recording) return RecordingError;
    recording = false;
    // Time beyond the longest recording is cut: with a limit of 60 s, stopping after 75 s gives a
    // clip of 60 s. The type is spelled out so that both durations are compared in the clock's
    // units.
    const auto heard = std::min<std::chrono::steady_clock::duration>(std::chrono::steady_clock::now() - recordingStarted,
                                                                      options.longestRecording);
    const std::string path = recordingPath;
    const std::string words = microphoneSpeech;
    // Building and writing the clip need no shared state, so other calls can go on meanwhile. The
    // path and the words were copied first, because a new recording or setMicrophoneSpeech may
    // change them from here on.
    lock.unlock();
    const double seconds = std::chrono::duration<double>(heard).count();
    const std::string file = kestrel::voice::encodeVoiceClip(
        kestrel::voice::synthesizeVoiceClip(seconds, options.sampleRate, words));
    return kestrel::replaceFileContents(path, file.data(), file.size()) ? Success : FileError;
}

int SimulatedVoiceEngine::UploadRecordedFile(const char* filePath, int msTimeout, int reserved, int reservedToo) {
    std::lock_guard<std::mutex> lock(mutex);
    record("UploadRecordedFile(" + textOrNull(filePath) + "," + std::to_string(msTimeout) + "," +
           std::to_string(reserved) + "," + std::to_string(reservedToo) + ")");
    if (const int ready = checkReady(true); ready != Success) return ready;
    if (!isGivenText(filePath)) return ParamNull;
    if (!isValidTimeout(msTimeout)) return ParamInvalid;
    // The task owns a copy of the path, as the caller's pointer may be gone when it runs. The file
    // is read after the delay, so its contents at that moment are uploaded; a missing or invalid
    // file shows up as UploadRecordError, not in the return value.
    serviceThread->enqueue([this, path = std::string(filePath)](int) {
        afterServiceDelay();
        std::string bytes;
        VoiceClipInfo info;
        std::string id;
        if (readMessageFile(path, bytes) && inspectClip(bytes, info))
            id = MessageStore::instance().add(std::move(bytes), info.transcript);
        const GCloudVoiceCompleteCode code = id.empty() ? UploadRecordError : UploadRecordDone;
        // The texts belong to the closure, so the pointers are valid during the callback; a
        // receiver that needs them longer must copy them.
        complete([code, path, id](IGCloudVoiceNotify& n) { n.OnUploadFile(code, path.c_str(), id.c_str()); });
    });
    return Success;
}

int SimulatedVoiceEngine::DownloadRecordedFile(const char* fileID, const char* downloadFilePath, int msTimeout,
                                               int reserved) {
    std::lock_guard<std::mutex> lock(mutex);
    record("DownloadRecordedFile(" + textOrNull(fileID) + "," + textOrNull(downloadFilePath) + "," +
           std::to_string(msTimeout) + "," + std::to_string(reserved) + ")");
    if (const int ready = checkReady(true); ready != Success) return ready;
    if (!isGivenText(fileID) || !isGivenText(downloadFilePath)) return ParamNull;
    if (!isValidTimeout(msTimeout)) return ParamInvalid;
    serviceThread->enqueue([this, id = std::string(fileID), path = std::string(downloadFilePath)](int) {
        afterServiceDelay();
        std::string bytes;
        // The file is written only if the id is known, so an unknown id leaves an existing file at
        // that path as it was.
        const bool done = MessageStore::instance().find(id, &bytes, nullptr) &&
                          kestrel::replaceFileContents(path, bytes.data(), bytes.size());
        const GCloudVoiceCompleteCode code = done ? DownloadRecordDone : DownloadRecordError;
        complete([code, path, id](IGCloudVoiceNotify& n) { n.OnDownloadFile(code, path.c_str(), id.c_str()); });
    });
    return Success;
}

int SimulatedVoiceEngine::PlayRecordedFile(const char* downloadFilePath, int reserved) {
    std::lock_guard<std::mutex> lock(mutex);
    record("PlayRecordedFile(" + textOrNull(downloadFilePath) + "," + std::to_string(reserved) + ")");
    if (const int ready = checkReady(false); ready != Success) return ready;
    if (!isGivenText(downloadFilePath)) return ParamNull;
    // A new playback replaces the one under way, which then ends silently.
    const uint64_t generation = ++playGeneration;
    // Set before the task starts, so that StopPlayFile and isPlaying see the playback at once.
    playing = true;
    // Wakes the playback under way so that it gives up the thread. If it ran as generation 5, it
    // now sees 6, returns without a completion, and the new task can start.
    playbackStopped.notify_all();
    playbackThread->enqueue([this, path = std::string(downloadFilePath), generation](int) {
        runPlayback(path, generation);
    });
    return Success;
}

// Plays by waiting for as long as the clip would last. The file is read before locking. An
// unplayable one skips the wait and reports PlayFileError directly.
void SimulatedVoiceEngine::runPlayback(std::string path, uint64_t generation) {
    std::string bytes;
    VoiceClipInfo info;
    const bool playable = readMessageFile(path, bytes) && inspectClip(bytes, info);
    std::unique_lock<std::mutex> lock(mutex);
    if (playable) {
        // A clip of 6 s at speed 3 takes 2 s; zero or a negative speed counts as 1.
        const double speed = options.playbackSpeed > 0 ? options.playbackSpeed : 1.0;
        const auto length = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(info.durationSeconds() / speed));
        // Releases the mutex while it waits. The predicate ignores stray wake-ups and ends the
        // wait at once if the generation changed before it began.
        playbackStopped.wait_for(lock, length, [&] { return playGeneration != generation; });
    }
    if (playGeneration != generation) return;  // stopped or replaced: no completion
    // Has to follow the generation check, or an old playback would clear the flag of the one that
    // replaced it.
    playing = false;
    const GCloudVoiceCompleteCode code = playable ? PlayFileDone : PlayFileError;
    completions.push_back([code, path](IGCloudVoiceNotify& n) { n.OnPlayRecordedFile(code, path.c_str()); });
}

int SimulatedVoiceEngine::StopPlayFile() {
    std::lock_guard<std::mutex> lock(mutex);
    record("StopPlayFile");
    if (const int ready = checkReady(false); ready != Success) return ready;
    // A clip that has played to its end is no longer playing, even if its completion still waits
    // for Poll; that completion is delivered all the same.
    if (!playing) return NotPlaying;
    playing = false;
    ++playGeneration;
    playbackStopped.notify_all();
    return Success;
}

// Nothing is recognised from sound: the text is the transcript that was read from the clip at
// upload. A known message without words gives SpeechToTextError, like an unknown id. `language`
// goes into the journal and has no other effect.
int SimulatedVoiceEngine::SpeechToText(const char* fileID, int msTimeout, int language) {
    std::lock_guard<std::mutex> lock(mutex);
    record("SpeechToText(" + textOrNull(fileID) + "," + std::to_string(msTimeout) + "," + std::to_string(language) + ")");
    if (const int ready = checkReady(true); ready != Success) return ready;
    if (!isGivenText(fileID)) return ParamNull;
    if (!isValidTimeout(msTimeout)) return ParamInvalid;
    serviceThread->enqueue([this, id = std::string(fileID)](int) {
        afterServiceDelay();
        std::string words;
        const bool known = MessageStore::instance().find(id, nullptr, &words);
        const GCloudVoiceCompleteCode code = known && !words.empty() ? SpeechToTextSuccess : SpeechToTextError;
        if (code != SpeechToTextSuccess) words.clear();
        complete([code, id, words](IGCloudVoiceNotify& n) { n.OnSpeechToText(code, id.c_str(), words.c_str()); });
    });
    return Success;
}

// Takes the whole queue under the lock and runs it unlocked, in order of arrival. A receiver may
// therefore call the engine from a callback, which would deadlock on the mutex otherwise.
// Completions that arrive meanwhile wait for the next Poll.
int SimulatedVoiceEngine::Poll() {
    std::deque<Completion> arrived;
    IGCloudVoiceNotify* target = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!initialized) return NeedInit;
        arrived.swap(completions);
        target = notify;
    }
    if (target == nullptr) return Success;  // nobody listens: the completions are gone
    for (Completion& each : arrived) each(*target);
    return Success;
}

// StopRecording reads the words, so a change made during a recording still applies to it.
void SimulatedVoiceEngine::setMicrophoneSpeech(const std::string& words) {
    std::lock_guard<std::mutex> lock(mutex);
    microphoneSpeech = words;
}

// Takes no lock, because the tasks it waits for need the mutex to finish. Their completions stay
// queued until Poll.
void SimulatedVoiceEngine::waitForIdle() {
    kestrel::voice::waitForQueuedTasks(*serviceThread);
    kestrel::voice::waitForQueuedTasks(*playbackThread);
}

SimulatedVoiceEngine::AppInfo SimulatedVoiceEngine::appInfo() const {
    std::lock_guard<std::mutex> lock(mutex);
    return account;
}

// A copy, because the journal may grow on another thread as soon as the lock is released.
std::vector<std::string> SimulatedVoiceEngine::calls() const {
    std::lock_guard<std::mutex> lock(mutex);
    return journal;
}

bool SimulatedVoiceEngine::isPlaying() const {
    std::lock_guard<std::mutex> lock(mutex);
    return playing;
}

} // namespace gcloud_voice
