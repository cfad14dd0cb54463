/*
 * Checks each SDK call under one mutex, then answers it at once or queues the slow part on a
 * worker thread. Key requests, transfers and transcriptions go through queueService to one thread,
 * playback through runPlayback to another. Their results become closures in `completions`, which
 * Poll swaps out and runs on its caller's thread. SetAppInfo must succeed before Init, and Init
 * before SetMode(Messages); recording, transfers and transcription also need the key that
 * ApplyMessageKey obtains. A playback may report its end as long as its generation number is
 * current, and stopWork refuses later work by taking both threads away.
 */
#include "game/voice/VoiceMessageEngineBase.h"

#include <fstream>
#include <initializer_list>

#include "core/ThreadPool.h"
#include "game/voice/VoiceWorkerThread.h"

namespace gcloud_voice {
namespace {

constexpr int longestTimeout = 60000;

bool isGivenText(const char* text) { return text != nullptr && text[0] != '\0'; }
bool isValidTimeout(int milliseconds) { return milliseconds > 0 && milliseconds <= longestTimeout; }
std::string textOrNull(const char* text) { return text != nullptr ? text : "null"; }

// "Name(first,second,…)", as the journal writes a call down.
std::string callText(const char* name, std::initializer_list<std::string> arguments) {
    std::string text = std::string(name) + "(";
    // The opening parenthesis at the end marks the first argument, which gets no comma: "SetMode("
    // and "1" give "SetMode(1", while a further "0" would be added as ",0".
    for (const std::string& argument : arguments) text += (text.back() == '(' ? "" : ",") + argument;
    return text + ")";
}

} // namespace

// Playback has a thread apart from the service's, so a long message being played holds up no
// transfer. Without a journal `calls` stays null, and note then skips even building the text.
VoiceMessageEngineBase::VoiceMessageEngineBase(bool keepJournal)
    : calls(keepJournal ? std::make_unique<std::vector<std::string>>() : nullptr),
      serviceThread(kestrel::voice::makeVoiceWorkerThread(kestrel::ThreadRole::voiceMessages)),
      playbackThread(kestrel::voice::makeVoiceWorkerThread(kestrel::ThreadRole::voiceMessagePlayback)) {}

// The derived part is already destroyed here, so the virtual methods that do the work can no
// longer run. The derived destructor has to call stopWork first, which leaves this second call
// nothing to end.
VoiceMessageEngineBase::~VoiceMessageEngineBase() { stopWork(); }

void VoiceMessageEngineBase::stopWork() {
    std::unique_ptr<kestrel::ThreadPool> service, playback;
    {
        std::lock_guard<std::mutex> lock(mutex);
        endPlaybackLocked();
        ending = true;
        // Moving the pools out under the lock makes checkReady answer NeedInit from now on, so
        // nothing more is queued. They are destroyed after the lock is released because their
        // tasks take the same mutex, and joining them with it held would deadlock.
        service = std::move(serviceThread);
        playback = std::move(playbackThread);
    }
    // The pool's end lets each queued service task run: with `ending` set it
    // only reports its failure. The playback under way was ended above.
    service.reset();
    if (playback) playback->stop();
    playback.reset();
}

// Called with `mutex` held and after checkReady, which has made sure that the thread exists.
// `work` itself runs without the mutex, so Poll and other calls go on during a slow request.
// `ending` is looked at once, before the work starts, so a task already under way reports its real
// result.
void VoiceMessageEngineBase::queueService(std::function<Completion()> work, Completion failure) {
    serviceThread->enqueue([this, work = std::move(work), failure = std::move(failure)](int) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (ending) {
                completions.push_back(failure);
                return;
            }
        }
        complete(work());
    });
}

int VoiceMessageEngineBase::checkReady(bool needKey) const {
    // The order decides which code a caller sees when several conditions fail. A missing thread
    // means that stopWork has run. Since `mode` starts as RealTime, a caller that skips SetMode
    // gets ModeStateError.
    if (!initialized || !serviceThread) return NeedInit;
    if (mode != Messages) return ModeStateError;
    if (needKey && !keyApplied) return NeedAuthKey;
    return Success;
}

