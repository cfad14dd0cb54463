// URL text into the parser; every part it reports, rebuilt.
#include "net/ParsedUrl.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kestrel::network::ParsedUrl url = kestrel::network::ParsedUrl::parse(text);
    if (url.valid) {
        url.queryParams();
        url.toString();
        if (!url.host.empty() && url.host.front() == '[' && url.host.size() < 2) __builtin_trap();
    }
    return 0;
}
