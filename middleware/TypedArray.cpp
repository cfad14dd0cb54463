/*
 * Backs IOBuffer storage with memory views that come from the installed allocator, either directly
 * or through a process-wide pool. A buffer obtains its view when built, swaps it for a larger one
 * in reallocate() and gives it back when destroyed. The allocator must be installed before a
 * buffer needs new memory, or the buffer is left without any.
 */
#include "middleware/TypedArray.h"

#include "core/Log.h"

#include <algorithm>
#include <cstring>

namespace kestrel::middleware {
namespace {

TypedArrayAllocator* allocatorInstance = nullptr;

SharedMemory createFromAllocator(TypedArrayType type, uint32_t size) {
    if (!allocatorInstance) {
        writeLog("IOTypedArray: no typed-array allocator installed, %u bytes not made", size);
        return {};
    }
    return allocatorInstance->createArray(type, size);
}

} // namespace

void setTypedArrayAllocator(TypedArrayAllocator* allocator) {
    allocatorInstance = allocator;
}

TypedArrayAllocator* getTypedArrayAllocator() {
    return allocatorInstance;
}

IOTypedArray::IOTypedArray(TypedArrayType type, uint32_t size, bool pooled) : arrayType(type), usePool(pooled) {
    // The bytes belong to the array view, not to the base class.
    ownsStorage = false;
    array = obtain(size);
    adoptStorage(static_cast<uint8_t*>(array.data), array.data ? uint32_t(std::min<size_t>(array.length, UINT32_MAX)) : 0);
}

IOTypedArray::~IOTypedArray() {
    giveBack(array);
    // Keeps the base class from pointing at bytes that were just given back.
    adoptStorage(nullptr, 0);
}

SharedMemory IOTypedArray::obtain(uint32_t size) const {
    return usePool ? TypedArrayPool::getInstance()->acquireArray(arrayType, size) : createFromAllocator(arrayType, size);
}

void IOTypedArray::giveBack(SharedMemory& old) const {
    if (usePool && !old.empty()) {
        // Filed under the array's real length, which is its size class when the pool made it: a
        // request for 1500 bytes gets 2048 and returns to that bucket.
        TypedArrayPool::getInstance()->recycleArray(arrayType, uint32_t(old.length), old);
    }
    old.reset();
}

// Only grows. On failure the old array and its contents stay in use, so callers must check the
// capacity afterwards.
void IOTypedArray::reallocate(uint32_t newSize, bool needCopy) {
    if (getCapacity() >= newSize) return;
    SharedMemory fresh = obtain(newSize);
    if (fresh.data == nullptr || fresh.length < newSize) {
        writeLog("IOTypedArray: no array of %u bytes, the buffer keeps %u", newSize, getCapacity());
        return;
    }
    // Must come before giveBack(), which lets go of the old bytes.
    if (needCopy && getBuffer()) std::memcpy(fresh.data, getBuffer(), getCapacity());
    giveBack(array);
    array = std::move(fresh);
    adoptStorage(static_cast<uint8_t*>(array.data), uint32_t(std::min<size_t>(array.length, UINT32_MAX)));
    clearOutOfRange();
}

TypedArrayPool* TypedArrayPool::getInstance() {
    static TypedArrayPool* instance = new TypedArrayPool();  // never destroyed
    return instance;
}

SharedMemory TypedArrayPool::acquireArray(TypedArrayType type, uint32_t size) {
    const uint32_t sizeClass = IOBuffer::roundToStep(size);
    auto& bucket = buckets[type][sizeClass];
    if (!bucket.empty()) {
        SharedMemory last = std::move(bucket.back());
        bucket.pop_back();
        return last;
    }
    // A non-zero size whose class comes out as 0 cannot be served, so the caller gets an empty
    // view.
    if (sizeClass == 0 && size != 0) return {};
    return createFromAllocator(type, sizeClass);
}

void TypedArrayPool::recycleArray(TypedArrayType type, uint32_t size, SharedMemory array) {
    if (array.data == nullptr) return;
    if (!enabled) return;  // the view goes out of scope here: released at once
    auto& bucket = buckets[type][size];
    const bool pooled = std::any_of(bucket.begin(), bucket.end(),
                                    [&](const SharedMemory& held) { return held.sameOwner(array); });
    // Pooling one array twice would later hand the same bytes to two buffers.
    if (pooled) return;
    // Beyond the limit the array is released when the parameter goes out of scope.
    if (bucket.size() < MaxPerBucket) bucket.push_back(std::move(array));
}

void TypedArrayPool::onAfterScriptCleanup() {
    // Disabled first, so that nothing given back during the release is kept.
    enabled = false;
    releaseAll();
}

void TypedArrayPool::onAfterScriptInit() {
    enabled = true;
}

size_t TypedArrayPool::bucketSize(TypedArrayType type, uint32_t sizeClass) const {
    // Looks up with find, since operator[] would create empty buckets.
    auto byType = buckets.find(type);
    if (byType == buckets.end()) return 0;
    auto bySize = byType->second.find(sizeClass);
    return bySize == byType->second.end() ? 0 : bySize->second.size();
}

} // namespace kestrel::middleware
