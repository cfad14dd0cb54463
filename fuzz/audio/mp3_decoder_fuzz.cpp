// MP3 bytes through the engine's MP3 decoder.
#include "DecoderFuzz.h"
#include "audio/AudioDecoderMp3.h"
#include "audio/AudioLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kestrel::setAudioLogSink([](std::string_view) {});
    kestrel::AudioDecoderMp3 decoder;
    kestrel::fuzz::decodeInput(decoder, data, size);
    return 0;
}
