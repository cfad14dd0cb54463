// A shared library opened on the first call of one of its functions. The
// generated entries of each such library (cmake/FirstUseLibraries.cmake) lay
// this record out in their data and pass it to kestrelResolveFirstUse.
#pragma once

#include <cstdint>

namespace kestrel {
namespace platform {

struct FirstUseLibrary {
    const char* soname;     // what the library is opened by
    const char* names;      // the functions' names, each ending in a NUL
    void** table;           // each function's slot, which its entry jumps through
    uint64_t count;         // how many functions
    void* handle;           // the opened library, null until the first call
};

// Whether the library of that soname is loaded in this process now.
bool isLibraryLoaded(const char* soname);

} // namespace platform
} // namespace kestrel

// Opens the library when it is not open yet, fills every slot with its
// function, and returns function `index`. When the library cannot be opened,
// or lacks the function, there is nothing the call could do: the reason is
// written to standard error and the program ends, as the dynamic loader ends a
// program whose library is missing at its start.
extern "C" void* kestrelResolveFirstUse(kestrel::platform::FirstUseLibrary* library, uint32_t index);
