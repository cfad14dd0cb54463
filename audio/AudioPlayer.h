#pragma once
// One playing instance of a sound on one OpenAL source. A short sound plays the
// cache's single buffer; a long one plays three queued 0.1 s stream buffers
// that the player's own refill thread keeps decoding, and restarts when the
// source ran dry before the end.
#include <AL/al.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/Thread.h"

namespace kestrel {

class AudioCache;

class AudioPlayer {
public:
    using FinishCallback = std::function<void(int32_t audioId, const std::string& filePath)>;

    AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;
    ~AudioPlayer();

    void setCache(AudioCache* audioCache) { cache = audioCache; }
    AudioCache* getCache() const { return cache; }
    void setSource(ALuint alSource) { source = alSource; }
    ALuint getSource() const { return source; }
    void setVolume(float gain) { volume = gain; }
    float getVolume() const { return volume; }
    void setLoopFlag(bool value) { loop = value; }

    // Starts playback once the cache has loaded; false when it cannot, and the
    // player is then marked for removal.
    bool play2d();
    // Stops playback for good and marks the player for removal; idempotent.
    void destroy();

    // alSourcePause and alSourcePlay on the source, ordered against the
    // refill thread's turns.
    void pause();
    void resume();

    bool setTime(float seconds);
    float getTime() const { return currentTime; }
    bool setLoop(bool value);

    bool isStreaming() const { return streamingSource; }
    // A streaming player whose refill thread runs has not played its file to
    // the end: its source may stop for want of sound, and the thread starts
    // it again.
    bool isRefilling() const { return streamingSource && !isRotateThreadExited; }
    bool isReady() const { return ready; }
    bool isRemovedByEngine() const { return removeByEngine; }
    void markForRemoval() { removeByEngine = true; }
    uint32_t getId() const { return id; }

    void setFinishCallback(FinishCallback callback) { finishCallback = std::move(callback); }
    bool hasFinishCallback() const { return static_cast<bool>(finishCallback); }
    // Hands the callback over, leaving the player without one: the caller runs
    // it once and then lets it go with whatever it captured.
    FinishCallback takeFinishCallback() { return std::move(finishCallback); }

private:
    bool fail();
    void rotateBufferThread(uint32_t startFrame);

    AudioCache* cache = nullptr;
    // Set on the engine thread, read by play2d on a worker.
    std::atomic<float> volume{1.0f};
    std::atomic<bool> loop{false};
    FinishCallback finishCallback;
    std::atomic<bool> destroyed{false};
    std::atomic<bool> removeByEngine{false};
    std::atomic<bool> ready{false};
    ALuint source = 0;
    std::atomic<float> currentTime{0.0f};
    std::atomic<bool> streamingSource{false};
    ALuint bufferIds[3] = {};
    Thread rotateBufferThreadHandle;
    std::condition_variable sleepCondition;
    std::mutex sleepMutex;
    bool paused = false;  // guarded by sleepMutex
    std::atomic<bool> timeDirty{false};
    std::atomic<bool> isRotateThreadExited{false};
    std::mutex play2dMutex;
    uint32_t id;
};

} // namespace kestrel
