#pragma once
// Memory that script shares with native code in place (a typed array): its
// address, its byte length, the identity of the object that owns it and a
// keeper that holds that object alive while any copy of the view exists. The
// script binding makes the views; native code reads and writes through them
// and never frees the memory itself, so the renderer stays free of script.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrel::renderer {

struct SharedMemory {
    void* data = nullptr;
    size_t length = 0;
    const void* owner = nullptr;   // tells two views of different arrays apart
    std::shared_ptr<void> keeper;  // the binding's hold on the owner

    bool empty() const { return data == nullptr || length == 0; }
    bool sameOwner(const SharedMemory& other) const {
        return owner != nullptr ? owner == other.owner : data == other.data && length == other.length;
    }
    // Element i of elementBytes-sized elements, or null when it lies past the end.
    template <typename T>
    T* element(size_t i, size_t elementBytes = sizeof(T)) const {
        if (data == nullptr || elementBytes < sizeof(T) || i >= length / elementBytes) {
            return nullptr;
        }
        return reinterpret_cast<T*>(static_cast<uint8_t*>(data) + i * elementBytes);
    }
    void reset() { *this = SharedMemory{}; }
};

} // namespace kestrel::renderer
