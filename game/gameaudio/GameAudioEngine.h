#pragma once
// The game's event-based sound engine: loads JSON sound banks, keeps game
// objects with positions, listeners, states, switches and game parameters, and
// plays the events that the game posts on OpenAL sources of the engine's
// shared device. Its own thread starts delayed sounds, fades, retires finished
// ones and reports markers and the end of each event to the poster's callback.
// One process-wide engine; every call is safe from any thread.
#include <AL/al.h>

#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "game/gameaudio/GameAudioBank.h"
#include "game/gameaudio/GameAudioTypes.h"
#include "core/Thread.h"

namespace kestrel::gameaudio {

class GameAudioFileLocator;

class GameAudioEngine {
public:
    static GameAudioEngine& get();

    // Opens the output and starts the engine's thread; files are found through
    // the locator, which must outlive the engine's run.
    int32_t init(GameAudioFileLocator* locator);
    void term();
    // Ends the engine when it reads its files through this locator (the
    // locator's owner is going away).
    void termIfUsing(const GameAudioFileLocator* locator);
    bool isInitialised() const;

    int32_t loadBank(const std::string& name, uint32_t* bankId);
    int32_t unloadBank(const std::string& name);
    static uint32_t idFromString(const std::string& name);

    int32_t registerGameObject(GameObjectId id, const std::string& name);
    int32_t unregisterGameObject(GameObjectId id);
    int32_t unregisterAllGameObjects();
    int32_t setDefaultListeners(const std::vector<GameObjectId>& listeners);
    int32_t setPosition(GameObjectId id, const Transform& transform);

    // The playing id, or 0 when nothing was posted.
    PlayingId postEvent(const std::string& eventName, GameObjectId gameObject, uint32_t flags,
                        EventCallback callback, std::shared_ptr<void> cookie);
    int32_t stopPlayingId(PlayingId playingId, uint32_t fadeMs);
    int32_t stopAll(GameObjectId gameObject);
    int32_t executeActionOnEvent(const std::string& eventName, EventAction action, GameObjectId gameObject,
                                 uint32_t transitionMs);
    int32_t postTrigger(const std::string& trigger, GameObjectId gameObject);
    int32_t setState(const std::string& group, const std::string& state);
    int32_t setSwitch(const std::string& group, const std::string& value, GameObjectId gameObject);
    int32_t setRtpcValue(const std::string& name, float value, GameObjectId gameObject);
    int32_t setOutputBusVolume(GameObjectId emitter, GameObjectId listener, float volume);
    int32_t setObstructionOcclusion(GameObjectId emitter, GameObjectId listener, float obstruction, float occlusion);
    int32_t getSourcePlayPosition(PlayingId playingId, int32_t* positionMs);
    void suspend();
    void wakeUp();
    // Applies what was asked since the last call at once instead of at the
    // thread's next pass.
    void renderAudio();

    // Observations for tests and diagnostics.
    size_t playingInstanceCount() const;
    size_t voiceCount() const;
    uint64_t renderCount() const;
    float voiceGain(PlayingId playingId) const;  // the first voice's gain, -1 without one

private:
    using Clock = std::chrono::steady_clock;
    struct Voice;
    struct Instance;
    struct GameObject;
    struct LoadedBank;
    struct Notification {
        EventCallback callback;
        CallbackFlags type;
        CallbackInfo info;
    };

    GameAudioEngine() = default;
    // At process exit a running engine's thread is ended, never left joinable.
    ~GameAudioEngine();
    void run();
    void tickLocked(std::vector<Notification>* notifications);
    bool startVoiceLocked(Instance& instance, Voice& voice);
    void stopVoiceLocked(Voice& voice);
    float gainLocked(const Voice& voice, const Instance& instance) const;
    void updateListenerLocked();
    const BankEvent* findEventLocked(const std::string& name) const;
    const BankSound* chooseSoundLocked(const BankAction& action, GameObjectId gameObject) const;
    const BankParameter* findParameterLocked(const std::string& name) const;
    bool hasGroupLocked(bool states, const std::string& group, const std::string& value) const;
    void applyActionLocked(const BankEvent& event, GameObjectId gameObject, EventAction action);
    void finishInstanceLocked(Instance& instance, std::vector<Notification>* notifications);
    void deliver(std::vector<Notification>& notifications);

    mutable std::mutex mutex;
    std::condition_variable wake;
    kestrel::Thread thread;
    bool running = false;
    bool stopping = false;
    bool suspended = false;
    bool renderRequested = false;
    GameAudioFileLocator* files = nullptr;
    std::map<std::string, std::unique_ptr<LoadedBank>> banks;
    std::map<std::string, ALuint> buffers;  // decoded sound file -> OpenAL buffer
    std::map<GameObjectId, GameObject> gameObjects;
    std::vector<GameObjectId> defaultListeners;
    std::map<std::string, std::string> states;
    std::map<std::pair<GameObjectId, GameObjectId>, float> busVolumes;
    std::list<Instance> instances;
    PlayingId nextPlayingId = 1;
    uint64_t renders = 0;
};

} // namespace kestrel::gameaudio
