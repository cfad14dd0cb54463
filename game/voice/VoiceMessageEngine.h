#pragma once
// The voice-message engine behind GCloudMsgWrapper: it records from the
// machine's capture device through OpenAL capture into Ogg Vorbis files,
// exchanges them with the voice-message server over HTTP(S) through the
// engine's HTTP client, asks the server for their text, and plays them on the
// shared OpenAL output. Transfers and playback run on threads of the engine's
// own; their completions wait in a queue that Poll hands to the notification
// object on the polling thread.
//
// The server, at the base URL of the settings:
//   GET  <base>/v1/key                 200 when the account is known
//   POST <base>/v1/messages            body: the Ogg file; 200 or 201, body: the file id
//   GET  <base>/v1/messages/<id>       200, body: the file
//   GET  <base>/v1/messages/<id>/text  200, body: the message's text (UTF-8)
// Every request names the account and the player and is signed with the
// application key, which itself never leaves the machine: headers
// X-Voice-App-Id, X-Voice-Open-Id, X-Voice-Time (Unix seconds) and
// X-Voice-Signature, the lowercase hexadecimal HMAC-SHA-256 under the key of
// "<METHOD>\n<path>\n<time>\n<open id>".
#include <AL/alc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game/voice/GCloudVoiceSdk.h"

namespace kestrel {
class ThreadPool;
}

namespace gcloud_voice {

class VoiceMessageEngine final : public IGCloudVoiceEngine {
public:
    struct Options {
        std::string serverUrl;          // "http://host:port" or "https://…", no trailing slash needed
        std::string caFile;             // verifies an HTTPS server instead of the system's trust store
        std::string captureDevice;      // an OpenAL capture device name; empty for the default one
        uint32_t sampleRate = 16000;    // of recordings, mono
        std::chrono::seconds longestRecording{60};
        size_t largestMessageBytes = size_t(4) << 20;
    };

    explicit VoiceMessageEngine(Options options);
    // Ends recording and playback and waits for the transfer under way;
    // completions not yet polled are dropped.
    ~VoiceMessageEngine() override;
    VoiceMessageEngine(const VoiceMessageEngine&) = delete;
    VoiceMessageEngine& operator=(const VoiceMessageEngine&) = delete;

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

    // Stops recording and playback and closes the capture device, at once;
    // the engine stays usable. The program's shut-down calls it.
    void shutDown();

    bool isRecording() const;
    bool isPlaying() const;
    // Returns once the transfers asked for so far have finished and their
    // completions wait for Poll.
    void waitForTransfers();

    // A file id as the server may give it: 1 to 128 letters, digits, '-' and '_'.
    static bool isValidFileId(const std::string& id);
    // The signature of one request (see above), for the server's side of tests.
    static std::string signature(const std::string& appKey, const std::string& method, const std::string& path,
                                 const std::string& time, const std::string& openId);

private:
    using Completion = std::function<void(IGCloudVoiceNotify&)>;
    struct Reply {
        bool answered = false;  // an HTTP status arrived
        int status = 0;
        std::string body;
        std::string error;
    };

    int checkReady(bool needKey) const;  // caller holds `mutex`
    void complete(Completion completion);
    Reply request(const std::string& method, const std::string& path, const std::string& body, int msTimeout);
    void captureLoop(ALCdevice* device);
    void takeCapturedSamples(ALCdevice* device);
    void stopCaptureLocked(std::unique_lock<std::mutex>& lock);
    void runPlayback(std::string path, uint64_t generation);

    const Options options;
    mutable std::mutex mutex;  // guards everything below but the threads' own handles
    std::string appId, appKey, openId;
    bool appInfoSet = false;
    bool initialized = false;
    GCloudVoiceMode mode = RealTime;
    bool keyApplied = false;
    IGCloudVoiceNotify* notify = nullptr;
    std::deque<Completion> completions;

    // Recording: the capture device is open only while a recording runs.
    ALCdevice* captureDevice = nullptr;
    std::thread captureThread;
    std::atomic<bool> capturing{false};
    std::vector<int16_t> recorded;
    std::string recordingPath;

    // Playback: a newer generation ends the one under way without a completion.
    uint64_t playGeneration = 0;
    bool playing = false;
    std::condition_variable playbackChanged;

    std::unique_ptr<kestrel::ThreadPool> serviceThread;
    std::unique_ptr<kestrel::ThreadPool> playbackThread;
};

// The process's engine (GetVoiceEngine) stops recording and playing and lets
// its devices go; nothing when it was never made.
void shutDownVoiceEngine();

} // namespace gcloud_voice
