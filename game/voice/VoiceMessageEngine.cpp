/*
 * Records, sends, fetches, plays and transcribes voice messages against an HTTP server. A capture
 * thread gathers microphone samples in `recorded`; stopping the recording joins that thread,
 * encodes the samples as Ogg Vorbis and writes them to the path given at the start. Each exchange
 * with the server goes through request, which signs it and blocks until it ends. `mutex` guards
 * the recording state, and methods ending in Locked expect it held, though some release it on the
 * way. Playback holds the calling thread until the sound ends or its generation is replaced. end
 * cancels transfers, then stops capture and playback, then the remaining work.
 */
#include "game/voice/VoiceMessageEngine.h"

#include <AL/al.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <ctime>

#include "audio/AudioDecoderOgg.h"
#include "audio/OpenALDevice.h"
#include "core/AsciiText.h"
#include "core/Log.h"
#include "files/AtomicFileWrite.h"
#include "game/services/GameServiceSettings.h"
#include "game/voice/OggVorbisEncoder.h"
#include "net/HttpClient.h"
#include "net/HttpRequest.h"
#include "core/Thread.h"

namespace gcloud_voice {
namespace {

using kestrel::writeLog;
using kestrel::network::HttpClient;
using kestrel::network::HttpRequest;
using kestrel::network::HttpResponse;

constexpr size_t largestTextBytes = 64 * 1024;
constexpr auto captureStep = std::chrono::milliseconds(20);
constexpr auto playbackCheck = std::chrono::milliseconds(20);

// Looks at the first four bytes alone; the rest of the file is not examined.
bool isOggFile(const std::string& bytes) { return bytes.size() >= 4 && bytes.compare(0, 4, "OggS") == 0; }

std::string trimmed(const std::string& text) {
    const char* space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    // The last position is sure to exist, since a character other than space was found: "  id\r\n"
    // gives first 2, last 3 and length 2.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Two digits a byte, the high half first: 0xa7 becomes "a7".
std::string lowercaseHex(const unsigned char* bytes, unsigned int length) {
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back("0123456789abcdef"[bytes[i] >> 4]);
        text.push_back("0123456789abcdef"[bytes[i] & 15]);
    }
    return text;
}

bool isTimeout(const std::string& error) {
    // Leaving out the first letter matches both "Timeout" and "timeout".
    return error.find("imeout") != std::string::npos || error.find("timed out") != std::string::npos;
}

// What a failed request says in the log: its status, or why none came.
std::string failureText(int status, const std::string& error) {
    return status > 0 ? "status " + std::to_string(status) : error.empty() ? "no answer" : error;
}

} // namespace

VoiceMessageEngine::VoiceMessageEngine(Options given) : options(std::move(given)) {}

// The capture thread uses this object's members, so it has to be joined before they are destroyed.
VoiceMessageEngine::~VoiceMessageEngine() { end(); }

// Ids are put into request paths as they stand, so characters with a meaning in a URL, such as
// '/', '?' and '%', are refused. 128 characters pass, 129 do not.
bool VoiceMessageEngine::isValidFileId(const std::string& id) {
    if (id.empty() || id.size() > 128) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return kestrel::isAsciiLetterOrDigit(c) || c == '-' || c == '_';
    });
}

// Signs method, path, time, player and the body's SHA-256 in hex, joined by newlines, with
// HMAC-SHA256 under `key`. An empty body still adds its digest, so there are five parts in each
// message. Gives an empty string when a hash fails.
std::string VoiceMessageEngine::signature(const std::string& key, const std::string& method, const std::string& path,
                                          const std::string& time, const std::string& player, const std::string& body) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(body.data(), body.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
    const std::string message = method + "\n" + path + "\n" + time + "\n" + player + "\n" + lowercaseHex(digest, length);
    // `digest` can be used again because its hex form is already in `message`.
    if (HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
             message.size(), digest, &length) == nullptr)
        return {};
    return lowercaseHex(digest, length);
}

