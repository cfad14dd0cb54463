#pragma once
// Encodes 16-bit PCM into an Ogg Vorbis file held in memory: the format in
// which recorded voice messages are stored, uploaded and played.
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::voice {

// Interleaved samples of `channels` channels at `sampleRate`; variable bit
// rate at the given quality (-0.1 to 1.0). Empty when the encoder refuses the
// format.
std::string encodeOggVorbis(const std::vector<int16_t>& samples, int channels, int sampleRate, float quality = 0.4f);

} // namespace kestrel::voice
