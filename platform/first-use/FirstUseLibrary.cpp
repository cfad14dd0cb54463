#include "platform/first-use/FirstUseLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kestrel {
namespace platform {
namespace {

// One lock for every library: each is opened once, and only its first calls
// come here.
std::mutex& openingLock() {
    static std::mutex lock;
    return lock;
}

[[noreturn]] void endProgram(const char* what, const char* soname, const char* detail) {
    std::fprintf(stderr, "Kestrel: %s %s: %s\n", soname, what, detail);
    std::fflush(stderr);
    std::abort();
}

// The names lie one after another, each ending in a NUL.
const char* nextName(const char* name) { return name + std::strlen(name) + 1; }

const char* nameAt(const FirstUseLibrary& library, uint32_t index) {
    const char* name = library.names;
    for (uint32_t each = 0; each < index; ++each) name = nextName(name);
    return name;
}

void open(FirstUseLibrary& library) {
    void* handle = dlopen(library.soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) endProgram("could not be opened", library.soname, dlerror());
    // A function the library no longer has keeps its first-call slot, so
    // only a call of that one function ends the program.
    const char* name = library.names;
    for (uint64_t index = 0; index < library.count; ++index, name = nextName(name)) {
        if (void* function = dlsym(handle, name)) __atomic_store_n(&library.table[index], function, __ATOMIC_RELEASE);
    }
    __atomic_store_n(&library.handle, handle, __ATOMIC_RELEASE);
}

} // namespace

bool isLibraryLoaded(const char* soname) {
    void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

} // namespace platform
} // namespace kestrel

extern "C" void* kestrelResolveFirstUse(kestrel::platform::FirstUseLibrary* library, uint32_t index) {
    using namespace kestrel::platform;
    if (index >= library->count) endProgram("has no function of that index", library->soname, "the entries are stale");
    {
        std::lock_guard<std::mutex> lock(openingLock());
        if (!library->handle) open(*library);
    }
    const char* name = nameAt(*library, index);
    void* function = dlsym(library->handle, name);
    if (!function) endProgram("lacks a function the program calls", library->soname, name);
    return function;
}
