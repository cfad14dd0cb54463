/*
 * Renders texts to speech and starts them on the sound player, either on the calling thread or
 * through a bounded queue and one worker thread. SpeakStart posts the text, the worker calls speak
 * on the singleton, and speak logs in, has synthesizeToFile write the wave file and plays it. The
 * speaking flag and the sound ids are shared by all VXSpeecher objects, not kept per object. Since
 * there is one output file, speechMutex covers everything from login to the start of playback.
 */
#include "game/speech/VXSpeecher.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "files/AtomicFileWrite.h"
#include "game/speech/OfflineSpeechSdk.h"
#include "game/speech/QZAudio.h"
#include "core/Thread.h"

namespace kestrel {
namespace {

std::mutex singletonMutex;
std::shared_ptr<VXSpeecher> singleton;
std::mutex speechMutex;  // serialises synthesis and the start of playback
std::atomic<bool> speakingFlag{false};
std::atomic<int32_t> currentSoundId{0};
// The sound the last successful synthesis started. The worker clears the
// current id before each request, so this, not the current id, is what the
// next synthesis stops: a request queued behind another never speaks over it.
std::atomic<int32_t> lastStartedSoundId{0};

std::shared_ptr<VXSpeecher> sharedSingleton() {
    std::lock_guard<std::mutex> lock(singletonMutex);
    if (!singleton) singleton = std::make_shared<VXSpeecher>();
    return singleton;
}

// The one worker that speaks queued texts in order. A bounded queue: a flood
// of requests cannot start a thread each or grow without limit. Its thread
// starts with the first request after it was made or ended.
class SpeechWorker {
public:
    static SpeechWorker& get() {
        static SpeechWorker worker;
        return worker;
    }
    bool post(std::string text) {
        std::lock_guard<std::mutex> lock(mutex);
        // The text being spoken has left the queue, so with a limit of 8 one can be in work and 8
        // waiting before a request is refused.
        if (stopping || queue.size() >= VXSpeecher::settings().maxQueuedRequests) return false;
        if (!thread.joinable()) {
            thread = Thread(ThreadRole::speech, [this] {
                run();
            });
        }
        queue.push_back(std::move(text));
        // Set here and not only in the worker, so a script that polls right after its request
        // already sees it.
        speakingFlag = true;
        wake.notify_one();
        return true;
    }
    void end() {
        Thread running;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            queue.clear();
            // Taking the thread out under the lock leaves the member not joinable, which is how
            // post knows to start a new one. The join comes after the lock is released because run
            // needs it to finish.
            running = std::move(thread);
        }
        wake.notify_one();
        if (running.joinable()) running.join();
        std::lock_guard<std::mutex> lock(mutex);
        stopping = false;
        speakingFlag = false;
    }
    ~SpeechWorker() { end(); }

private:
    SpeechWorker() = default;
    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            if (stopping) return;
            std::string text = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            speakingFlag = true;
            currentSoundId = 0;
            // The singleton's settings apply, whatever object took the request;
            // the shared copy keeps it alive while it speaks.
            std::shared_ptr<VXSpeecher> speecher = sharedSingleton();
            currentSoundId = speecher->speak(text);
            speecher.reset();
            lock.lock();
            if (queue.empty()) speakingFlag = false;
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> queue;
    bool stopping = false;
    Thread thread;
};

void putU32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

// Builds the 44-byte header for 16 kHz mono 16-bit PCM. The length is passed because the literal
// contains zero bytes. One second of sound is 32000 bytes, giving a RIFF size of 32036; a size of
// 0 makes the placeholder used until the length is known.
std::string waveHeader(uint32_t dataSize) {
    std::string header("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\0\0\0\0\0\0\0\0\x02\0\x10\0data\0\0\0\0", 44);
    putU32(header, 4, dataSize == 0 ? 0 : 36 + dataSize);
    putU32(header, 24, 16000);
    putU32(header, 28, 32000);
    putU32(header, 40, dataSize);
    return header;
}

} // namespace

// Lives until the process ends: a sentence being spoken when the program
// ends is finished during the exit, and reads these.
SpeechServiceSettings& VXSpeecher::settings() {
    static auto* values = new SpeechServiceSettings();
    return *values;
}

// The pointer does not keep the object alive; after destroy it must no longer be used.
VXSpeecher* VXSpeecher::getInstance() { return sharedSingleton().get(); }

void VXSpeecher::endWorker() { SpeechWorker::get().end(); }

void VXSpeecher::destroy() {
    std::lock_guard<std::mutex> lock(singletonMutex);
    singleton.reset();
}

// The facade ignores calls until it exists, so making a speecher is what turns playback on.
VXSpeecher::VXSpeecher() { VXAudioEngine::getInstance(); }

std::string VXSpeecher::sessionParameters() const {
    // Any number but 2 selects the same default voice.
    const char* voice = speecher == 2 ? "xiaofeng" : "xiaoyan";
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer,
                  "engine_type = local, voice_name = %s, tts_res_path = fo|res\\tts\\%s.jet;fo|res\\tts\\common.jet, "
                  "text_encoding = %s, sample_rate = 16000, speed = %d, volume = %d, pitch = %d, rdn = 0, rcn = 1, "
                  "speed_increase = %d",
                  voice, voice, "UTF8", int(speed), int(volume), int(pitch), 1);
    return buffer;
}

