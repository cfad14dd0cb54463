/*
 * Carries voice-message requests to the SDK's engine and brings the results back to script. init
 * has to come first: until then the requests to record, transfer, play or recognise return -1 or
 * an empty path. For transfers, playback and speech-to-text a result of 0 means that the engine
 * took the request; the outcome arrives later, when poll makes the engine call GCloudMsgNotify,
 * which passes a text on through the wrapper's sink. Paths for upload and playback come from
 * outside and are checked against the voice folder, while recording and download build their own
 * inside it.
 */
#include "game/voice/GCloudMsgWrapper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "core/AsciiText.h"
#include "core/Log.h"
#include "game/services/GameServiceSettings.h"
#include "platform/ApplicationDataFolder.h"
#include "platform/MachineIdentity.h"
#include "platform/ProcessPaths.h"

namespace {

using kestrel::writeLog;
using namespace gcloud_voice;

constexpr const char* scriptObject = "txGvoice";
// In milliseconds, and the top of the range the SDK accepts (1 to 60000): a larger value would be
// refused as ParamInvalid.
constexpr int transferTimeout = 60000;
constexpr int messageKeyTimeout = 10000;
constexpr size_t fileIdCharacters = 32;

GCloudMsgWrapper* instance = nullptr;

// The SDK may hand over null texts. A null must reach neither "%s" nor the std::string
// constructor, so the log shows "null" and givenText turns it into an empty string.
const char* loggedText(const char* text) { return text != nullptr ? text : "null"; }
std::string givenText(const char* text) { return text != nullptr ? text : ""; }
// Account values are not written to the log; only whether there is one.
const char* hiddenText(const std::string& secret) { return secret.empty() ? "(empty)" : "(hidden)"; }

// Absolute path with links and ".." resolved; empty when the path does not exist. realpath
// allocates the buffer when given null, so it has to be freed here.
std::string resolvedPath(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return {};
    std::string text = resolved;
    std::free(resolved);
    return text;
}

// The size test comes first because the subtraction would wrap around for a text shorter than the
// ending.
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

GCloudMsgWrapper* GCloudMsgWrapper::getInstance() {
    if (instance == nullptr) {
        writeLog("[pc][GCloud] getInstance: creating singleton");
        instance = new GCloudMsgWrapper(GetVoiceEngine(), defaultVoiceFolder(), kestrel::scriptHandlerSink());
    }
    return instance;
}

// The next getInstance builds a new wrapper, which needs its own init. Pointers kept from earlier
// getInstance calls are dangling after this.
void GCloudMsgWrapper::destroyInstance() {
    writeLog("[pc][GCloud] destroy singleton");
    delete instance;
    instance = nullptr;
}

std::string GCloudMsgWrapper::defaultVoiceFolder() {
    std::string base = kestrel::platform::localApplicationDataFolder();
    if (base.empty()) {
        char folder[PATH_MAX] = {};
        if (getcwd(folder, sizeof(folder)) != nullptr) base = folder;
    }
    return base + "/GVoice/";
}

// The notifier is built before downloadDir and sink exist, which is fine because its constructor
// just stores the reference. The added '/' matters: file names are appended to downloadDir
// directly. A failure to create the folder does not stop construction.
GCloudMsgWrapper::GCloudMsgWrapper(IGCloudVoiceEngine* engine, std::string voiceFolder, kestrel::JsHandlerSink sinkIntoScript)
    : m_engine(engine), notify(std::make_unique<GCloudMsgNotify>(*this)), downloadDir(std::move(voiceFolder)),
      sink(std::move(sinkIntoScript)) {
    if (downloadDir.empty() || downloadDir.back() != '/') downloadDir += '/';
    std::error_code ignored;
    std::filesystem::create_directories(downloadDir, ignored);
    writeLog("[pc][GCloud] GCloudMsgWrapper constructed, downloadDir=%s", downloadDir.c_str());
}

GCloudMsgWrapper::~GCloudMsgWrapper() {
    // The engine outlives the wrapper: it must not keep a receiver that is gone.
    if (m_engine != nullptr && m_inited) m_engine->SetNotify(nullptr);
    m_engine = nullptr;
    writeLog("[pc][GCloud] GCloudMsgWrapper destroyed");
}

void GCloudMsgWrapper::init(const std::string& appId, const std::string& appKey, const std::string& openId) {
    // The player id is tied to the machine: the log says only whether there is one.
    writeLog("[pc][GCloud] init begin, appId=%s openId=%s", hiddenText(appId), hiddenText(openId));
    if (m_engine == nullptr || m_inited) {
        writeLog("[pc][GCloud] init skipped: m_engine=%p m_inited=%d", static_cast<void*>(m_engine), m_inited ? 1 : 0);
        return;
    }
    // The order counts: the engine wants the account before Init, Init before SetMode, and message
    // mode before ApplyMessageKey. The receiver is attached before the key is requested, so that
    // the answer finds it at the next poll.
    m_engine->SetAppInfo(appId.c_str(), appKey.c_str(), openId.c_str());
    writeLog("[pc][GCloud] Init ret=%d", m_engine->Init());
    m_engine->SetNotify(notify.get());
    m_engine->SetMode(Messages);
    writeLog("[pc][GCloud] ApplyMessageKey ret=%d", m_engine->ApplyMessageKey(messageKeyTimeout));
    // Says that the sequence has run, and from here on engineReady holds. Whether the key was
    // granted is known later, through m_keyReady.
    m_inited = true;
    writeLog("[pc][GCloud] init done, m_inited=true");
}

std::string GCloudMsgWrapper::playerIdOfMachine(const std::string& machineId, const std::string& appKey) {
    const std::string key = appKey.empty() ? std::string(playerIdKey) : appKey;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(machineId.data()),
             machineId.size(), digest, &length) == nullptr)
        return {};
    std::string id;
    // Two digits for a byte, high half first: 0xA7 gives "a7". Sixteen of the digest's 32 bytes
    // make an id of 32 characters.
    for (unsigned int i = 0; i < 16 && i < length; ++i) {
        id.push_back("0123456789abcdef"[digest[i] >> 4]);
        id.push_back("0123456789abcdef"[digest[i] & 15]);
    }
    return id;
}

