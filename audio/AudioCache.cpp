/*
 * Decodes one sound file on a worker thread, hands the result to OpenAL or to streaming players,
 * and tells whoever waited for it. readDataTask opens a decoder, then either has decodeWholeFile
 * fill and upload one buffer or fills the first stream buffers, and settles state before the
 * callbacks run. destroyedFlag cuts a running decode short, and readDataTaskMutex holds the
 * destructor back until that task is out. A queued task needs the token from makeTaskToken:
 * without it the destructor does not wait for the queue.
 */
#include "audio/AudioCache.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "audio/AudioDecoder.h"
#include "audio/AudioLog.h"
#include "core/Scheduler.h"

namespace kestrel {
namespace {

std::atomic<uint32_t> nextCacheId{1};

// Set when the last copy of a queued decoding task is destroyed.
struct TaskToken {
    // The flag is shared rather than a pointer into the cache, so a token that outlives the cache
    // still writes to valid memory.
    explicit TaskToken(std::shared_ptr<std::atomic<bool>> gone) : gone(std::move(gone)) {}
    ~TaskToken() { *gone = true; }
    std::shared_ptr<std::atomic<bool>> gone;
};

void sleepFiveMilliseconds() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

} // namespace

AudioCache::AudioCache()
    : destroyedFlag(std::make_shared<std::atomic<bool>>(false)), id(nextCacheId++),
      taskGone(std::make_shared<std::atomic<bool>>(false)) {}

std::shared_ptr<void> AudioCache::makeTaskToken() {
    taskQueued = true;
    return std::make_shared<TaskToken>(taskGone);
}

// loadingFinished is set while the task still holds readDataTaskMutex, so the flag alone does not
// mean that the task has left this object. Locking the mutex once after the wait lets the task
// release it before the members go.
AudioCache::~AudioCache() {
    *destroyedFlag = true;
    // A decoding task that was queued always ends by setting one of the first
    // two flags; one that was dropped unrun sets the third when it is destroyed.
    while (taskQueued && !loadingFinished && !decodingSkipped && !*taskGone) sleepFiveMilliseconds();
    { std::lock_guard<std::mutex> lock(readDataTaskMutex); }
    if (pcmData != nullptr) {
        if (state == READY) {
            if (alBufferId != noBuffer && alIsBuffer(alBufferId)) alDeleteBuffers(1, &alBufferId);
            alBufferId = noBuffer;
        } else {
            audioLog("W/AudioCache (109): AudioCache (%p), id=%u, buffer isn't ready, state=%d", static_cast<void*>(this),
                     id, int(state.load()));
        }
        std::free(pcmData);
    }
    if (queBufferFrames != 0) {
        for (char* buffer : queBuffers) std::free(buffer);
    }
}

void AudioCache::readDataTask(uint32_t) {
    std::lock_guard<std::mutex> taskLock(readDataTaskMutex);
    state = LOADING;
    AudioDecoder* decoder = createDecoder(filePath);
    if (decoder == nullptr) {
        audioLog("E/AudioCache: no decoder for %s", filePath.c_str());
    } else if (decoder->stopWhen(destroyedFlag.get()), decoder->openFile(filePath)) {
        const uint32_t bytesPerFrame = decoder->frameSize();
        const uint32_t frames = decoder->frameCount();
        sampleRate = int32_t(decoder->sampleRate());
        format = decoder->channelCount() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
        totalFrames = frames;
        duration = float(frames) / float(sampleRate);
        // Computed in 64 bits so that the product cannot wrap before the comparison. With 4 bytes
        // per frame, 262144 frames make exactly 1048576 bytes and are still decoded whole; one
        // frame more is streamed.
        const uint64_t pcmSize = uint64_t(frames) * bytesPerFrame;
        if (pcmSize > wholeFileLimit) {
            queBufferFrames = uint32_t(float(sampleRate) * queueBufferTime);
            if (queBufferFrames == 0) {
                audioLog("E/AudioCache (252): (_queBufferFrames == 0) failed, message: _queBufferFrames == 0");
            } else {
                // Consecutive reads, so the buffers hold the opening of the sound in order. At
                // 44100 Hz in stereo each takes 4410 frames, or 17640 bytes.
                for (int i = 0; i < queueBufferCount; ++i) {
                    queBufferSize[i] = int32_t(queBufferFrames * bytesPerFrame);
                    queBuffers[i] = static_cast<char*>(std::malloc(size_t(queBufferSize[i])));
                    decoder->readFramesPadded(queBufferFrames, queBuffers[i]);
                }
                // Set after the format, length and buffers, so another thread that sees READY can
                // read them without a lock.
                state = READY;
            }
        } else if (decodeWholeFile(decoder, bytesPerFrame)) {
            state = READY;
        }
    }
    if (decoder != nullptr) {
        if (decoder->isOpen()) decoder->closeFile();
        destroyDecoder(decoder);
    }
    if (state != READY) {
        state = FAILED;
        if (alBufferId != noBuffer && alIsBuffer(alBufferId)) alDeleteBuffers(1, &alBufferId);
        alBufferId = noBuffer;
    }
    // The state is final by now, so a play callback finds READY or FAILED, and one added from here
    // on is called at once instead of queued.
    invokePlayCallbacks();
    deliverLoadCallbacks();
    loadingFinished = true;
}

bool AudioCache::decodeWholeFile(AudioDecoder* decoder, uint32_t bytesPerFrame) {
    const uint32_t announced = totalFrames;
    const uint32_t readStep =
        std::max(1u, std::min(uint32_t(float(sampleRate) * queueBufferTime * 3), announced));
    // One pass from the start, never seeking: a seek into a damaged file is
    // where the decoding libraries meet what they do not expect.
    pcmData = static_cast<char*>(std::calloc(size_t(announced) * bytesPerFrame, 1));
    if (pcmData == nullptr) {
        audioLog("E/AudioCache: out of memory for %zu bytes of %s", size_t(announced) * bytesPerFrame,
                 filePath.c_str());
        return false;
    }
    // Clears an error left by earlier OpenAL calls, so that the check below speaks for
    // alGenBuffers alone.
    alGetError();
    alGenBuffers(1, &alBufferId);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        alBufferId = noBuffer;
        audioLog("E/AudioCache (205): %s: attaching audio to buffer fail: %x", "kestrel::AudioCache::readDataTask",
                 unsigned(error));
        return false;
    }
    framesRead = decoder->readFramesPadded(std::min(readStep, announced), pcmData);
    while (framesRead < announced) {
        if (*destroyedFlag) return false;
        const uint32_t want = std::min(readStep, announced - framesRead);
        // Capped at want so that framesRead cannot pass announced; beyond it the unsigned
        // subtraction above would wrap and the next read would land outside pcmData.
        const uint32_t got = std::min(decoder->readFrames(want, pcmData + size_t(framesRead) * bytesPerFrame), want);
        if (got == 0) break;
        framesRead += got;
    }
    if (*destroyedFlag) return false;
    if (framesRead == 0) {
        audioLog("E/AudioCache: %s holds no sound that can be decoded", filePath.c_str());
        return false;
    }
    if (framesRead < announced) {
        // A damaged file: its length is what it decodes to, so that it ends
        // when its duration says.
        audioLog("W/AudioCache: %s decodes to %.3f s of the %.3f s it announces; it plays as long as it decodes",
                 filePath.c_str(), double(framesRead) / sampleRate, double(announced) / sampleRate);
        // With 100000 frames announced at 44100 Hz and 66150 decoded, the duration becomes 1.5 s
        // and the zeroed tail of pcmData stays out of the upload.
        totalFrames = framesRead;
        duration = float(framesRead) / float(sampleRate);
    } else if (!appendFramesPastTheEnd(decoder, bytesPerFrame, readStep)) {
        return false;
    }
    alBufferData(alBufferId, format, pcmData, ALsizei(size_t(totalFrames) * bytesPerFrame), sampleRate);
    const ALenum uploadError = alGetError();
    if (uploadError != AL_NO_ERROR) {
        audioLog("E/AudioCache: uploading %s failed: %x", filePath.c_str(), unsigned(uploadError));
        return false;
    }
    return true;
}

