#pragma once
// Write buffers whose bytes are a script typed array, so script reads what
// native code wrote without a copy, and the pool that keeps such arrays by
// element type and 1024-byte size class. The arrays themselves come from an
// allocator the script layer installs (it makes real typed arrays and holds
// them through the view's keeper); this library never touches script.
#include "middleware/IOBuffer.h"
#include "render/SharedMemory.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kestrel::middleware {

using renderer::SharedMemory;

// Element types of script typed arrays, numbered as the script engine numbers them.
enum class TypedArrayType : int32_t {
    None = 0, Int8, Int16, Int32, Uint8, Uint8Clamped, Uint16, Uint32, Float32, Float64
};

class TypedArrayAllocator {
public:
    virtual ~TypedArrayAllocator() = default;
    // A new zero-filled array of byteLength bytes, held while any copy of the
    // view lives; an empty view when none can be made.
    virtual SharedMemory createArray(TypedArrayType type, uint32_t byteLength) = 0;
};

// The allocator typed-array buffers and the pool use; null (the default)
// for none, which leaves them without storage.
void setTypedArrayAllocator(TypedArrayAllocator* allocator);
TypedArrayAllocator* getTypedArrayAllocator();

class IOTypedArray : public IOBuffer {
public:
    IOTypedArray(TypedArrayType type, uint32_t size, bool usePool);
    ~IOTypedArray() override;

    void reallocate(uint32_t newSize, bool needCopy) override;

    // The array script reads (its view; empty when none could be made).
    const SharedMemory& getTypeArray() const { return array; }
    TypedArrayType getArrayType() const { return arrayType; }

private:
    SharedMemory obtain(uint32_t size) const;
    void giveBack(SharedMemory& old) const;

    TypedArrayType arrayType;
    SharedMemory array;
    bool usePool;
};

class TypedArrayPool {
public:
    static constexpr size_t MaxPerBucket = 50;

    static TypedArrayPool* getInstance();

    // An array of the size class of size (a whole number of 1024-byte steps),
    // the last one given back first.
    SharedMemory acquireArray(TypedArrayType type, uint32_t size);
    void recycleArray(TypedArrayType type, uint32_t size, SharedMemory array);

    // The script engine's hooks: between the end of a clean-up and the next
    // init the pool holds nothing and releases what it is given back.
    void onAfterScriptCleanup();
    void onAfterScriptInit();

    bool isEnabled() const { return enabled; }
    size_t bucketSize(TypedArrayType type, uint32_t sizeClass) const;

private:
    TypedArrayPool() = default;
    void releaseAll() { buckets.clear(); }

    std::map<TypedArrayType, std::map<uint32_t, std::vector<SharedMemory>>> buckets;
    bool enabled = true;
};

} // namespace kestrel::middleware
