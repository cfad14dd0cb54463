// Skeleton JSON of any bytes; what loads is posed and animated.
#include <cstddef>
#include <cstdint>

#include "SpineFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    spine::fuzz::AnyAttachmentLoader loader;
    spine::SkeletonJson reader(&loader);
    spine::fuzz::exercise(reader.readSkeletonData(reinterpret_cast<const char*>(data), size));
    return 0;
}
