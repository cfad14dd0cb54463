#pragma once
// The voice-message SDK as the game drives it: one engine, given the
// application's account and the player's id, that records messages to local
// files, uploads them for a file id, downloads and plays them and turns them
// into text. Work happens on the SDK's own threads; the completions reach the
// notification object only inside Poll, on the thread that polls. The engine
// behind this interface is VoiceMessageEngine.h; tests/support/GCloudVoiceSimulator.h
// is a local stand-in for tests of the callers.

namespace gcloud_voice {

// Results of the engine's calls.
enum GCloudVoiceErrno : int {
    Success = 0,
    ParamNull = 0x1001,
    NeedSetAppInfo = 0x1002,
    ParamInvalid = 0x1003,
    NeedInit = 0x1004,
    ModeStateError = 0x1005,
    NeedAuthKey = 0x1006,
    RecordingError = 0x1007,  // already recording, or not recording when asked to stop
    NotPlaying = 0x1008,
    FileError = 0x1009,       // a recording could not be written
    CaptureDeviceError = 0x100A,  // no capture device could be opened for a recording
};

// The codes of completion notifications.
enum GCloudVoiceCompleteCode : int {
    MessageKeyApplied = 0x3001,
    MessageKeyTimeout = 0x3002,
    MessageKeyServerError = 0x3003,  // the server refused the account or could not be reached
    UploadRecordDone = 0x3005,
    UploadRecordError = 0x3006,
    DownloadRecordDone = 0x3007,
    DownloadRecordError = 0x3008,
    PlayFileDone = 0x3009,
    PlayFileError = 0x300A,
    SpeechToTextSuccess = 0x4001,
    SpeechToTextError = 0x4003,
};

enum GCloudVoiceMode : int { RealTime = 0, Messages = 1 };

// Receives the completions; every operation does nothing unless overridden.
class IGCloudVoiceNotify {
public:
    virtual ~IGCloudVoiceNotify() = default;
    virtual void OnApplyMessageKey(GCloudVoiceCompleteCode code) {}
    virtual void OnUploadFile(GCloudVoiceCompleteCode code, const char* filePath, const char* fileID) {}
    virtual void OnDownloadFile(GCloudVoiceCompleteCode code, const char* filePath, const char* fileID) {}
    virtual void OnPlayRecordedFile(GCloudVoiceCompleteCode code, const char* filePath) {}
    virtual void OnSpeechToText(GCloudVoiceCompleteCode code, const char* fileID, const char* result) {}
};

// Time-outs are in milliseconds, 1 to 60000. Arguments named `reserved` are
// accepted for the SDK's options and not interpreted.
class IGCloudVoiceEngine {
public:
    virtual int SetAppInfo(const char* appID, const char* appKey, const char* openID) = 0;
    virtual int Init() = 0;
    // Null detaches the receiver: later completions are dropped at Poll.
    virtual int SetNotify(IGCloudVoiceNotify* notify) = 0;
    virtual int SetMode(GCloudVoiceMode mode) = 0;
    virtual int ApplyMessageKey(int msTimeout) = 0;
    virtual int StartRecording(const char* filePath, int reserved, int reservedToo) = 0;
    virtual int StopRecording(int reserved) = 0;
    virtual int UploadRecordedFile(const char* filePath, int msTimeout, int reserved, int reservedToo) = 0;
    virtual int DownloadRecordedFile(const char* fileID, const char* downloadFilePath, int msTimeout, int reserved) = 0;
    virtual int PlayRecordedFile(const char* downloadFilePath, int reserved) = 0;
    virtual int StopPlayFile() = 0;
    virtual int SpeechToText(const char* fileID, int msTimeout, int language) = 0;
    // Hands every completion that has arrived to the notification object.
    virtual int Poll() = 0;

protected:
    virtual ~IGCloudVoiceEngine() = default;
};

// The process's one engine, made on the first call.
IGCloudVoiceEngine* GetVoiceEngine();

} // namespace gcloud_voice
