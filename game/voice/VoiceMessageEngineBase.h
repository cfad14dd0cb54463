#pragma once
// What every voice-message engine behind the SDK interface shares: the
// account, the mode and the message key that each call checks, the queue of
// completions that Poll hands to the notification object, the playback that a
// newer one or StopPlayFile ends without a completion, and the two worker
// threads on which transfers and playback run. An engine supplies the work
// itself: recording, the service's requests and the playing of a file.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "game/voice/GCloudVoiceSdk.h"

namespace kestrel {
class ThreadPool;
}

namespace gcloud_voice {

class VoiceMessageEngineBase : public IGCloudVoiceEngine {
public:
    VoiceMessageEngineBase(const VoiceMessageEngineBase&) = delete;
    VoiceMessageEngineBase& operator=(const VoiceMessageEngineBase&) = delete;

    int SetAppInfo(const char* appID, const char* appKey, const char* openID) final;
    int Init() final;
    int SetNotify(IGCloudVoiceNotify* notify) final;
    int SetMode(GCloudVoiceMode mode) final;
    int ApplyMessageKey(int msTimeout) final;
    int StartRecording(const char* filePath, int reserved, int reservedToo) final;
    int StopRecording(int reserved) final;
    int UploadRecordedFile(const char* filePath, int msTimeout, int reserved, int reservedToo) final;
    int DownloadRecordedFile(const char* fileID, const char* downloadFilePath, int msTimeout, int reserved) final;
    int PlayRecordedFile(const char* downloadFilePath, int reserved) final;
    int StopPlayFile() final;
    int SpeechToText(const char* fileID, int msTimeout, int language) final;
    int Poll() final;

    bool isPlaying() const;

protected:
    struct AppInfo {
        std::string appId, appKey, openId;
    };

    // With a journal, every call is written down as it arrives, whatever it
    // answers (the key is never written down).
    explicit VoiceMessageEngineBase(bool keepJournal = false);
    ~VoiceMessageEngineBase() override;

    // The work of the calls, once their checks have passed. The two recording
    // steps run on the calling thread with `mutex` held (the second may let it
    // go through `lock`); the others run on the engine's threads without it.
    virtual int startRecordingLocked(const std::string& filePath) = 0;
    virtual int stopRecordingLocked(std::unique_lock<std::mutex>& lock) = 0;
    virtual GCloudVoiceCompleteCode applyMessageKey(int msTimeout) = 0;
    // The file id that the service gave the message; empty when it failed.
    virtual std::string upload(const std::string& filePath, int msTimeout) = 0;
    virtual bool download(const std::string& fileId, const std::string& filePath, int msTimeout) = 0;
    // The message's text; empty when there is none or it failed.
    virtual std::string transcribe(const std::string& fileId, int msTimeout) = 0;
    // Plays the file until it ends or `generation` is no longer the current
    // playback (see waitForPlaybackChange); false when it cannot be played.
    virtual bool play(const std::string& filePath, uint64_t generation) = 0;
    // Ids that the service could never have given are refused with ParamInvalid.
    virtual bool acceptsFileId(const std::string&) const { return true; }

    // Waits at most `timeout`; true once `generation` has been stopped or replaced.
    bool waitForPlaybackChange(uint64_t generation, std::chrono::steady_clock::duration timeout);
    // Ends the playback under way without a completion; caller holds `mutex`.
    void endPlaybackLocked();
    void waitForServiceWork();
    void waitForPlayback();
    // Ends the playback and the threads, after the task each is running: the
    // queued service tasks are not run but report their failure, as their
    // completions, for a Poll that may still come. Every call after it is
    // refused as made before Init. The tasks use the engine's own members, so
    // its destructor calls this first; an engine whose transfers can take
    // long cancels them before.
    void stopWork();
    AppInfo appInfo() const;
    std::vector<std::string> journal() const;
    // The file's bytes; false when it is missing, unreadable or larger than `limit`.
    static bool readFileUpTo(const std::string& path, size_t limit, std::string& bytes);

    mutable std::mutex mutex;  // guards the state here and the engine's own

private:
    using Completion = std::function<void(IGCloudVoiceNotify&)>;

    int checkReady(bool needKey) const;  // caller holds `mutex`
    void complete(Completion completion);
    // Queues `work` on the service thread, which gives its completion; a task
    // that has not begun when the engine ends gives `failure` instead, unrun.
    void queueService(std::function<Completion()> work, Completion failure);
    void runPlayback(const std::string& filePath, uint64_t generation);
    // Writes the call down when there is a journal; caller holds `mutex`.
    template <typename Describe>
    void note(Describe describe) {
        if (calls) calls->push_back(describe());
    }

    AppInfo account;
    bool appInfoSet = false;
    bool initialized = false;
    GCloudVoiceMode mode = RealTime;
    bool keyApplied = false;
    bool ending = false;  // stopWork has begun
    IGCloudVoiceNotify* notify = nullptr;
    std::deque<Completion> completions;
    std::unique_ptr<std::vector<std::string>> calls;
    uint64_t playGeneration = 0;  // a playback whose generation is no longer current was stopped
    bool playing = false;
    std::condition_variable playbackChanged;
    std::unique_ptr<kestrel::ThreadPool> serviceThread;
    std::unique_ptr<kestrel::ThreadPool> playbackThread;
};

} // namespace gcloud_voice
