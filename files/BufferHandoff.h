#pragma once
// Hands a Data's malloc'd bytes to a caller that frees them with free().
#include "core/Data.h"

#include <sys/types.h>

namespace kestrel {

inline unsigned char* handOverBytes(Data& data, ssize_t* size) {
    int32_t length = 0;
    unsigned char* bytes = data.detach(&length);
    *size = length;
    return bytes;
}

} // namespace kestrel