bool AudioCache::appendFramesPastTheEnd(AudioDecoder* decoder, uint32_t bytesPerFrame, uint32_t readStep) {
    // Frames past the announced length (a decoder that under-reports): kept in
    // order at the end, the duration staying that of the announced length.
    // Bounded, so a file that decodes far longer than it claims cannot make
    // the cache grow without limit.
    std::vector<char> extra;
    std::vector<char> step(size_t(readStep) * bytesPerFrame);
    for (;;) {
        if (*destroyedFlag) return false;
        const uint32_t got = decoder->readFrames(readStep, step.data());
        if (got == 0) break;
        // The limit counts the extra bytes alone, so pcmData can reach twice wholeFileLimit. A
        // step that would cross it is dropped whole; what was gathered before is kept.
        if (extra.size() + size_t(got) * bytesPerFrame > wholeFileLimit) {
            audioLog("W/AudioCache: %s decodes far past its announced length; the rest is dropped",
                     filePath.c_str());
            break;
        }
        extra.insert(extra.end(), step.data(), step.data() + size_t(got) * bytesPerFrame);
    }
    if (extra.empty()) return true;
    const size_t announcedBytes = size_t(totalFrames) * bytesPerFrame;
    // A failed realloc leaves the old block allocated, so pcmData must keep pointing to it for the
    // destructor to free.
    char* grown = static_cast<char*>(std::realloc(pcmData, announcedBytes + extra.size()));
    if (grown == nullptr) {
        audioLog("E/AudioCache: out of memory for %zu bytes of %s", announcedBytes + extra.size(), filePath.c_str());
        return false;
    }
    pcmData = grown;
    std::memcpy(pcmData + announcedBytes, extra.data(), extra.size());
    const auto extraFrames = uint32_t(extra.size() / bytesPerFrame);
    totalFrames += extraFrames;
    framesRead += extraFrames;
    return true;
}

