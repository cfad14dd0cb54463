// Plist bytes into both container kinds, and the result printed back.
#include "files/DictMaker.h"
#include "files/PlistWriter.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* bytes = reinterpret_cast<const char*>(data);
    kestrel::DictMaker maker;
    kestrel::plistTextOf(maker.dictionaryFromData(bytes, size));
    return 0;
}
