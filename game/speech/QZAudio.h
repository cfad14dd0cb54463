#pragma once
// The speech sound player: plays sound files (the synthesized speech) on the
// engine's shared OpenAL device, each on its own source in a named channel
// group, files them under numeric sound ids, places them in 3D, tells whether
// they still play and stops them. VXAudioEngine is the thin facade through
// which the text-to-speech reaches it. Every operation runs under one lock.
#include <AL/al.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kestrel {

class QZAudio {
public:
    // A named group of channels; its gain multiplies the gain of its sounds.
    struct ChannelGroup {
        std::string name;
        float gain = 1.0f;
    };

    struct SoundEntry {
        ALuint buffer = 0;
        ALuint source = 0;
        std::shared_ptr<ChannelGroup> group;
        std::string type = "music";
    };

    // The player, created (with the shared OpenAL device) on first use.
    static QZAudio* getInstance();
    // The program's shut-down: the player's sounds stop and it lets the shared
    // output go; later plays play nothing. Nothing when there is no player.
    static void letDeviceGo();

    virtual ~QZAudio();

    // The new sound id, or 0 when the file cannot be played (nothing filed and
    // no id used up). An empty group name selects the master group; any other
    // name makes a new group of that name, which replaces an earlier one in the
    // group table.
    int32_t playMusic(const std::string& path, const std::string& groupName, bool loop);
    bool isPlaying(int32_t soundId);
    void stop(int32_t soundId);
    void setSoundPosition(int32_t soundId, float x, float y, float z);
    // Retires finished sounds; true when the device is there.
    virtual bool update();

    // For tests: the group table and the number of sounds filed.
    std::shared_ptr<ChannelGroup> findGroup(const std::string& name);
    size_t soundCount();
    bool soundPosition(int32_t soundId, float* x, float* y, float* z);

protected:
    QZAudio();

private:
    bool updateLocked();
    void releaseEntry(SoundEntry& entry);

    std::mutex mutex;
    bool deviceHeld = false;
    std::map<int32_t, std::shared_ptr<SoundEntry>> sounds;
    std::map<std::string, std::shared_ptr<ChannelGroup>> groups;
    std::shared_ptr<ChannelGroup> masterGroup;
    int32_t nextId = 1;
};

class VXAudioEngine {
public:
    // The facade, created on first use; the player itself is made by its first call.
    static VXAudioEngine* getInstance();
    // The facade when it exists, else null; its operations do nothing until then.
    static VXAudioEngine* existingInstance();
    virtual ~VXAudioEngine() = default;

    static int32_t playMusic(const std::string& path, const std::string& groupName, bool loop);
    static bool isPlaying(int32_t soundId);
    static void stop(int32_t soundId);
    // A coordinate of -10000 means "not given" and becomes 0.
    static void setSoundPosition(int32_t soundId, float x, float y, float z);
};

} // namespace kestrel
