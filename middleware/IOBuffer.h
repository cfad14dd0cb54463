#pragma once
// The growable byte buffer every middleware renderer writes its geometry and
// debug data through: a write cursor, growth in whole 1024-byte steps, an
// optional maximum size that turns into a "full" result and a callback (the
// mesh buffer uploads and switches GPU buffers there), and appends that never
// grow the buffer but flag what did not fit.
#include <cstdint>
#include <functional>

namespace kestrel::middleware {

class IOBuffer {
public:
    using Callback = std::function<void()>;

    explicit IOBuffer(uint32_t capacity);
    virtual ~IOBuffer();
    IOBuffer(const IOBuffer&) = delete;
    IOBuffer& operator=(const IOBuffer&) = delete;

    // Makes room for size more bytes at the write cursor. True when the
    // maximum size would have been passed: the full callback ran and the
    // cursor went back to 0, so the caller now writes from the start.
    bool reserveSpace(uint32_t size, bool needCopy);
    // Grows the storage to newSize bytes (kept bytes copied when asked);
    // nothing when it is large enough already.
    virtual void reallocate(uint32_t newSize, bool needCopy);

    // Write at the cursor and advance it; what does not fit is not written
    // and sets the out-of-range flag.
    void appendBytes(const void* source, uint32_t length);
    void appendFloat32(float value);
    void appendUint32(uint32_t value);
    void appendUint16(uint16_t value);

    // Whether length bytes fit between the write cursor and the capacity:
    // writers that write in place check this before they write.
    bool fits(uint32_t length) const { return uint64_t(writeCursor) + length <= capacity; }
    // Moves the write cursor; a position past the capacity is refused (logged).
    bool setWriteCursor(uint32_t position);
    void setReadCursor(uint32_t position) { readCursor = position <= capacity ? position : capacity; }
    // Both cursors to 0 and the out-of-range flag cleared (a debug buffer
    // whose owner stopped or restarted debugging).
    void reset();

    uint8_t* getBuffer() const { return storage; }
    // The write position in the storage, for writers that write in place.
    uint8_t* getCurrentBuffer() const { return storage ? storage + writeCursor : nullptr; }
    uint32_t getCapacity() const { return capacity; }
    uint32_t getWriteCursor() const { return writeCursor; }
    uint32_t getReadCursor() const { return readCursor; }
    bool isOutRange() const { return outOfRange; }
    uint32_t getMaxSize() const { return maxSize; }

    void setMaxSize(uint32_t value) { maxSize = value; }
    void setFullCallback(Callback callback) { fullCallback = std::move(callback); }
    void setResizeCallback(Callback callback) { resizeCallback = std::move(callback); }

    // needed rounded up to whole 1024-byte steps; 0 when that passes 32 bits.
    static uint32_t roundToStep(uint64_t needed);

protected:
    // For subclasses that bring storage of their own (none is allocated).
    IOBuffer() = default;
    // Takes new storage; the old one was released by the caller.
    void adoptStorage(uint8_t* bytes, uint32_t bytesCapacity);
    void clearOutOfRange() { outOfRange = false; }
    bool ownsStorage = true;

private:
    bool append(const void* source, uint32_t length);

    uint8_t* storage = nullptr;
    uint32_t capacity = 0;
    uint32_t writeCursor = 0;
    uint32_t readCursor = 0;
    bool outOfRange = false;
    uint32_t maxSize = 0;
    Callback fullCallback;
    Callback resizeCallback;
};

} // namespace kestrel::middleware
