// Sound-bank text through the bank parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/gameaudio/GameAudioBank.h"

// The text is built with its length, so zero bytes inside the input reach the parser instead of
// ending it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kestrel::gameaudio::SoundBank bank;
    std::string error;
    kestrel::gameaudio::parseSoundBank(std::string(reinterpret_cast<const char*>(data), size), "/banks/", &bank, &error);
    return 0;
}
