// Reads arbitrary bytes as a voice-message file; what it reports must fit in
// the bytes it was given.
#include <cstdint>
#include <cstdlib>

#include "game/voice/VoiceClipFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kestrel::voice::VoiceClipInfo info;
    if (kestrel::voice::readVoiceClipInfo(data, size, info) != kestrel::voice::VoiceClipStatus::Valid) return 0;
    const size_t frameBytes = size_t(info.channels) * (info.bitsPerSample / 8);
    if (frameBytes == 0 || size_t(info.frameCount) * frameBytes > size) std::abort();
    if (info.transcript.size() > kestrel::voice::maxTranscriptBytes) std::abort();
    return 0;
}
