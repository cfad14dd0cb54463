#pragma once
// A local stand-in for the voice-message service and its SDK. Recordings are
// small WAV files of a soft tone, made without a microphone, carrying the words
// the simulated microphone was told it hears. Uploads, downloads, playback and
// speech-to-text run on the engine's own threads and land in a completion
// queue that Poll empties into the notification object. Engines of one process
// share one message store, so one can download what another uploaded.
#include <atomic>
#include <chrono>
#include <condition_variable>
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

class SimulatedVoiceEngine final : public IGCloudVoiceEngine {
public:
    struct Options {
        std::chrono::milliseconds serviceDelay{5};  // how long each request to the service takes
        double playbackSpeed = 1.0;                 // 2.0 plays a recording in half its length
        uint32_t sampleRate = 16000;
        std::chrono::seconds longestRecording{60};
    };

    SimulatedVoiceEngine();
    explicit SimulatedVoiceEngine(Options options);
    // Ends the engine's threads; completions not yet polled are dropped.
    ~SimulatedVoiceEngine() override;
    SimulatedVoiceEngine(const SimulatedVoiceEngine&) = delete;
    SimulatedVoiceEngine& operator=(const SimulatedVoiceEngine&) = delete;

    int SetAppInfo(const char* appID, const char* appKey, const char* openID) override;
    int Init() override;
    int SetNotify(IGCloudVoiceNotify* notify) override;
    int SetMode(GCloudVoiceMode mode) override;
    int ApplyMessageKey(int msTimeout) override;
    int StartRecording(const char* filePath, int reserved, int reservedToo) override;
    int StopRecording(int reserved) override;
    int UploadRecordedFile(const char* filePath, int msTimeout, int reserved, int reservedToo) override;
    int DownloadRecordedFile(const char* fileID, const char* downloadFilePath, int msTimeout, int reserved) override;
    int PlayRecordedFile(const char* downloadFilePath, int reserved) override;
    int StopPlayFile() override;
    int SpeechToText(const char* fileID, int msTimeout, int language) override;
    int Poll() override;

    // What the simulated microphone hears from now on; it becomes the
    // transcript of the next recording.
    void setMicrophoneSpeech(const std::string& words);
    // Returns once the work asked for so far has finished and its completion
    // is waiting for Poll.
    void waitForIdle();

    // The account and player handed to SetAppInfo, for tests.
    struct AppInfo {
        std::string appId, appKey, openId;
    };
    AppInfo appInfo() const;
    std::vector<std::string> calls() const;
    bool isPlaying() const;

private:
    using Completion = std::function<void(IGCloudVoiceNotify&)>;
    int checkReady(bool needKey) const;  // caller holds `mutex`
    void record(std::string call);       // caller holds `mutex`
    void complete(Completion completion);
    void afterServiceDelay();
    void runPlayback(std::string path, uint64_t generation);

    const Options options;
    mutable std::mutex mutex;  // guards everything below except the thread pools
    AppInfo account;
    bool appInfoSet = false;
    bool initialized = false;
    GCloudVoiceMode mode = RealTime;
    bool keyApplied = false;
    IGCloudVoiceNotify* notify = nullptr;
    std::vector<std::string> journal;
    std::string microphoneSpeech;
    bool recording = false;
    std::string recordingPath;
    std::chrono::steady_clock::time_point recordingStarted;
    uint64_t playGeneration = 0;  // a playback whose generation is no longer current was stopped
    bool playing = false;
    std::condition_variable playbackStopped;
    std::deque<Completion> completions;
    std::unique_ptr<kestrel::ThreadPool> serviceThread;
    std::unique_ptr<kestrel::ThreadPool> playbackThread;
};

} // namespace gcloud_voice
