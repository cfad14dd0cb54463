/*
 * Keeps a raw byte block with a write cursor, where making room and writing are separate steps.
 * reserveSpace is the path that grows the block or reports it full, while the typed appends share
 * one bounds-checked copy and never allocate. A writer therefore reserves first and appends after,
 * and can check the out-of-range flag at the end.
 */
#include "middleware/IOBuffer.h"

#include "core/Log.h"

#include <cstring>

namespace kestrel::middleware {

IOBuffer::IOBuffer(uint32_t initialCapacity) : storage(new uint8_t[initialCapacity]), capacity(initialCapacity) {}

IOBuffer::~IOBuffer() {
    if (ownsStorage) delete[] storage;
}

// 1 gives 1024, 1024 stays 1024 and 1025 gives 2048. The largest size it can return is 4294966272,
// the last whole step below 2^32.
uint32_t IOBuffer::roundToStep(uint64_t needed) {
    const uint64_t rounded = (needed + 1023) / 1024 * 1024;
    return rounded > UINT32_MAX ? 0 : uint32_t(rounded);
}

bool IOBuffer::reserveSpace(uint32_t size, bool needCopy) {
    const uint64_t needed = uint64_t(writeCursor) + size;
    bool full = false;
    if (maxSize != 0 && needed > maxSize) {
        full = true;
        // Runs before the rewind, so the callback can still read how many bytes were written and
        // upload them.
        if (fullCallback) fullCallback();
        writeCursor = 0;
    }
    if (capacity < needed) {
        const uint32_t newSize = roundToStep(needed);
        if (newSize == 0) {
            writeLog("IOBuffer: cannot grow to %llu bytes", static_cast<unsigned long long>(needed));
            return full;
        }
        reallocate(newSize, needCopy);
        if (resizeCallback) resizeCallback();
    }
    return full;
}

void IOBuffer::reallocate(uint32_t newSize, bool needCopy) {
    if (capacity >= newSize) return;
    auto* bytes = new uint8_t[newSize];
    // Copies the whole old capacity, not just up to the cursor, and must come before the old block
    // is deleted.
    if (needCopy && storage) std::memcpy(bytes, storage, capacity);
    if (ownsStorage) delete[] storage;
    adoptStorage(bytes, newSize);
    ownsStorage = true;
    outOfRange = false;
}

void IOBuffer::adoptStorage(uint8_t* bytes, uint32_t bytesCapacity) {
    storage = bytes;
    capacity = bytesCapacity;
}

bool IOBuffer::append(const void* source, uint32_t length) {
    // A zero length succeeds even with null pointers, and a refused write leaves the cursor where
    // it was.
    if (!fits(length) || (length != 0 && (storage == nullptr || source == nullptr))) {
        outOfRange = true;
        return false;
    }
    if (length != 0) std::memcpy(storage + writeCursor, source, length);
    writeCursor += length;
    return true;
}

void IOBuffer::appendBytes(const void* source, uint32_t length) {
    append(source, length);
}

void IOBuffer::appendFloat32(float value) {
    append(&value, sizeof value);
}

void IOBuffer::appendUint32(uint32_t value) {
    append(&value, sizeof value);
}

void IOBuffer::appendUint16(uint16_t value) {
    append(&value, sizeof value);
}

bool IOBuffer::setWriteCursor(uint32_t position) {
    if (position > capacity) {
        writeLog("IOBuffer: write cursor %u is past the capacity %u", position, capacity);
        return false;
    }
    writeCursor = position;
    return true;
}

void IOBuffer::reset() {
    writeCursor = 0;
    readCursor = 0;
    outOfRange = false;
}

} // namespace kestrel::middleware
