// Atlas text of any bytes, then every region looked up by name.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "spine-runtime/Atlas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(std::numeric_limits<int>::max())) return 0;
    spine::Atlas atlas(reinterpret_cast<const char*>(data), static_cast<int>(size), "dir", nullptr, false);
    for (spine::AtlasRegion* region : atlas.getRegions()) atlas.findRegion(region->name);
    atlas.flipV();
    return 0;
}