VoiceMessageEngine::Reply VoiceMessageEngine::request(const std::string& method, const std::string& path,
                                                      const std::string& body, int msTimeout) {
    Reply reply;
    std::string base = options.serverUrl;
    while (!base.empty() && base.back() == '/') base.pop_back();
    // A base made of slashes alone ends here too. No status is set by the server, so callers see
    // an unanswered request.
    if (base.empty()) {
        reply.error = "no voice-message server is set";
        return reply;
    }
    const AppInfo account = appInfo();
    // Taken once, because the header and the signature must carry the same text.
    const std::string time = std::to_string(std::time(nullptr));
    auto* outgoing = new HttpRequest();
    outgoing->setMethod(method == "POST" ? HttpRequest::Method::POST : HttpRequest::Method::GET);
    outgoing->setUrl(base + path);
    outgoing->setHeaderLines({"X-Voice-App-Id: " + account.appId, "X-Voice-Open-Id: " + account.openId,
                              "X-Voice-Time: " + time,
                              "X-Voice-Signature: " + signature(account.appKey, method, path, time, account.openId, body),
                              "Content-Type: application/octet-stream"});
    if (!body.empty()) outgoing->setBody(body.data(), body.size());
    // The signature covers this one path. A redirect is therefore reported by its own status,
    // which callers treat as a failure.
    outgoing->setFollowsRedirects(false);
    // 1500 ms become 1.5 seconds.
    outgoing->setTimeoutSeconds(float(msTimeout) / 1000.0f);
    outgoing->setCaFile(options.caFile);
    outgoing->setMaxResponseBytes(options.largestMessageBytes);
    // Made, used and let go on this thread alone: no count changes elsewhere.
    auto* response = new HttpResponse(outgoing);
    // `outgoing` is not touched again here; from now on the response stands for the exchange.
    outgoing->dropReference();
    // All requests share `transfers`, which is what end cancels.
    HttpClient::performRequest(response, nullptr, nullptr, &transfers);
    reply.status = response->getResponseCode();
    reply.answered = reply.status > 0;
    reply.body.assign(response->getResponseData().begin(), response->getResponseData().end());
    reply.error = response->getErrorBuffer();
    // Comes after the body and the error text have been copied out, as both belong to the
    // response.
    response->dropReference();
    if (!(reply.status >= 200 && reply.status <= 299))
        writeLog("[pc][GCloud] voice server: %s %s failed: %s", method.c_str(), path.c_str(),
                 failureText(reply.status, reply.error).c_str());
    return reply;
}

GCloudVoiceCompleteCode VoiceMessageEngine::applyMessageKey(int msTimeout) {
    const Reply reply = request("GET", "/v1/key", {}, msTimeout);
    if (reply.status >= 200 && reply.status <= 299) return MessageKeyApplied;
    // A timeout is reported only when no status came at all; a 504 from the server is a server
    // error.
    return !reply.answered && isTimeout(reply.error) ? MessageKeyTimeout : MessageKeyServerError;
}

// The caller holds `mutex`. A non-null `captureDevice` means a recording is under way, and a
// second one is refused without disturbing it.
int VoiceMessageEngine::startRecordingLocked(const std::string& filePath) {
    if (captureDevice != nullptr) return RecordingError;
    // A null name asks OpenAL for its default capture device.
    const char* name = options.captureDevice.empty() ? nullptr : options.captureDevice.c_str();
    // A fifth of a second of room, which the capture thread empties every 20 ms;
    // the room also sets how long the device waits before it hands on sound.
    ALCdevice* device = alcCaptureOpenDevice(name, ALCuint(options.sampleRate), AL_FORMAT_MONO16,
                                             ALCsizei(options.sampleRate / 5));
    if (device == nullptr) {
        writeLog("[pc][GCloud] StartRecording: no capture device could be opened (%s)",
                 name != nullptr ? name : "the default device");
        return CaptureDeviceError;
    }
    captureDevice = device;
    recorded.clear();
    recordingPath = filePath;
    alcCaptureStart(device);
    // Must be set before the thread starts, or captureLoop could end at once.
    capturing = true;
    // The thread gets its own copy of the pointer, so it need not read `captureDevice` without the
    // lock.
    captureThread = kestrel::Thread(kestrel::ThreadRole::voiceCapture, [this, device] {
        captureLoop(device);
    });
    return Success;
}

