#pragma once
// Reads a sound file of the speech player into 16-bit PCM: RIFF/WAVE files
// (PCM, 8 or 16 bits, mono or stereo) with every chunk bounds-checked, and
// Ogg Vorbis or MP3 files through the engine's decoders.
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::speech {

struct SoundFileData {
    std::vector<int16_t> samples;  // interleaved
    int channels = 0;
    int sampleRate = 0;
};

// False, with a log line naming the file, when it cannot be read or is not a
// sound this player can play.
bool readSpeechSoundFile(const std::string& path, SoundFileData* out);
bool parseWave(const std::string& bytes, SoundFileData* out);

} // namespace kestrel::speech
