#pragma once
// The game's recorded voice messages, the native side of script's
// "GCloudMsgNative": the voice-message SDK's engine, the message files under
// the voice folder, and the notification object that hands four of the SDK's
// completions to the script object "txGvoice" as texts. Main thread only: the
// completions arrive inside poll.
#include <cstdint>
#include <memory>
#include <string>

#include "game/services/JsHandlerSink.h"
#include "game/voice/GCloudVoiceSdk.h"

class GCloudMsgWrapper;

class GCloudMsgNotify : public gcloud_voice::IGCloudVoiceNotify {
public:
    explicit GCloudMsgNotify(GCloudMsgWrapper& owner) : owner(owner) {}
    ~GCloudMsgNotify() override = default;

    void OnApplyMessageKey(gcloud_voice::GCloudVoiceCompleteCode code) override;
    void OnUploadFile(gcloud_voice::GCloudVoiceCompleteCode code, const char* filePath, const char* fileID) override;
    void OnDownloadFile(gcloud_voice::GCloudVoiceCompleteCode code, const char* filePath, const char* fileID) override;
    void OnPlayRecordedFile(gcloud_voice::GCloudVoiceCompleteCode code, const char* filePath) override;
    void OnSpeechToText(gcloud_voice::GCloudVoiceCompleteCode code, const char* fileID, const char* result) override;

private:
    void toScript(const char* function, const std::string& text) const;
    // A finished upload or download: its text goes to script only when the
    // transfer succeeded and brought one.
    void finishTransfer(const char* notification, bool succeeded, const std::string& text, const char* textName,
                        const char* emptyName, const char* function) const;

    GCloudMsgWrapper& owner;
};

class GCloudMsgWrapper {
public:
    // The process's one wrapper, made on first use over the SDK's engine, the
    // voice folder under the local application-data folder and the sink into script.
    static GCloudMsgWrapper* getInstance();
    static void destroyInstance();

    // `engine` is not owned and may be null (then nothing is ready). The voice
    // folder is created when missing; it ends with '/'.
    GCloudMsgWrapper(gcloud_voice::IGCloudVoiceEngine* engine, std::string voiceFolder, kestrel::JsHandlerSink sink);
    ~GCloudMsgWrapper();
    GCloudMsgWrapper(const GCloudMsgWrapper&) = delete;
    GCloudMsgWrapper& operator=(const GCloudMsgWrapper&) = delete;

    // Only the first initialisation takes effect.
    void init(const std::string& appId, const std::string& appKey, const std::string& openId);
    // init with the voice-message settings and this machine's player id under
    // their app key as the open id ("default_openid" when the machine id
    // cannot be read).
    void initWithMachineGuid(const std::string& machineIdFile = "/etc/machine-id");
    // The player id of a machine: the machine id must not be shown to others,
    // so the id is a keyed hash of it, HMAC-SHA-256 under the application's
    // key (the first 16 bytes in lowercase hexadecimal): nobody without the
    // key can tell a machine's player id from its machine id. Without a key
    // it is keyed by `playerIdKey`, which only keeps the machine id itself
    // from being shown. The same machine and key always give the same id; the
    // machine id cannot be read back from it.
    static std::string playerIdOfMachine(const std::string& machineId, const std::string& appKey);
    // The player id of the machine whose id is in that file under that key,
    // derived once and kept for initWithMachineGuid: empty when the file
    // cannot be read. Any thread may call it; the engine's set-up thread does,
    // because the first digest sets the crypto library up, which takes a few
    // milliseconds.
    static std::string preparePlayerId(const std::string& appKey, const std::string& machineIdFile = "/etc/machine-id");
    static constexpr const char* playerIdKey = "Kestrel voice-message player id";

    int32_t startRecord();
    // The recording's path, or empty when the SDK refused to stop.
    std::string stopRecord();
    // Upload and play take only the recording and the downloads of the voice
    // folder; any other path is refused with -1 before the SDK sees it.
    int32_t uploadRecordedFile(const std::string& filePath);
    int32_t downloadRecordedFile(const std::string& fileId);
    int32_t playRecordedFile(const std::string& filePath);
    int32_t stopPlayFile();
    int32_t speechToText(const std::string& fileId);
    void poll();

    const std::string& downloadFolder() const { return downloadDir; }
    bool isInited() const { return m_inited; }
    bool isKeyReady() const { return m_keyReady; }

    // "dl_" + the first 32 characters of the id + ".dat", every character other
    // than a letter, a digit, '-' or '_' replaced by '_', so that no id can
    // name a file outside the voice folder.
    static std::string downloadFileName(const std::string& fileId);
    static constexpr const char* recordFileName = "record_tmp.dat";
    // The voice folder of the singleton: "<local application data>/GVoice/"
    // (the working directory's "GVoice/" when that folder is unknown).
    static std::string defaultVoiceFolder();

private:
    friend class GCloudMsgNotify;
    bool engineReady() const { return m_engine != nullptr && m_inited; }
    bool isVoiceFolderMessage(const std::string& path) const;
    // Each logs its failure line naming the operation.
    bool readyFor(const char* operation) const;
    bool acceptsMessage(const char* operation, const std::string& path) const;
    static int32_t loggedResult(const char* sdkCall, int result);

    gcloud_voice::IGCloudVoiceEngine* m_engine;
    std::unique_ptr<GCloudMsgNotify> notify;
    bool m_inited = false;
    bool m_keyReady = false;
    std::string recordPath;
    std::string downloadDir;
    const kestrel::JsHandlerSink sink;
};