// The lock is held through the derivation, so a second thread waits for the first result instead
// of deriving it again. The kept id is valid for one pair of file and key; another pair replaces
// it. An empty id is kept too, so an unreadable machine id is not read again for the same pair.
std::string GCloudMsgWrapper::preparePlayerId(const std::string& appKey, const std::string& machineIdFile) {
    static std::mutex lock;
    static bool prepared = false;
    static std::string preparedFile;
    static std::string preparedKey;
    static std::string preparedId;
    std::lock_guard<std::mutex> guard(lock);
    if (!prepared || preparedFile != machineIdFile || preparedKey != appKey) {
        const std::string machine = kestrel::platform::machineId(machineIdFile);
        preparedId = machine.empty() ? std::string() : playerIdOfMachine(machine, appKey);
        preparedFile = machineIdFile;
        preparedKey = appKey;
        prepared = true;
    }
    return preparedId;
}

void GCloudMsgWrapper::initWithMachineGuid(const std::string& machineIdFile) {
    const kestrel::VoiceMessageSettings account = kestrel::gameServiceSettings().voiceMessages;
    std::string openId = preparePlayerId(account.appKey, machineIdFile);
    // The engine refuses an account with an empty open id, so a machine without a readable id gets
    // this shared one.
    if (openId.empty()) openId = "default_openid";
    init(account.appId, account.appKey, openId);
}

bool GCloudMsgWrapper::readyFor(const char* operation) const {
    if (engineReady()) return true;
    writeLog("[pc][GCloud] %s failed: engine not ready", operation);
    return false;
}

bool GCloudMsgWrapper::acceptsMessage(const char* operation, const std::string& path) const {
    if (isVoiceFolderMessage(path)) return true;
    writeLog("[pc][GCloud] %s refused: not a recording or download of %s", operation, downloadDir.c_str());
    return false;
}

// Returns the result unchanged, so that a call can be logged and returned in one expression.
int32_t GCloudMsgWrapper::loggedResult(const char* sdkCall, int result) {
    writeLog("[pc][GCloud] %s ret=%d", sdkCall, result);
    return result;
}

