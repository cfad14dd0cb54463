#include "audio/AudioPlayer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "audio/AudioCache.h"
#include "audio/AudioDecoder.h"
#include "audio/AudioLog.h"
#include "core/Thread.h"

namespace kestrel {
namespace {

std::atomic<uint32_t> nextPlayerId{1};

void sleepFiveMilliseconds() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

} // namespace

AudioPlayer::AudioPlayer() : id(nextPlayerId++) {}

AudioPlayer::~AudioPlayer() {
    destroy();
    if (streamingSource) alDeleteBuffers(3, bufferIds);
}

bool AudioPlayer::fail() {
    removeByEngine = true;
    return false;
}

bool AudioPlayer::play2d() {
    std::lock_guard<std::mutex> playLock(play2dMutex);
    if (cache == nullptr || cache->getState() != AudioCache::READY) {
        audioLog("E/AudioPlayer (156): alBuffer isn't ready for play!");
        return fail();
    }
    alGetError();
    alSourcei(source, AL_BUFFER, 0);
    alSourcef(source, AL_PITCH, 1.0f);
    alSourcef(source, AL_GAIN, volume);
    alSourcei(source, AL_LOOPING, AL_FALSE);
    if (cache->getStreamBufferFrames() == 0) {
        if (loop) alSourcei(source, AL_LOOPING, AL_TRUE);
    } else {
        alGenBuffers(3, bufferIds);
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR) {
            audioLog("E/AudioPlayer (187): %s:alGenBuffers error code:%x", "kestrel::AudioPlayer::play2d",
                     unsigned(error));
            return fail();
        }
        for (int i = 0; i < 3; ++i) {
            alBufferData(bufferIds[i], cache->getFormat(), cache->getStreamBuffer(i), cache->getStreamBufferSize(i),
                         cache->getSampleRate());
        }
        streamingSource = true;
    }
    {
        std::unique_lock<std::mutex> sleepLock(sleepMutex);
        if (destroyed) return fail();
        if (streamingSource) {
            alSourceQueueBuffers(source, 3, bufferIds);
            const uint32_t startFrame = cache->getStreamBufferFrames() * 3;
            rotateBufferThreadHandle = Thread(ThreadRole::audioRefill, [this, startFrame] { rotateBufferThread(startFrame); });
        } else {
            alSourcei(source, AL_BUFFER, ALint(cache->getBufferId()));
        }
        alSourcePlay(source);
    }
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        audioLog("E/AudioPlayer (216): %s:alSourcePlay error code:%x", "kestrel::AudioPlayer::play2d", unsigned(error));
        return fail();
    }
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) {
        audioLog("E/AudioPlayer (224): state isn't playing, %d, %s, cache id=%u, player id=%u", state,
                 cache->getFilePath().c_str(), cache->getId(), id);
        return fail();
    }
    ready = true;
    return true;
}

