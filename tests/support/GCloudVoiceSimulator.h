#pragma once
// A local stand-in for the voice-message service and its SDK, for tests of the
// callers (the game itself runs VoiceMessageEngine.h). Recordings are
// small WAV files of a soft tone, made without a microphone, carrying the words
// the simulated microphone was told it hears. Uploads, downloads, playback and
// speech-to-text run on the engine's own threads and land in a completion
// queue that Poll empties into the notification object. Engines of one process
// share one message store, so one can download what another uploaded.
#include <chrono>
#include <string>
#include <vector>

#include "game/voice/VoiceMessageEngineBase.h"

namespace gcloud_voice {

class SimulatedVoiceEngine final : public VoiceMessageEngineBase {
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

    // What the simulated microphone hears from now on; it becomes the
    // transcript of the next recording.
    void setMicrophoneSpeech(const std::string& words);
    // Returns once the work asked for so far has finished and its completion
    // is waiting for Poll.
    void waitForIdle();

    // The account and player handed to SetAppInfo, and every call made, for tests.
    using VoiceMessageEngineBase::AppInfo;
    using VoiceMessageEngineBase::appInfo;
    std::vector<std::string> calls() const { return journal(); }

private:
    int startRecordingLocked(const std::string& filePath) override;
    int stopRecordingLocked(std::unique_lock<std::mutex>& lock) override;
    GCloudVoiceCompleteCode applyMessageKey(int msTimeout) override;
    std::string upload(const std::string& filePath, int msTimeout) override;
    bool download(const std::string& fileId, const std::string& filePath, int msTimeout) override;
    std::string transcribe(const std::string& fileId, int msTimeout) override;
    bool play(const std::string& filePath, uint64_t generation) override;
    void afterServiceDelay();

    const Options options;
    // Guarded by the base's `mutex`.
    std::string microphoneSpeech;
    bool recording = false;
    std::string recordingPath;
    std::chrono::steady_clock::time_point recordingStarted;
};

} // namespace gcloud_voice