void VoiceMessageEngineBase::complete(Completion completion) {
    std::lock_guard<std::mutex> lock(mutex);
    completions.push_back(std::move(completion));
}

int VoiceMessageEngineBase::SetAppInfo(const char* appID, const char* appKey, const char* openID) {
    std::lock_guard<std::mutex> lock(mutex);
    note([] { return std::string("SetAppInfo"); });
    if (appID == nullptr || appKey == nullptr || openID == nullptr) return ParamNull;
    if (!isGivenText(appID) || !isGivenText(appKey) || !isGivenText(openID)) return ParamInvalid;
    account = AppInfo{appID, appKey, openID};
    appInfoSet = true;
    return Success;
}

int VoiceMessageEngineBase::Init() {
    std::lock_guard<std::mutex> lock(mutex);
    note([] { return std::string("Init"); });
    if (!appInfoSet) return NeedSetAppInfo;
    initialized = true;
    return Success;
}

// The object is not owned: it must stay alive until it is replaced or cleared and no Poll that
// already fetched it is still running.
int VoiceMessageEngineBase::SetNotify(IGCloudVoiceNotify* given) {
    std::lock_guard<std::mutex> lock(mutex);
    note([given] { return std::string(given != nullptr ? "SetNotify" : "SetNotify(null)"); });
    notify = given;  // null: completions are dropped at Poll
    return Success;
}

int VoiceMessageEngineBase::SetMode(GCloudVoiceMode wanted) {
    std::lock_guard<std::mutex> lock(mutex);
    note([wanted] { return callText("SetMode", {std::to_string(int(wanted))}); });
    if (!initialized) return NeedInit;
    if (wanted != RealTime && wanted != Messages) return ParamInvalid;
    mode = wanted;
    return Success;
}

int VoiceMessageEngineBase::ApplyMessageKey(int msTimeout) {
    std::lock_guard<std::mutex> lock(mutex);
    note([&] { return callText("ApplyMessageKey", {std::to_string(msTimeout)}); });
    if (const int ready = checkReady(false); ready != Success) return ready;
    if (!isValidTimeout(msTimeout)) return ParamInvalid;
    queueService(
        [this, msTimeout] {
            const GCloudVoiceCompleteCode code = applyMessageKey(msTimeout);
            if (code == MessageKeyApplied) {
                // This lock has to be gone before the lambda returns, as complete then locks the
                // same non-recursive mutex. The flag is set before the completion is polled, so
                // calls that need the key may already pass ahead of OnApplyMessageKey.
                std::lock_guard<std::mutex> lock(mutex);
                keyApplied = true;
            }
            return Completion([code](IGCloudVoiceNotify& n) { n.OnApplyMessageKey(code); });
        },
        [](IGCloudVoiceNotify& n) { n.OnApplyMessageKey(MessageKeyServerError); });
    return Success;
}

int VoiceMessageEngineBase::StartRecording(const char* filePath, int reserved, int reservedToo) {
    std::lock_guard<std::mutex> lock(mutex);
    note([&] {
        return callText("StartRecording", {textOrNull(filePath), std::to_string(reserved), std::to_string(reservedToo)});
    });
    if (const int ready = checkReady(true); ready != Success) return ready;
    if (!isGivenText(filePath)) return ParamNull;
    return startRecordingLocked(filePath);
}

int VoiceMessageEngineBase::StopRecording(int reserved) {
    std::unique_lock<std::mutex> lock(mutex);
    note([&] { return callText("StopRecording", {std::to_string(reserved)}); });
    if (const int ready = checkReady(true); ready != Success) return ready;
    return stopRecordingLocked(lock);
}

