#pragma once
// The process's one espeak-ng synthesizer, shared by the offline text-to-speech
// and the system voice: text in, 16-bit mono PCM out. espeak-ng's library is
// loaded on the first synthesis, not at start-up. It keeps global state, so
// every synthesis runs under one lock of this file's own.
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/speech/EspeakLibrary.h"

namespace kestrel::speech {

struct VoiceSettings {
    std::string voice = "en";  // an espeak-ng voice name, with an optional "+variant"
    int wordsPerMinute = 175;  // 80 .. 450
    int volume = 100;          // 0 .. 200, 100 is normal
    int pitch = 50;            // 0 .. 100
};

struct SpokenAudio {
    std::vector<int16_t> samples;
    int sampleRate = 0;
};

// A synthesizer over the espeak-ng library of the given name, which it loads
// and sets up on its first synthesis. A library that is missing, lacks a
// function or fails to set up leaves the voice unavailable for good. The
// program has one, over espeakLibraryName; espeak-ng's state is per
// process, so a second one over a library already loaded is not for use.
class EspeakVoice {
public:
    explicit EspeakVoice(std::string libraryName) : libraryName(std::move(libraryName)) {}

    // The process's voice, over espeakLibraryName.
    static EspeakVoice& process();

    // Synthesizes the UTF-8 text; false (with a log line) when espeak-ng cannot
    // be set up or refuses the voice or the text. A set cancel flag ends the
    // synthesis early (what was made so far is kept).
    bool synthesize(const VoiceSettings& settings, const std::string& text, SpokenAudio* out,
                    const std::atomic<bool>* cancel = nullptr);

    // Ends espeak-ng's set-up, and with it the thread the library runs; the
    // next synthesis sets it up again.
    void end();

private:
    bool setUpLocked();

    const std::string libraryName;
    EspeakLibrary library;
    int rate = 0;  // 0 until set up, -1 when set-up failed
};

// The process's voice's synthesis (EspeakVoice::synthesize).
bool synthesizeSpeech(const VoiceSettings& settings, const std::string& text, SpokenAudio* out,
                      const std::atomic<bool>* cancel = nullptr);

// Ends the process's voice (EspeakVoice::end) as the application ends.
void endSpeechSynthesis();

// Linear resampling of mono PCM to another rate.
std::vector<int16_t> resampleMono(const std::vector<int16_t>& samples, int fromRate, int toRate);

} // namespace kestrel::speech
