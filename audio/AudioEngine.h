#pragma once
// The engine's audio front end: static operations through which scripts play,
// pause, resume, stop and query sounds. It keeps the books about live audio
// instances, applies the engine-wide instance limit and the profile rules,
// starts the OpenAL back end lazily and owns the four decoding workers.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/AudioProfile.h"
#include "core/Thread.h"

namespace kestrel {

class AudioEngineImpl;

enum class AudioInstanceState : int { Invalid = -1, Starting = 0, Playing = 1, Paused = 2 };

struct AudioInstanceRecord {
    const std::string* filePath = nullptr;  // the key of the id's entry in the path book
    ProfileUsage* profileUsage = nullptr;
    float volume = 1.0f;
    bool loop = false;
    float duration = -1.0f;
    AudioInstanceState state = AudioInstanceState::Starting;
};

class AudioEngine {
public:
    static constexpr int invalidAudioId = -1;
    static constexpr float timeUnknown = -1.0f;

    using FinishCallback = std::function<void(int, const std::string&)>;
    using LoadCallback = std::function<void(bool)>;

    class AudioEngineThreadPool {
    public:
        explicit AudioEngineThreadPool(int threadCount);
        AudioEngineThreadPool(const AudioEngineThreadPool&) = delete;
        AudioEngineThreadPool& operator=(const AudioEngineThreadPool&) = delete;
        // Waits for the running tasks; the queued ones are destroyed unrun.
        ~AudioEngineThreadPool();
        void enqueue(const std::function<void()>& task);

    private:
        void workerLoop();

        std::vector<Thread> workers;
        std::queue<std::function<void()>> tasks;
        std::mutex queueMutex;
        std::condition_variable queueCondition;
        bool stopping = false;
    };

    AudioEngine() = delete;

    static bool lazyInit();
    static int play2d(const std::string& filePath, bool loop = false, float volume = 1.0f,
                      const AudioProfile* profile = nullptr);
    static void stop(int audioId);
    static void stopAll();
    static void pause(int audioId);
    static void pauseAll();
    static void resume(int audioId);
    static void resumeAll();
    static void setVolume(int audioId, float volume);
    static float getVolume(int audioId);
    static void setLoop(int audioId, bool loop);
    static bool isLoop(int audioId);
    static bool setCurrentTime(int audioId, float seconds);
    static float getCurrentTime(int audioId);
    static float getDuration(int audioId);
    static float getDurationFromFile(const std::string& filePath);
    static int getState(int audioId);
    static void setFinishCallback(int audioId, FinishCallback callback);
    static int getMaxAudioInstance();
    static bool setMaxAudioInstance(int maxInstances);
    static bool isEnabled();
    static void setEnabled(bool enabled);
    static void preload(const std::string& filePath, LoadCallback callback = nullptr);
    static void uncache(const std::string& filePath);
    static void uncacheAll();
    static int getPlayingAudioCount();
    static AudioProfile* getProfile(int audioId);
    static AudioProfile* getProfile(const std::string& profileName);
    static AudioProfile* getDefaultProfile();
    // Stops every sound, joins the workers and deletes the back end. The
    // limits, the profiles and the enabled flag survive; the next operation
    // that needs the back end starts a new one.
    static void end();

    // The application going to the background and coming back: the sounds
    // playing when it left are paused, and exactly those still playing as far
    // as the books know are resumed when it returns.
    static void onAppPause();
    static void onAppResume();

    // Runs the task on an audio worker; dropped unrun when there is no pool.
    static void queueBackgroundTask(const std::function<void()>& task);

    // Used by the back end: retire an instance from the books, read the path
    // it was played with, report that it started.
    static void removeInstance(int audioId);
    static const std::string* instanceFilePath(int audioId);
    static void markPlaying(int audioId);

private:
    static AudioInstanceRecord* findRecord(int audioId);
    static void forgetRecord(int audioId, const AudioInstanceRecord& record);

    static AudioEngineImpl* backEnd;
    static AudioEngineThreadPool* workerPool;
    static ProfileUsage* defaultProfileUsage;
    static std::unordered_map<std::string, ProfileUsage> profileUsages;
    static std::unordered_map<std::string, std::list<int>> pathInstances;
    static std::unordered_map<int, AudioInstanceRecord> instanceRecords;
    static std::vector<int> backgroundPausedIds;
    static uint32_t maxInstances;
    static bool enabled;
};

} // namespace kestrel
