/*
 * Manages a single malloc'd block that is released with free. Copies allocate their own block,
 * while moves and detach pass the pointer on and leave the source empty, so one owner remains.
 */
#include "core/Data.h"

#include <cstdlib>
#include <cstring>

namespace kestrel {

Data::Data(const Data& other) { copyFrom(other.buffer, other.size); }

Data::Data(Data&& other) noexcept { moveFrom(other); }

Data& Data::operator=(const Data& other) {
    copyFrom(other.buffer, other.size);
    return *this;
}

Data& Data::operator=(Data&& other) noexcept {
    if (this != &other) moveFrom(other);
    return *this;
}

void Data::reset() {
    std::free(buffer);
    buffer = nullptr;
    size = 0;
}

bool Data::copyFrom(const void* bytes, int32_t count) {
    if (count <= 0 || bytes == nullptr) {
        reset();
        return true;
    }
    // Copy first: the source may be this buffer or a range of it.
    auto* copy = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(count)));
    // A copy constructor or assignment cannot report this; its result is just empty.
    if (copy == nullptr) {
        reset();
        return false;
    }
    std::memcpy(copy, bytes, static_cast<size_t>(count));
    reset();
    buffer = copy;
    size = count;
    return true;
}

void Data::adopt(void* bytes, int32_t count) {
    // Adopting the block already held only changes the size; freeing it here would leave a
    // dangling pointer.
    if (bytes != buffer) std::free(buffer);
    buffer = static_cast<unsigned char*>(bytes);
    size = bytes ? count : 0;
}

void Data::moveFrom(Data& other) {
    if (&other == this) return;
    reset();
    buffer = other.buffer;
    size = other.size;
    other.buffer = nullptr;
    other.size = 0;
}

unsigned char* Data::detach(int32_t* outSize) {
    // The destructor no longer frees this block. An empty object returns whatever pointer it
    // holds, usually null.
    unsigned char* result = buffer;
    if (outSize) *outSize = size;
    buffer = nullptr;
    size = 0;
    return result;
}

} // namespace kestrel