int32_t VXSpeecher::SpeakStart(const std::string& text, bool, int32_t, int32_t, int32_t) {
    const int32_t playing = currentSoundId;
    if (playing > 0 && VXAudioEngine::isPlaying(playing)) {
        VXAudioEngine::stop(playing);
        currentSoundId = 0;
    }
    // The id may be 0 here, which belongs to no sound; the player ignores unknown ids.
    if (speakingFlag) VXAudioEngine::stop(currentSoundId);
    if (!SpeechWorker::get().post(text)) std::printf("speech request dropped: too many waiting.\n");
    // The new sound gets its id only once the worker has rendered it, so this is normally not that
    // id; getId gives it later.
    return currentSoundId;
}

int32_t VXSpeecher::speak(const std::string& text, bool, int32_t, int32_t, int32_t) {
    const std::string parameters = sessionParameters();
    std::lock_guard<std::mutex> lock(speechMutex);
    const std::string login = "appid = " + settings().applicationId + ", work_dir = .";
    // A failed login skips the synthesis; the logout below runs either way.
    if (speech::speechLogin(nullptr, nullptr, login.c_str()) == speech::speechOk &&
        synthesizeToFile(text, settings().outputPath, parameters) == 0) {
        // In a direct call the old sound plays on until the new file is ready, and a failed
        // synthesis leaves it running.
        if (currentSoundId != 0) VXAudioEngine::stop(currentSoundId);
        if (const int32_t previous = lastStartedSoundId.exchange(0); previous != 0) VXAudioEngine::stop(previous);
        // playMusic reads the whole file before it returns, so the next synthesis may replace it
        // while this sound is playing.
        currentSoundId = VXAudioEngine::playMusic(settings().outputPath, "tts", false);
        lastStartedSoundId = currentSoundId.load();
    }
    speech::speechLogout();
    return currentSoundId;
}

int VXSpeecher::synthesizeToFile(const std::string& text, const std::string& path, const std::string& parameters) {
    if (path.empty()) {
        std::printf("params is error!\n");
        return -1;
    }
    // The folder must be writable before any work starts; the file itself is
    // replaced whole at the end, so a player never reads a half-written one.
    if (FILE* probe = std::fopen((path + ".part").c_str(), "wb")) {
        std::fclose(probe);
        std::remove((path + ".part").c_str());
    } else {
        std::printf("open %s error.\n", path.c_str());
        return -1;
    }
    int error = 0;
    const char* session = speech::speechSessionBegin(parameters.c_str(), &error);
    if (error != 0 || session == nullptr) {
        std::printf("QTTSSessionBegin failed, error code: %d.\n", error);
        return error;
    }
    // Kept as a copy for the later calls; from here on each way out ends the session.
    const std::string sessionId = session;
    int result = speech::speechTextPut(sessionId.c_str(), text.c_str(), unsigned(text.size()), nullptr);
    if (result != 0) {
        std::printf("QTTSTextPut failed, error code: %d.\n", result);
        speech::speechSessionEnd(sessionId.c_str(), "TextPutError");
        return result;
    }
    std::string wave = waveHeader(0);
    for (;;) {
        unsigned int length = 0;
        int status = 0;
        const void* block = speech::speechAudioGet(sessionId.c_str(), &length, &status, &error);
        if (error != 0) {
            std::printf("QTTSAudioGet failed, error code: %d.\n", error);
            speech::speechSessionEnd(sessionId.c_str(), "AudioGetError");
            return error;
        }
        // A pass may bring no block and still not be the last; only the status or an error ends
        // the loop.
        if (block != nullptr) wave.append(static_cast<const char*>(block), length);
        if (status == speech::speechAudioComplete) break;
    }
    const std::string header = waveHeader(uint32_t(wave.size() - 44));
    wave.replace(0, 44, header);
    if (!replaceFileContents(path, wave.data(), wave.size())) {
        std::printf("open %s error.\n", path.c_str());
        speech::speechSessionEnd(sessionId.c_str(), "Normal");
        return -1;
    }
    result = speech::speechSessionEnd(sessionId.c_str(), "Normal");
    // The file is already replaced by now, but a failure here still makes speak skip playing it.
    if (result != 0) {
        std::printf("QTTSSessionEnd failed, error code: %d.\n", result);
        return result;
    }
    return 0;
}

// Covers the waiting and synthesis of queued requests, not the sound itself: it goes false once
// the last sound has started. isSpeaking with the id from getId tells whether that sound still
// plays. Direct speak calls do not set the flag.
bool VXSpeecher::getPlaying() const { return speakingFlag; }
int32_t VXSpeecher::getId() const { return currentSoundId; }
void VXSpeecher::stop(int32_t soundId) { VXAudioEngine::stop(soundId); }
bool VXSpeecher::isSpeaking(int32_t soundId) { return VXAudioEngine::isPlaying(soundId); }
void VXSpeecher::setPosition(int32_t soundId, float x, float y, float z) {
    VXAudioEngine::setSoundPosition(soundId, x, y, z);
}

} // namespace kestrel
