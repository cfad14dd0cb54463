// Compressed data from outside: zlib/gzip inflate and CCZ containers, plain
// and masked.
#include "files/ArchiveUtils.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned char* out = nullptr;
    kestrel::ArchiveUtils::inflateBuffer(data, size, &out);
    free(out);
    std::vector<unsigned char> container(data, data + size);
    kestrel::ArchiveUtils::unpackCczBuffer(container.data(), container.size(), &out);
    free(out);
    return 0;
}
