// Skeleton binaries of any bytes; what loads is posed and animated.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "SpineFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(std::numeric_limits<int>::max())) return 0;
    spine::fuzz::AnyAttachmentLoader loader;
    spine::SkeletonBinary reader(&loader);
    spine::fuzz::exercise(reader.readSkeletonData(data, static_cast<int>(size)));
    return 0;
}
