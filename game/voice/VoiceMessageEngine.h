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
// "<METHOD>\n<path>\n<time>\n<open id>\n<body SHA-256>" (the body's digest
// in lowercase hexadecimal, that of no bytes for a GET), so that a request
// read on the way cannot carry another body. Redirects are not followed: the
// headers go to the server of the settings only.
#include <AL/alc.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "game/voice/VoiceMessageEngineBase.h"
#include "net/CurlSupport.h"
#include "core/Thread.h"

namespace gcloud_voice {

class VoiceMessageEngine final : public VoiceMessageEngineBase {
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
    // Ends as end() does; completions not yet polled are dropped.
    ~VoiceMessageEngine() override;

    // Stops recording and playback and closes the capture device, at once;
    // the engine stays usable.
    void shutDown();
    // Ends without waiting on the server: the transfer under way is
    // cancelled at once and fails, the queued ones fail unrun (their failures
    // wait for Poll), recording and playback stop (shutDown), and the worker
    // threads are joined. The engine refuses every call after it as made
    // before Init. The program's shut-down calls it.
    void end();

    bool isRecording() const;
    // Returns once the transfers asked for so far have finished and their
    // completions wait for Poll.
    void waitForTransfers() { waitForServiceWork(); }
    // Returns once the playbacks asked for so far have ended (played out,
    // stopped or replaced) and their completions, if any, wait for Poll.
    void waitForPlaybacks() { waitForPlayback(); }

    // A file id as the server may give it: 1 to 128 letters, digits, '-' and '_'.
    static bool isValidFileId(const std::string& id);
    // The signature of one request (see above), for the server's side of tests.
    static std::string signature(const std::string& appKey, const std::string& method, const std::string& path,
                                 const std::string& time, const std::string& openId, const std::string& body);

private:
    struct Reply {
        bool answered = false;  // an HTTP status arrived
        int status = 0;
        std::string body;
        std::string error;
    };

    int startRecordingLocked(const std::string& filePath) override;
    int stopRecordingLocked(std::unique_lock<std::mutex>& lock) override;
    GCloudVoiceCompleteCode applyMessageKey(int msTimeout) override;
    std::string upload(const std::string& filePath, int msTimeout) override;
    bool download(const std::string& fileId, const std::string& filePath, int msTimeout) override;
    std::string transcribe(const std::string& fileId, int msTimeout) override;
    bool play(const std::string& filePath, uint64_t generation) override;
    bool acceptsFileId(const std::string& id) const override { return isValidFileId(id); }

    Reply request(const std::string& method, const std::string& path, const std::string& body, int msTimeout);
    void captureLoop(ALCdevice* device);
    void takeCapturedSamples(ALCdevice* device);
    void stopCaptureLocked(std::unique_lock<std::mutex>& lock);

    const Options options;
    // Stops every request of this engine at its end.
    kestrel::network::TransferCancel transfers;
    // Recording, guarded by the base's `mutex`: the capture device is open
    // only while a recording runs.
    ALCdevice* captureDevice = nullptr;
    kestrel::Thread captureThread;
    std::atomic<bool> capturing{false};
    std::vector<int16_t> recorded;
    std::string recordingPath;
};

// The process's engine (GetVoiceEngine) ends (VoiceMessageEngine::end):
// nothing of it records, plays or runs any more; nothing when it was never made.
void shutDownVoiceEngine();

} // namespace gcloud_voice
