/*
 * Opens espeak-ng at run time and fills a table of its functions, all or none. The functions are
 * resolved into a local table that reaches the caller only when complete, so a failure leaves the
 * caller's table cleared.
 */
#include "game/speech/EspeakLibrary.h"

#include <dlfcn.h>

#include "core/Log.h"

namespace kestrel::speech {
namespace {

template <typename Function>
bool resolve(void* handle, const char* symbol, const std::string& library, Function* out) {
    *out = reinterpret_cast<Function>(dlsym(handle, symbol));
    if (*out == nullptr) writeLog("[speech] %s has no function %s", library.c_str(), symbol);
    return *out != nullptr;
}

} // namespace

bool loadEspeakLibrary(const std::string& name, EspeakLibrary* out) {
    *out = EspeakLibrary();
    // RTLD_NOW makes an unresolved function in the library fail here instead of at its first call.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        writeLog("[speech] %s could not be loaded: %s", name.c_str(), reason ? reason : "unknown error");
        return false;
    }
    EspeakLibrary library;
    // The chain stops at the first missing function, so only that name is logged.
    const bool complete = resolve(handle, "espeak_Initialize", name, &library.initialize) &&
                          resolve(handle, "espeak_SetSynthCallback", name, &library.setSynthCallback) &&
                          resolve(handle, "espeak_SetVoiceByName", name, &library.setVoiceByName) &&
                          resolve(handle, "espeak_SetParameter", name, &library.setParameter) &&
                          resolve(handle, "espeak_Synth", name, &library.synth) &&
                          resolve(handle, "espeak_Synchronize", name, &library.synchronize) &&
                          resolve(handle, "espeak_Terminate", name, &library.terminate);
    if (!complete) {
        dlclose(handle);
        return false;
    }
    *out = library;
    // The handle is dropped without dlclose, since the pointers in the table need the library
    // mapped.
    return true;
}

} // namespace kestrel::speech
