#pragma once
// The system's speaking voice, in the shape the game expects of it: one voice
// object that speaks a text asynchronously (cutting off what it was saying),
// stops, tells whether it is speaking, and takes a rate (-10..10) and a volume
// (0..100). It synthesizes with espeak-ng on a thread of its own and plays on
// the engine's shared OpenAL device.
#include <AL/al.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include "core/Thread.h"

namespace kestrel::speech {

class SystemVoice {
public:
    // False when the output device cannot be opened; no voice is made then.
    static SystemVoice* create();
    ~SystemVoice();
    SystemVoice(const SystemVoice&) = delete;
    SystemVoice& operator=(const SystemVoice&) = delete;

    // Purges what is being said; an empty text only purges.
    void speak(const std::string& text);
    bool isSpeaking() const;
    void setRate(int32_t rate);
    void setVolume(uint16_t volume);
    int32_t getRate() const { return rate; }
    uint16_t getVolume() const { return volume; }

private:
    SystemVoice() = default;
    void run();
    void stopSourceLocked();

    mutable std::mutex mutex;
    std::condition_variable wake;
    kestrel::Thread thread;
    std::string pending;
    bool havePending = false;
    bool working = false;  // the thread is synthesizing a text it took
    bool stopping = false;
    std::atomic<bool> cancel{false};
    std::atomic<bool> synthesizing{false};
    ALuint source = 0;
    ALuint buffer = 0;
    std::atomic<int32_t> rate{0};
    std::atomic<uint16_t> volume{100};
};

} // namespace kestrel::speech