int VoiceMessageEngineBase::UploadRecordedFile(const char* filePath, int msTimeout, int reserved, int reservedToo) {
    std::lock_guard<std::mutex> lock(mutex);
    note([&] {
        return callText("UploadRecordedFile", {textOrNull(filePath), std::to_string(msTimeout), std::to_string(reserved),
                                               std::to_string(reservedToo)});
    });
    if (const int ready = checkReady(true); ready != Success) return ready;
    if (!isGivenText(filePath)) return ParamNull;
    if (!isValidTimeout(msTimeout)) return ParamInvalid;
    // The caller's pointer need not outlive this call, so the tasks carry copies. The completion
    // holds its own too, which keeps the c_str pointers valid during the callback.
    const std::string path = filePath;
    queueService(
        [this, path, msTimeout] {
            const std::string id = upload(path, msTimeout);
            const GCloudVoiceCompleteCode code = id.empty() ? UploadRecordError : UploadRecordDone;
            return Completion(
                [code, path, id](IGCloudVoiceNotify& n) { n.OnUploadFile(code, path.c_str(), id.c_str()); });
        },
        [path](IGCloudVoiceNotify& n) { n.OnUploadFile(UploadRecordError, path.c_str(), ""); });
    return Success;
}

int VoiceMessageEngineBase::DownloadRecordedFile(const char* fileID, const char* downloadFilePath, int msTimeout,
                                                 int reserved) {
    std::lock_guard<std::mutex> lock(mutex);
    note([&] {
        return callText("DownloadRecordedFile", {textOrNull(fileID), textOrNull(downloadFilePath),
                                                 std::to_string(msTimeout), std::to_string(reserved)});
    });
    if (const int ready = checkReady(true); ready != Success) return ready;
    if (!isGivenText(fileID) || !isGivenText(downloadFilePath)) return ParamNull;
    if (!isValidTimeout(msTimeout) || !acceptsFileId(fileID)) return ParamInvalid;
    const std::string id = fileID, path = downloadFilePath;
    queueService(
        [this, id, path, msTimeout] {
            const GCloudVoiceCompleteCode code =
                download(id, path, msTimeout) ? DownloadRecordDone : DownloadRecordError;
            return Completion(
                [code, path, id](IGCloudVoiceNotify& n) { n.OnDownloadFile(code, path.c_str(), id.c_str()); });
        },
        [path, id](IGCloudVoiceNotify& n) { n.OnDownloadFile(DownloadRecordError, path.c_str(), id.c_str()); });
    return Success;
}

int VoiceMessageEngineBase::PlayRecordedFile(const char* downloadFilePath, int reserved) {
    std::lock_guard<std::mutex> lock(mutex);
    note([&] { return callText("PlayRecordedFile", {textOrNull(downloadFilePath), std::to_string(reserved)}); });
    if (const int ready = checkReady(false); ready != Success) return ready;
    if (!isGivenText(downloadFilePath)) return ParamNull;
    // A new playback replaces the one under way, which then ends silently.
    const uint64_t generation = ++playGeneration;
    playing = true;
    playbackChanged.notify_all();
    playbackThread->enqueue(
        [this, path = std::string(downloadFilePath), generation](int) { runPlayback(path, generation); });
    return Success;
}

void VoiceMessageEngineBase::runPlayback(const std::string& path, uint64_t generation) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (playGeneration != generation) return;  // replaced before it began
    }
    const bool playable = play(path, generation);
    std::lock_guard<std::mutex> lock(mutex);
    if (playGeneration != generation) return;  // stopped or replaced: no completion
    playing = false;
    const GCloudVoiceCompleteCode code = playable ? PlayFileDone : PlayFileError;
    completions.push_back([code, path](IGCloudVoiceNotify& n) { n.OnPlayRecordedFile(code, path.c_str()); });
}

