// WAV bytes through the speech player's wave reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/speech/SpeechSoundFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kestrel::speech::SoundFileData sound;
    kestrel::speech::parseWave(std::string(reinterpret_cast<const char*>(data), size), &sound);
    return 0;
}