// Locks `mutex` itself, so callers must not hold it. The capture thread calls it while recording,
// and stopCaptureLocked once more after joining that thread.
void VoiceMessageEngine::takeCapturedSamples(ALCdevice* device) {
    // 16000 samples a second for 60 seconds make a limit of 960000 samples.
    const size_t longest = size_t(options.sampleRate) * size_t(options.longestRecording.count());
    ALCint available = 0;
    alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &available);
    if (available <= 0) return;
    std::vector<int16_t> chunk(static_cast<size_t>(available));
    // The device is emptied even when the recording is full, and the surplus is dropped below:
    // with room for 100 samples, a chunk of 320 adds 100.
    alcCaptureSamples(device, chunk.data(), available);
    std::lock_guard<std::mutex> lock(mutex);
    const size_t room = longest > recorded.size() ? longest - recorded.size() : 0;
    recorded.insert(recorded.end(), chunk.begin(), chunk.begin() + long(std::min(room, chunk.size())));
}

void VoiceMessageEngine::captureLoop(ALCdevice* device) {
    while (capturing) {
        std::this_thread::sleep_for(captureStep);
        takeCapturedSamples(device);
    }
}

// Ends the capture thread and closes the device; what it had captured stays
// in `recorded`. Releases the lock while it joins the thread.
void VoiceMessageEngine::stopCaptureLocked(std::unique_lock<std::mutex>& lock) {
    ALCdevice* device = captureDevice;
    if (device == nullptr) return;
    capturing = false;
    // The capture thread needs this lock in takeCapturedSamples, so joining it with the lock held
    // could wait forever.
    lock.unlock();
    if (captureThread.joinable()) captureThread.join();
    alcCaptureStop(device);
    takeCapturedSamples(device);  // what came since the thread's last turn
    // The samples left over have to be read before this, since closing the device discards them.
    alcCaptureCloseDevice(device);
    lock.lock();
    // Cleared only now, so while the lock was released startRecordingLocked still refused a new
    // recording.
    captureDevice = nullptr;
}

// Returns with the lock still held when nothing was being recorded, and released once a recording
// has been stopped.
int VoiceMessageEngine::stopRecordingLocked(std::unique_lock<std::mutex>& lock) {
    if (captureDevice == nullptr) return RecordingError;
    stopCaptureLocked(lock);
    std::vector<int16_t> samples;
    // Takes the samples while the lock is held; the slow encoding and writing then run without it.
    samples.swap(recorded);
    const std::string path = recordingPath;
    lock.unlock();
    const std::string file = kestrel::voice::encodeOggVorbis(samples, 1, int(options.sampleRate));
    // A recording without samples still encodes to a file with headers, so an empty result means
    // the encoder refused the format.
    if (file.empty() || !kestrel::replaceFileContents(path, file.data(), file.size())) {
        writeLog("[pc][GCloud] StopRecording: the recording could not be written to %s", path.c_str());
        return FileError;
    }
    return Success;
}

// Returns the server's id for the message, or an empty string on any failure. The file's size and
// first bytes are checked before anything is sent.
std::string VoiceMessageEngine::upload(const std::string& filePath, int msTimeout) {
    std::string bytes;
    if (!readFileUpTo(filePath, options.largestMessageBytes, bytes) || !isOggFile(bytes)) {
        writeLog("[pc][GCloud] UploadRecordedFile: %s is not a recorded message", filePath.c_str());
        return {};
    }
    const Reply reply = request("POST", "/v1/messages", bytes, msTimeout);
    if (!(reply.status >= 200 && reply.status <= 299)) return {};
    // The id may come with spaces or a line end around it, which isValidFileId would refuse.
    const std::string answer = trimmed(reply.body);
    if (isValidFileId(answer)) return answer;
    writeLog("[pc][GCloud] UploadRecordedFile: the server's file id is not usable");
    return {};
}

bool VoiceMessageEngine::download(const std::string& fileId, const std::string& filePath, int msTimeout) {
    const Reply reply = request("GET", "/v1/messages/" + fileId, {}, msTimeout);
    // Stricter than upload: other 2xx codes, such as 204 or 206, do not bring a whole message.
    if (reply.status != 200) return false;
    // Checked before writing, so an answer of another kind leaves the file at `filePath` as it
    // was.
    if (!isOggFile(reply.body)) {
        writeLog("[pc][GCloud] DownloadRecordedFile: %s is not a voice message", fileId.c_str());
        return false;
    }
    return kestrel::replaceFileContents(filePath, reply.body.data(), reply.body.size());
}

