#pragma once
// Offline text-to-speech: the offline speech service renders a text into
// "./msc/tts_sample.wav" and the speech player plays it in the group "tts".
// "SpeakStart" hands the text to the one speech worker and returns at once;
// "speak" works on the calling thread. Scripts poll the speaking flag and the
// sound id; nothing calls back.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace kestrel {

struct SpeechServiceSettings {
    // The speech service's application id (8 lowercase hexadecimal
    // characters); a setting of the game, never logged.
    std::string applicationId = "00000000";
    // The one output file, rewritten by every synthesis.
    std::string outputPath = "./msc/tts_sample.wav";
    // Requests waiting for the worker beyond this are refused.
    size_t maxQueuedRequests = 8;
};

class VXSpeecher {
public:
    static VXSpeecher* getInstance();
    // Deletes the singleton; a request the worker is running keeps it alive
    // until that request is done.
    static void destroy();
    // Ends the speech worker: requests still waiting are dropped and the one
    // being spoken is finished first. The next request starts it again.
    static void endWorker();

    static SpeechServiceSettings& settings();

    VXSpeecher();

    // The first argument is the text; the others are accepted and ignored.
    int32_t SpeakStart(const std::string& text, bool flag = false, int32_t a = 0, int32_t b = 0, int32_t c = 0);
    int32_t speak(const std::string& text, bool flag = false, int32_t a = 0, int32_t b = 0, int32_t c = 0);
    void stop(int32_t soundId);
    bool isSpeaking(int32_t soundId);
    bool getPlaying() const;
    int32_t getId() const;
    void setPosition(int32_t soundId, float x, float y, float z);

    void setSpeecher(int32_t value) { speecher = value; }
    int32_t getSpeecher() const { return speecher; }
    void setVolume(int32_t value) { volume = value; }
    int32_t getVolume() const { return volume; }
    void setPitch(int32_t value) { pitch = value; }
    int32_t getPitch() const { return pitch; }
    void setSpeed(int32_t value) { speed = value; }
    int32_t getSpeed() const { return speed; }

    // The session parameter text for this object's voice, volume, pitch and speed.
    std::string sessionParameters() const;

    // The synthesis into a WAV file; 0, or the error code of the failing step
    // (-1 for bad arguments or a file that cannot be written).
    static int synthesizeToFile(const std::string& text, const std::string& path, const std::string& parameters);

private:
    std::atomic<int32_t> speecher{1};
    std::atomic<int32_t> volume{50};
    std::atomic<int32_t> pitch{50};
    std::atomic<int32_t> speed{70};
};

} // namespace kestrel