int32_t GCloudMsgWrapper::startRecord() {
    writeLog("[pc][GCloud] startRecord begin");
    if (!engineReady()) {
        writeLog("[pc][GCloud] startRecord failed: engine not ready m_engine=%p m_inited=%d",
                 static_cast<void*>(m_engine), m_inited ? 1 : 0);
        return -1;
    }
    // Kept for stopRecord, which gets no path from the SDK. The name is fixed, so the next
    // recording goes to the same file.
    recordPath = downloadDir + recordFileName;
    writeLog("[pc][GCloud] startRecord path=%s", recordPath.c_str());
    return loggedResult("StartRecording", m_engine->StartRecording(recordPath.c_str(), 0, 0));
}

std::string GCloudMsgWrapper::stopRecord() {
    writeLog("[pc][GCloud] stopRecord begin");
    if (!readyFor("stopRecord")) return {};
    const int result = loggedResult("StopRecording", m_engine->StopRecording(0));
    // 0 is the SDK's Success. On any other result recordPath may name a file that was not written,
    // so the caller gets an empty path.
    const std::string path = result == 0 ? recordPath : std::string();
    writeLog("[pc][GCloud] stopRecord return path=%s", path.empty() ? "(empty)" : path.c_str());
    return path;
}

// Both sides are resolved before they are compared: a link inside the folder that points elsewhere
// counts as its target and is refused, while a voice folder reached through a link still matches.
// The file must exist, be a regular one and lie directly in the folder, not in a subfolder.
bool GCloudMsgWrapper::isVoiceFolderMessage(const std::string& path) const {
    const std::string file = resolvedPath(path);
    const std::string folder = resolvedPath(downloadDir);
    struct stat info = {};
    if (file.empty() || folder.empty() || stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (kestrel::platform::parentDirectory(file) != folder) return false;
    const std::string name = kestrel::platform::fileNameOf(file);
    // "dl_" and ".dat" take 7 characters, so more than 7 demands at least one between them:
    // "dl_a.dat" passes, "dl_.dat" does not.
    return name == recordFileName || (name.size() > 7 && name.compare(0, 3, "dl_") == 0 && endsWith(name, ".dat"));
}

int32_t GCloudMsgWrapper::uploadRecordedFile(const std::string& filePath) {
    writeLog("[pc][GCloud] uploadRecordedFile begin, filePath=%s", filePath.c_str());
    if (!readyFor("uploadRecordedFile") || !acceptsMessage("uploadRecordedFile", filePath)) return -1;
    return loggedResult("UploadRecordedFile", m_engine->UploadRecordedFile(filePath.c_str(), transferTimeout, 0, 0));
}

// For example "ab/c.d" becomes "dl_ab_c_d.dat". Ids that agree in their first 32 characters share
// one file.
std::string GCloudMsgWrapper::downloadFileName(const std::string& fileId) {
    std::string name = fileId.substr(0, fileIdCharacters);
    for (char& c : name) {
        const bool kept = kestrel::isAsciiLetterOrDigit(c) || c == '-' || c == '_';
        if (!kept) c = '_';
    }
    return "dl_" + name + ".dat";
}

int32_t GCloudMsgWrapper::downloadRecordedFile(const std::string& fileId) {
    writeLog("[pc][GCloud] downloadRecordedFile begin, fileID=%s", fileId.c_str());
    if (!readyFor("downloadRecordedFile")) return -1;
    // The shortened name is for the disk; the engine still gets the whole id. The name has the
    // form isVoiceFolderMessage accepts, so the finished download can be played by its path.
    const std::string savePath = downloadDir + downloadFileName(fileId);
    writeLog("[pc][GCloud] downloadRecordedFile savePath=%s", savePath.c_str());
    return loggedResult("DownloadRecordedFile",
                        m_engine->DownloadRecordedFile(fileId.c_str(), savePath.c_str(), transferTimeout, 0));
}

int32_t GCloudMsgWrapper::playRecordedFile(const std::string& filePath) {
    writeLog("[pc][GCloud] playRecordedFile begin, filePath=%s", filePath.c_str());
    if (!readyFor("playRecordedFile") || !acceptsMessage("playRecordedFile", filePath)) return -1;
    return loggedResult("PlayRecordedFile", m_engine->PlayRecordedFile(filePath.c_str(), 0));
}

int32_t GCloudMsgWrapper::stopPlayFile() {
    writeLog("[pc][GCloud] stopPlayFile begin");
    if (!readyFor("stopPlayFile")) return -1;
    return loggedResult("StopPlayFile", m_engine->StopPlayFile());
}

int32_t GCloudMsgWrapper::speechToText(const std::string& fileId) {
    writeLog("[pc][GCloud] speechToText begin, fileID=%s", fileId.c_str());
    if (!readyFor("speechToText")) return -1;
    return loggedResult("SpeechToText", m_engine->SpeechToText(fileId.c_str(), transferTimeout, 0));
}

// Completions run inside this call, on the caller's thread. Unlike the requests, it stays silent
// when the engine is not ready.
void GCloudMsgWrapper::poll() {
    if (engineReady()) m_engine->Poll();
}

void GCloudMsgNotify::OnApplyMessageKey(GCloudVoiceCompleteCode code) {
    writeLog("[pc][GCloud] OnApplyMessageKey code=%d", int(code));
    if (code == MessageKeyApplied) {
        // Script is not told; the flag is read through isKeyReady.
        owner.m_keyReady = true;
        writeLog("[pc][GCloud] OnApplyMessageKey success, m_keyReady=true");
    } else {
        writeLog("[pc][GCloud] OnApplyMessageKey failed, code=%d", int(code));
    }
}

void GCloudMsgNotify::toScript(const char* function, const std::string& text) const {
    // Without a sink the notification is dropped.
    if (owner.sink) owner.sink(scriptObject, function, text);
}

// The two names serve the log lines; script receives `function` and `text`. After a failure script
// hears nothing, unlike playback and speech-to-text, which report either way.
void GCloudMsgNotify::finishTransfer(const char* notification, bool succeeded, const std::string& text,
                                     const char* textName, const char* emptyName, const char* function) const {
    if (succeeded && !text.empty()) {
        writeLog("[pc][GCloud] %s success, callback JS %s=%s", notification, textName, text.c_str());
        toScript(function, text);
    } else {
        writeLog("[pc][GCloud] %s failed or %s empty, skip JS callback", notification, emptyName);
    }
}

void GCloudMsgNotify::OnUploadFile(GCloudVoiceCompleteCode code, const char* filePath, const char* fileID) {
    writeLog("[pc][GCloud] OnUploadFile code=%d, filePath=%s, fileID=%s", int(code), loggedText(filePath),
             loggedText(fileID));
    finishTransfer("OnUploadFile", code == UploadRecordDone, givenText(fileID), "fileID", "fileID",
                   "gvoice_OnUploadReccordFileComplete");
}

void GCloudMsgNotify::OnDownloadFile(GCloudVoiceCompleteCode code, const char* filePath, const char* fileID) {
    writeLog("[pc][GCloud] OnDownloadFile code=%d, filePath=%s, fileID=%s", int(code), loggedText(filePath),
             loggedText(fileID));
    // Script gets the local path here, ready for playRecordedFile, where an upload gives it the
    // file id.
    finishTransfer("OnDownloadFile", code == DownloadRecordDone, givenText(filePath), "fp", "path",
                   "OnDownloadRecordFileComplete");
}

void GCloudMsgNotify::OnPlayRecordedFile(GCloudVoiceCompleteCode code, const char* filePath) {
    writeLog("[pc][GCloud] OnPlayRecordedFile code=%d, filePath=%s", int(code), loggedText(filePath));
    if (code == PlayFileDone) writeLog("[pc][GCloud] OnPlayRecordedFile done, callback JS");
    else writeLog("[pc][GCloud] OnPlayRecordedFile not done normally, code=%d", int(code));
    // Sent for failures as well, with the same path, so script learns that playback has ended but
    // not how.
    toScript("OnPlayRecordFilComplete", givenText(filePath));
}

void GCloudMsgNotify::OnSpeechToText(GCloudVoiceCompleteCode code, const char* fileID, const char* result) {
    writeLog("[pc][GCloud] OnSpeechToText code=%d, fileID=%s, result=%s", int(code), loggedText(fileID),
             loggedText(result));
    std::string text = givenText(result);
    if (code == SpeechToTextSuccess && !text.empty()) {
        writeLog("[pc][GCloud] OnSpeechToText success, text=%s", text.c_str());
    } else {
        writeLog("[pc][GCloud] OnSpeechToText failed or result empty, code=%d", int(code));
        // An empty text is how script recognises a failure, so whatever came with an error code is
        // discarded.
        text.clear();
    }
    toScript("OnSpeechToTextFilComplete", text);
}
