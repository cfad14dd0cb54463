#pragma once
// The game's layer over its event-based sound engine: one process-wide object
// that starts the engine in a fixed order, owns the file access through which
// the engine reads banks and packages, and turns the game's calls into engine
// calls on 32-bit game-object ids. Events posted with a callback report their
// markers and their end as texts for the script object "CCToJsUtils", through
// a sink that posts them to the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kestrel {

namespace gameaudio {
class GameAudioFileLocator;
}

// What a posted event's notifications carry back: the event name and the
// caller's own number.
struct WwiseEventCookie {
    std::string eventName;
    int32_t value = 0;
};

class VXWwiseEngine {
public:
    // Where notifications go: object name, function name, one text argument.
    // By default the dispatcher that posts them to the script on the main thread.
    using ScriptHandlerSink =
        std::function<void(const std::string& object, const std::string& function, const std::string& argument)>;
    static void setScriptHandlerSink(ScriptHandlerSink sink);

    static VXWwiseEngine* getInstance();
    static void destroy();
    static uint32_t getGameObjectId();

    VXWwiseEngine();
    ~VXWwiseEngine();
    VXWwiseEngine(const VXWwiseEngine&) = delete;
    VXWwiseEngine& operator=(const VXWwiseEngine&) = delete;

    // Starts the engine; false when a step fails, with everything the earlier
    // steps started undone.
    bool init(const std::string& basePath);
    void uninit();
    void addBasePath(const std::string& path);
    // Adds the folder and reports the result (1 when it exists).
    int32_t SetBasePath(const std::string& path);
    void SetCurrentLanguage(const std::string& language);
    int32_t loadBank(const std::string& bankName);
    void unloadBank(const std::string& bankName);
    uint32_t loadFilePackage(const std::string& packageName);
    void unloadFilePackage(uint32_t packageId);
    void unloadFilePackageAll();
    int32_t GetIDFromString(const std::string& name);
    void registerGameObject(uint32_t id, const std::string& name);
    void unregisterGameObject(uint32_t id);
    void UnregisterAllGameObj();
    void setDefaultListener(int32_t id);
    void setGameObjectPosition(uint32_t id, float x, float y, float z);
    void setListenerPosition(float x, float y, float z, float fx, float fy, float fz, float tx, float ty, float tz);
    void setIDListenerPosition(float x, float y, float z, uint32_t id, float a, float b, float c, float d, float e,
                               float f);
    int32_t postEvent(const std::string& eventName, uint32_t gameObject);
    int32_t postEventFun(const std::string& eventName, uint32_t gameObject, uint32_t value);
    void stopEvent(uint32_t playingId, uint32_t fadeMs);
    void stopGameObjectAll(uint32_t gameObject);
    int32_t ExecuteActionOnEvent(const std::string& eventName, uint32_t actionType, uint32_t gameObject,
                                 uint32_t transitionMs, uint32_t curve);
    int32_t wwisePostTrigger(const std::string& trigger, uint32_t gameObject);
    int32_t setState(const std::string& group, const std::string& state);
    int32_t setSwitch(const std::string& group, const std::string& value, uint32_t gameObject);
    // The engine's own result.
    int32_t SetRTPCValue(const std::string& name, uint32_t value, uint32_t gameObject);
    void SetGameObjectOutputBusVolume(uint32_t emitter, uint32_t listener, float volume);
    void setGameObjectVolume(uint32_t emitter, uint32_t listener, uint32_t percent);
    void SetObjectObstructionAndOcclusion(uint32_t emitter, uint32_t listener, float obstruction, float occlusion);
    int32_t getSourcePosition(int32_t playingId);
    void pauseAll();
    void resumeAll();
    void update();

    gameaudio::GameAudioFileLocator& files() { return *fileLocator; }

private:
    std::unique_ptr<gameaudio::GameAudioFileLocator> fileLocator;
};

} // namespace kestrel