// Decodes the whole file into memory first, then blocks until the sound ends or `generation` is no
// longer the current one. Being stopped early still counts as played.
bool VoiceMessageEngine::play(const std::string& path, uint64_t generation) {
    std::vector<char> pcm;
    kestrel::AudioDecoderOgg decoder;
    bool playable = decoder.openFile(path) && decoder.frameCount() > 0;
    int rate = 0, channels = 0;
    if (playable) {
        rate = int(decoder.sampleRate());
        channels = int(decoder.channelCount());
        pcm.resize(size_t(decoder.frameCount()) * decoder.frameSize());
        const uint32_t frames = decoder.readFramesPadded(decoder.frameCount(), pcm.data());
        // Cuts the buffer down to the frames the decoder reports, which may be fewer than it
        // announced.
        pcm.resize(size_t(frames) * decoder.frameSize());
        decoder.closeFile();
        // Acquired last, only when there is sound to play, so each successful acquire meets the
        // release at the end of the branch below.
        playable = !pcm.empty() && kestrel::OpenALDevice::acquire();
    }
    if (playable) {
        ALuint buffer = 0, source = 0;
        // Clears an older error, so the check after alSourcePlay speaks for the calls in between.
        alGetError();
        alGenBuffers(1, &buffer);
        alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, pcm.data(), ALsizei(pcm.size()), rate);
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, ALint(buffer));
        alSourcePlay(source);
        playable = alGetError() == AL_NO_ERROR;
        // Until the sound ends, or the playback is stopped or replaced.
        while (playable) {
            // Starts as stopped, so a query that fails to fill it ends the loop.
            ALint state = AL_STOPPED;
            alGetSourcei(source, AL_SOURCE_STATE, &state);
            if (state != AL_PLAYING || waitForPlaybackChange(generation, playbackCheck)) break;
        }
        alSourceStop(source);
        // OpenAL does not delete a buffer still attached to a source, so it is detached first.
        alSourcei(source, AL_BUFFER, 0);
        alDeleteSources(1, &source);
        alDeleteBuffers(1, &buffer);
        kestrel::OpenALDevice::release();
    } else {
        writeLog("[pc][GCloud] PlayRecordedFile: %s cannot be played", path.c_str());
    }
    return playable;
}

// An empty result stands for a failed request, an oversized answer and blank text alike.
std::string VoiceMessageEngine::transcribe(const std::string& fileId, int msTimeout) {
    const Reply reply = request("GET", "/v1/messages/" + fileId + "/text", {}, msTimeout);
    if (reply.status != 200 || reply.body.size() > largestTextBytes) return {};
    return trimmed(reply.body);
}

void VoiceMessageEngine::shutDown() {
    {
        // The lock is held only within this block, so the wait for playback below runs without it.
        std::unique_lock<std::mutex> lock(mutex);
        stopCaptureLocked(lock);
        // Sound captured so far is thrown away here, not written to a file as stopRecordingLocked
        // does.
        recorded.clear();
        endPlaybackLocked();
    }
    // The playback under way lets the output go before this returns.
    waitForPlayback();
}

void VoiceMessageEngine::end() {
    // Comes first, so a request under way is told to give up before the later steps wait for work
    // to finish.
    transfers.cancel();
    shutDown();
    stopWork();
}

bool VoiceMessageEngine::isRecording() const {
    std::lock_guard<std::mutex> lock(mutex);
    // Stays true while stopCaptureLocked joins the thread, until the device is closed.
    return captureDevice != nullptr;
}

namespace {
// Set once GetVoiceEngine has made the engine, so shutDownVoiceEngine can reach it without
// creating one.
std::atomic<VoiceMessageEngine*> processEngine{nullptr};
}

IGCloudVoiceEngine* GetVoiceEngine() {
    // Lives until the process ends; shutDownVoiceEngine ends its work.
    static auto* engine = [] {
        // Copied at the first call; later changes to the settings do not reach the engine.
        const kestrel::VoiceMessageSettings settings = kestrel::gameServiceSettings().voiceMessages;
        VoiceMessageEngine::Options options;
        options.serverUrl = settings.serverUrl;
        options.caFile = settings.caFile;
        auto* made = new VoiceMessageEngine(options);
        processEngine = made;
        return made;
    }();
    return engine;
}

void shutDownVoiceEngine() {
    // Does nothing if no engine was made. The object is not deleted, so pointers from
    // GetVoiceEngine stay valid.
    if (VoiceMessageEngine* engine = processEngine.load()) engine->end();
}

} // namespace gcloud_voice
