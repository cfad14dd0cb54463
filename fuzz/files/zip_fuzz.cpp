// A zip archive in memory: the index, then every entry read.
#include "files/ZipFile.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<kestrel::ZipFile> zip(kestrel::ZipFile::createFromBuffer(data, size));
    if (!zip) return 0;
    int entries = 0;
    for (std::string name = zip->firstEntryName(); !name.empty() && entries < 64; name = zip->nextEntryName()) {
        ++entries;
        ssize_t length = 0;
        free(zip->readEntry(name, &length));
    }
    return 0;
}
