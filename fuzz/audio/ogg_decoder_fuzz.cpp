// Ogg Vorbis bytes through the engine's Ogg decoder.
#include "DecoderFuzz.h"
#include "audio/AudioDecoderOgg.h"
#include "audio/AudioLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kestrel::setAudioLogSink([](std::string_view) {});
    kestrel::AudioDecoderOgg decoder;
    kestrel::fuzz::decodeInput(decoder, data, size);
    return 0;
}