bool VoiceMessageEngineBase::waitForPlaybackChange(uint64_t generation, std::chrono::steady_clock::duration timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate makes a generation that is already outdated return at once and ignores stray
    // wake-ups. A timeout with no change gives false, so play can use the wait as its pause
    // between two steps.
    return playbackChanged.wait_for(lock, timeout, [&] { return playGeneration != generation; });
}

void VoiceMessageEngineBase::endPlaybackLocked() {
    ++playGeneration;
    playing = false;
    playbackChanged.notify_all();
}

int VoiceMessageEngineBase::StopPlayFile() {
    std::lock_guard<std::mutex> lock(mutex);
    note([] { return std::string("StopPlayFile"); });
    if (const int ready = checkReady(false); ready != Success) return ready;
    // `playing` falls as soon as the file has ended, not when Poll reports it, so a stop in
    // between answers NotPlaying and the queued completion stays.
    if (!playing) return NotPlaying;
    endPlaybackLocked();
    return Success;
}

int VoiceMessageEngineBase::SpeechToText(const char* fileID, int msTimeout, int language) {
    std::lock_guard<std::mutex> lock(mutex);
    note([&] {
        return callText("SpeechToText", {textOrNull(fileID), std::to_string(msTimeout), std::to_string(language)});
    });
    if (const int ready = checkReady(true); ready != Success) return ready;
    if (!isGivenText(fileID)) return ParamNull;
    if (!isValidTimeout(msTimeout) || !acceptsFileId(fileID)) return ParamInvalid;
    const std::string id = fileID;
    queueService(
        [this, id, msTimeout] {
            const std::string text = transcribe(id, msTimeout);
            const GCloudVoiceCompleteCode code = text.empty() ? SpeechToTextError : SpeechToTextSuccess;
            return Completion(
                [code, id, text](IGCloudVoiceNotify& n) { n.OnSpeechToText(code, id.c_str(), text.c_str()); });
        },
        [id](IGCloudVoiceNotify& n) { n.OnSpeechToText(SpeechToTextError, id.c_str(), ""); });
    return Success;
}

int VoiceMessageEngineBase::Poll() {
    std::deque<Completion> arrived;
    IGCloudVoiceNotify* target = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!initialized) return NeedInit;
        // The swap empties the queue in one step and lets the callbacks run unlocked, so they may
        // call the engine again. What completes during them waits for the next Poll.
        arrived.swap(completions);
        target = notify;
    }
    if (target == nullptr) return Success;  // nobody listens: the completions are gone
    for (Completion& each : arrived) each(*target);
    return Success;
}

bool VoiceMessageEngineBase::isPlaying() const {
    std::lock_guard<std::mutex> lock(mutex);
    return playing;
}

// Call it without holding `mutex`: the queued tasks need the mutex to finish, and the wait would
// never end.
void VoiceMessageEngineBase::waitForServiceWork() {
    if (serviceThread) kestrel::voice::waitForQueuedTasks(*serviceThread);
}

void VoiceMessageEngineBase::waitForPlayback() {
    if (playbackThread) kestrel::voice::waitForQueuedTasks(*playbackThread);
}

VoiceMessageEngineBase::AppInfo VoiceMessageEngineBase::appInfo() const {
    std::lock_guard<std::mutex> lock(mutex);
    return account;
}

bool VoiceMessageEngineBase::readFileUpTo(const std::string& path, size_t limit, std::string& bytes) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return false;
    // Opened at its end, the file gives its size as the read position. A file of exactly `limit`
    // bytes is accepted, and an empty one gives true with empty `bytes`. When the size is refused,
    // `bytes` keeps what it held.
    const std::streamoff size = file.tellg();
    if (size < 0 || size_t(size) > limit) return false;
    bytes.assign(size_t(size), '\0');
    file.seekg(0);
    return bool(file.read(bytes.data(), size));
}

std::vector<std::string> VoiceMessageEngineBase::journal() const {
    std::lock_guard<std::mutex> lock(mutex);
    return calls ? *calls : std::vector<std::string>();
}

} // namespace gcloud_voice