// Only ever lowers the duration, even with several players calling at once: a failed exchange
// reloads current and the comparison is made again. At 44100 Hz, reports of 88200 and 132300
// frames against 10 s end at 2 s in either order.
void AudioCache::shortenDuration(uint32_t decodedFrames) {
    if (decodedFrames == 0 || sampleRate <= 0) return;
    const float decoded = float(decodedFrames) / float(sampleRate);
    float current = duration.load();
    while (decoded < current && !duration.compare_exchange_weak(current, decoded)) {
    }
}

void AudioCache::invokePlayCallbacks() {
    std::lock_guard<std::mutex> lock(playCallbackMutex);
    for (auto& callback : playCallbacks) callback();
    playCallbacks.clear();
}

void AudioCache::deliverLoadCallbacks() {
    if (*destroyedFlag) return;
    std::shared_ptr<Scheduler> scheduler = engineScheduler();
    if (!scheduler) return;
    DestroyedFlag flag = destroyedFlag;
    // The lambda holds its own copy of the flag, so it can tell that the cache is gone without
    // touching it. The callbacks and the result are taken into locals first, so the loop uses no
    // member even if a callback destroys the cache.
    scheduler->postToEngineThread([this, flag]() {
        if (*flag) return;
        const bool ready = state == READY;
        std::vector<std::function<void(bool)>> callbacks;
        callbacks.swap(loadCallbacks);
        for (auto& callback : callbacks) callback(ready);
    });
}

// The state is read under the mutex that invokePlayCallbacks takes once the state is final, so a
// callback is either queued in time to be run there or called at once. The mutex is held during
// the call: a callback must not add another to the same cache.
void AudioCache::addPlayCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(playCallbackMutex);
    switch (state.load()) {
    case INITIAL:
    case LOADING: playCallbacks.push_back(std::move(callback)); break;
    case READY:
    case FAILED: callback(); break;
    default: audioLog("E/AudioCache (314): Invalid state: %d", int(state.load()));
    }
}

// Needs no lock because the list is used on the engine thread alone, here and in the posted
// delivery. A callback added between the end of loading and that delivery runs ahead of those
// already queued.
void AudioCache::addLoadCallback(std::function<void(bool)> callback) {
    switch (state.load()) {
    case INITIAL:
    case LOADING: loadCallbacks.push_back(std::move(callback)); break;
    case READY: callback(true); break;
    case FAILED: callback(false); break;
    default: audioLog("E/AudioCache (348): Invalid state: %d", int(state.load()));
    }
}

} // namespace kestrel
