#pragma once
// An owned byte buffer: malloc'd storage and a 32-bit size.
#include <cstdint>

namespace kestrel {

class Data {
public:
    Data() = default;
    Data(const Data& other);
    Data(Data&& other) noexcept;
    Data& operator=(const Data& other);
    Data& operator=(Data&& other) noexcept;
    ~Data() { reset(); }

    void reset();
    // Copies size bytes; a size of 0 or less leaves the buffer empty. The source
    // may lie inside this buffer. Returns false (and leaves it empty) when the
    // allocation fails.
    bool copyFrom(const void* bytes, int32_t size);
    // Takes ownership of a malloc'd buffer without copying.
    void adopt(void* bytes, int32_t size);
    void moveFrom(Data& other);
    // Hands the buffer to the caller, who frees it with free().
    unsigned char* detach(int32_t* outSize = nullptr);

    unsigned char* bytes() const { return buffer; }
    int32_t length() const { return size; }
    bool isEmpty() const { return buffer == nullptr || size == 0; }

private:
    unsigned char* buffer = nullptr;
    int32_t size = 0;
};

} // namespace kestrel
