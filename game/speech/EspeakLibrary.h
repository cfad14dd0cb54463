#pragma once
// espeak-ng's library, opened by name when a voice is first needed rather than
// linked into the program: it brings some twenty libraries of its own (sound
// servers, codecs, crypto) that a game without speech never uses. Only the
// handful of functions the voice calls are resolved.
#include <espeak-ng/speak_lib.h>

#include <string>

namespace kestrel::speech {

// The name the program loads espeak-ng by (its Debian runtime package's soname).
inline constexpr const char* espeakLibraryName = "libespeak-ng.so.1";

struct EspeakLibrary {
    decltype(&espeak_Initialize) initialize = nullptr;
    decltype(&espeak_SetSynthCallback) setSynthCallback = nullptr;
    decltype(&espeak_SetVoiceByName) setVoiceByName = nullptr;
    decltype(&espeak_SetParameter) setParameter = nullptr;
    decltype(&espeak_Synth) synth = nullptr;
    decltype(&espeak_Synchronize) synchronize = nullptr;
    decltype(&espeak_Terminate) terminate = nullptr;
};

// Opens the named library and resolves every function above. False, with a
// log line naming what was missing, when the library cannot be opened or lacks
// one of them; `out` is then left empty. A library that opened stays loaded for
// the rest of the process.
bool loadEspeakLibrary(const std::string& name, EspeakLibrary* out);

} // namespace kestrel::speech