void AudioPlayer::rotateBufferThread(uint32_t startFrame) {
    AudioDecoder* decoder = createDecoder(cache->getFilePath());
    if (decoder != nullptr) decoder->stopWhen(&destroyed);
    if (decoder != nullptr && decoder->openFile(cache->getFilePath())) {
        const uint32_t framesPerRefill = cache->getStreamBufferFrames();
        const uint32_t frameSize = decoder->frameSize();
        std::vector<char> scratch(size_t(framesPerRefill) * frameSize, 0);
        if (startFrame != 0) decoder->seek(startFrame);
        // The frame the decoder is at, counted from what it gave.
        uint32_t decodedFrame = startFrame;
        bool reachedEnd = false;
        // Buffers queued after the source had stopped: it has not played them,
        // though a stopped source counts every queued buffer as processed.
        ALint unplayed = 0;
        // A turn of refilling holds the sleep lock, which pause and resume take
        // too: this thread never starts a source that the engine has paused.
        std::unique_lock<std::mutex> sleepLock(sleepMutex);
        while (!destroyed) {
            ALint sourceState = 0;
            alGetSourcei(source, AL_SOURCE_STATE, &sourceState);
            // Before the end of the file, a stopped source is one that ran dry
            // (this thread got no time while the output played all it had): it
            // is refilled and started again, so that a stall makes a gap, not an end.
            const bool ranDry = sourceState == AL_STOPPED && !paused;
            if (sourceState == AL_PLAYING || ranDry) {
                // The buffers it is done with, at the head of its queue.
                ALint done = 0;
                if (ranDry) {
                    alGetSourcei(source, AL_BUFFERS_QUEUED, &done);
                    done -= unplayed;
                } else {
                    alGetSourcei(source, AL_BUFFERS_PROCESSED, &done);
                }
                ALuint spare[3] = {};
                done = std::max<ALint>(0, std::min<ALint>(done, 3));
                if (done > 0) alSourceUnqueueBuffers(source, done, spare);
                for (ALint i = 0; i < done && !reachedEnd; ++i) {
                    if (timeDirty) {
                        timeDirty = false;
                        decodedFrame = uint32_t(currentTime * float(decoder->sampleRate()));
                        decoder->seek(decodedFrame);
                    } else {
                        float time = currentTime + AudioCache::queueBufferTime;
                        if (time > cache->getDuration()) time = loop ? 0.0f : cache->getDuration();
                        currentTime = time;
                    }
                    uint32_t got = decoder->readFramesPadded(framesPerRefill, scratch.data());
                    if (got == 0) {
                        // A damaged file ends before the length it announced:
                        // from now on its duration is what it played.
                        cache->shortenDuration(decodedFrame);
                        if (!loop) {
                            reachedEnd = true;
                            break;
                        }
                        // A file that cannot go back to its start ends here, looping or not.
                        got = decoder->seek(0) ? decoder->readFramesPadded(framesPerRefill, scratch.data()) : 0;
                        decodedFrame = 0;
                        if (got == 0) {
                            reachedEnd = true;
                            break;
                        }
                    }
                    decodedFrame += got;
                    alBufferData(spare[i], cache->getFormat(), scratch.data(), ALsizei(got * frameSize),
                                 ALsizei(decoder->sampleRate()));
                    alSourceQueueBuffers(source, 1, &spare[i]);
                    // Asked after the queueing: a source that stops between a
                    // look at its state and the queueing would otherwise count
                    // the new buffer as played, and the next turn would drop it.
                    ALint stateNow = 0;
                    alGetSourcei(source, AL_SOURCE_STATE, &stateNow);
                    if (stateNow == AL_STOPPED) ++unplayed;
                }
                if (ranDry) {
                    // Only what it has not played is queued now.
                    if (unplayed > 0) alSourcePlay(source);
                    unplayed = 0;
                } else if (unplayed > 0) {
                    // It stopped during this turn, with played buffers still
                    // ahead of the new ones: at once again, as a source that ran dry.
                    continue;
                }
            }
            if (reachedEnd) break;
            sleepCondition.wait_for(sleepLock, std::chrono::milliseconds(75));
        }
    }
    if (decoder != nullptr) {
        decoder->closeFile();
        destroyDecoder(decoder);
    }
    isRotateThreadExited = true;
}

void AudioPlayer::destroy() {
    if (destroyed.exchange(true)) return;
    // No wait for the cache's loading (the check of a large file takes a
    // tenth of a second, and this runs on the main thread): a play that
    // starts after this finds the player destroyed and fails, and the cache's
    // play callback finds the player by its id, under the back end's player
    // lock, so it never meets a player that was deleted. A play already under
    // way is waited for.
    { std::lock_guard<std::mutex> playLock(play2dMutex); }
    if (streamingSource && rotateBufferThreadHandle.joinable()) {
        while (!isRotateThreadExited) {
            sleepCondition.notify_all();
            sleepFiveMilliseconds();
        }
        rotateBufferThreadHandle.join();
    }
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    removeByEngine = true;
    ready = false;
}

void AudioPlayer::pause() {
    std::lock_guard<std::mutex> sleepLock(sleepMutex);
    paused = true;
    alSourcePause(source);
}

void AudioPlayer::resume() {
    std::lock_guard<std::mutex> sleepLock(sleepMutex);
    paused = false;
    if (isRefilling()) {
        // A source that ran dry before it was paused waits for the refill
        // thread, which starts it with fresh sound: played now, it would
        // repeat what it had played.
        ALint sourceState = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &sourceState);
        if (sourceState == AL_STOPPED) return;
    }
    alSourcePlay(source);
}

bool AudioPlayer::setTime(float seconds) {
    if (destroyed || seconds < 0.0f || cache == nullptr || seconds >= cache->getDuration()) return false;
    currentTime = seconds;
    timeDirty = true;
    return true;
}

bool AudioPlayer::setLoop(bool value) {
    if (destroyed) return false;
    loop = value;
    return true;
}

} // namespace kestrel
