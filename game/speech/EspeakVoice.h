#pragma once
// The process's one espeak-ng synthesizer, shared by the offline text-to-speech
// and the system voice: text in, 16-bit mono PCM out. espeak-ng keeps global
// state, so every synthesis runs under one lock of this file's own.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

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

// Synthesizes the UTF-8 text; false (with a log line) when espeak-ng cannot be
// set up or refuses the voice. A set cancel flag ends the synthesis early
// (what was made so far is kept).
bool synthesizeSpeech(const VoiceSettings& settings, const std::string& text, SpokenAudio* out,
                      const std::atomic<bool>* cancel = nullptr);

// Linear resampling of mono PCM to another rate.
std::vector<int16_t> resampleMono(const std::vector<int16_t>& samples, int fromRate, int toRate);

} // namespace kestrel::speech
