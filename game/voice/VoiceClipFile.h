#pragma once
// The files of the simulated voice-message service: 16-bit PCM WAV, with the
// words heard while recording kept as the file's comment (a LIST/INFO "ICMT"
// chunk), which is what the simulated speech-to-text reads back. Files come
// back from the service, so reading checks every size against the bytes there.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::voice {

struct VoiceClip {
    uint32_t sampleRate = 16000;
    uint16_t channels = 1;
    std::vector<int16_t> samples;  // interleaved when there is more than one channel
    std::string transcript;        // empty: no comment chunk
};

// The whole file.
std::string encodeVoiceClip(const VoiceClip& clip);

// `seconds` of a soft tone, as a microphone that hears `transcript` would give.
VoiceClip synthesizeVoiceClip(double seconds, uint32_t sampleRate, const std::string& transcript);

enum class VoiceClipStatus { Valid, NotWave, MissingFormat, UnsupportedFormat, MissingData, Malformed };

struct VoiceClipInfo {
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;
    uint32_t frameCount = 0;
    std::string transcript;
    double durationSeconds() const { return sampleRate != 0 ? double(frameCount) / sampleRate : 0.0; }
};

// Reads the header, format and comment of a WAV file held in memory. Only
// PCM with 8 or 16 bits, 1 or 2 channels and 8 to 48 kHz is accepted; a
// comment longer than maxTranscriptBytes makes the file Malformed.
constexpr size_t maxTranscriptBytes = 4096;
VoiceClipStatus readVoiceClipInfo(const uint8_t* bytes, size_t size, VoiceClipInfo& info);

const char* voiceClipStatusText(VoiceClipStatus status);

} // namespace kestrel::voice
