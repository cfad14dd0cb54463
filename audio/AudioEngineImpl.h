#pragma once
// The OpenAL back end behind the audio front end: 32 sources on the shared
// OpenAL device, one sound cache per file path, one player per audio id, and a
// 0.05 s scheduler timer that retires finished and stopped players and runs
// their finish callbacks on the main thread.
#include <AL/al.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "audio/AudioCache.h"
#include "audio/AudioPlayer.h"
#include "core/Ref.h"

namespace kestrel {

class Scheduler;

class AudioEngineImpl : public Ref {
public:
    static constexpr int maxSources = 32;
    static constexpr float updateInterval = 0.05f;

    // Held by the front end; AudioEngine::end gives its reference up.
    AudioEngineImpl() = default;
    ~AudioEngineImpl() override;

    bool init();
    int play2d(const std::string& filePath, bool loop, float volume);
    void setVolume(int audioId, float volume);
    void setLoop(int audioId, bool loop);
    bool pause(int audioId);
    bool resume(int audioId);
    void stop(int audioId);
    void stopAll();
    float getDuration(int audioId);
    float getDurationFromFile(const std::string& filePath);
    float getCurrentTime(int audioId);
    bool setCurrentTime(int audioId, float seconds);
    void setFinishCallback(int audioId, AudioPlayer::FinishCallback callback);
    void uncache(const std::string& filePath);
    void uncacheAll();
    AudioCache* preload(const std::string& filePath, std::function<void(bool)> callback);
    void update(float seconds);

    // For tests and diagnostics: players alive, and whether the timer runs.
    size_t playerCount() const { return players.size(); }
    bool isTimerScheduled() const { return !timerIdle; }

private:
    void play2dWhenLoaded(AudioCache* cache, int audioId);
    AudioPlayer* findPlayer(int audioId) const;
    // Pauses or resumes the id's player; the error line is logged with the
    // operation's name when OpenAL reports one.
    bool changeSourceState(int audioId, void (AudioPlayer::*change)(), const char* errorFormat, const char* operation);
    void retire(int audioId, AudioPlayer* player, bool withCallback);
    // Retires the players the engine stopped and, when `finishedToo`, those
    // that played to their end, with their finish callbacks. A stop retires
    // only its own: it runs no script in the middle of the caller's work.
    void retirePlayers(bool finishedToo);

    ALuint sources[maxSources] = {};
    std::unordered_map<ALuint, bool> sourceInUse;
    std::unordered_map<std::string, AudioCache> caches;
    std::unordered_map<int, AudioPlayer*> players;
    std::mutex playerMutex;
    bool timerIdle = true;
    bool deviceHeld = false;
    int nextAudioId = 0;
    std::weak_ptr<Scheduler> scheduler;
};

} // namespace kestrel
