#pragma once
// A GL element buffer of 8-, 16- or 32-bit indices. Besides the GL store it
// keeps a copy of the indices so that the device can check, before a draw,
// that no index reaches past the vertices bound with it.
#include "render/gfx/GraphicsHandle.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kestrel::renderer {

class DeviceGraphics;

class IndexBuffer : public GraphicsHandle {
public:
    // Set by the script binding to read its script object's data; the device
    // never calls it.
    using DataFetch = std::function<const void*(size_t& length)>;

    IndexBuffer() = default;
    ~IndexBuffer() override;

    // False, with no GL buffer made, for an index type other than
    // GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT and GL_UNSIGNED_INT or a store too
    // large to address. The store holds numIndices indices; data shorter than
    // that fills its start, longer data grows it.
    bool init(DeviceGraphics* device, GLenum format, GLenum usage, const void* data, size_t dataBytes,
              uint32_t numIndices);
    // Writes byteLength bytes at byteOffset. Only an upload from offset 0 may
    // grow the store; one that starts elsewhere and ends past it is refused.
    void update(uint32_t byteOffset, const void* data, size_t byteLength);
    void destroy();

    uint32_t getCount() const { return numIndices; }
    void setCount(uint32_t count) { numIndices = count; }
    uint32_t getBytes() const { return bytes; }
    GLenum getUsage() const { return usage; }
    void setUsage(GLenum value) { usage = static_cast<uint16_t>(value); }
    GLenum getFormat() const { return format; }
    void setFormat(GLenum value) { format = static_cast<uint16_t>(value); }
    uint32_t getBytesPerIndex() const { return bytesPerIndex; }
    void setBytesPerIndex(uint32_t value) { bytesPerIndex = value; }
    DeviceGraphics* getDevice() const { return device; }
    void setDataFetch(DataFetch fetch) { dataFetch = std::move(fetch); }
    const DataFetch& getDataFetch() const { return dataFetch; }

    // Bytes of one index of the format; 0 for a format that is not an index type.
    static uint32_t indexSizeOf(GLenum format);
    // The largest of count indices from index first, read as the buffer's
    // format; false when the format is not an index type or the range lies
    // past the store.
    bool maxIndexIn(uint64_t first, uint64_t count, uint32_t& out) const;

private:
    DeviceGraphics* device = nullptr;
    uint16_t format = GL_UNSIGNED_SHORT;
    uint16_t usage = GL_STATIC_DRAW;
    uint32_t numIndices = 0;
    uint32_t bytesPerIndex = 0;
    uint32_t bytes = 0;
    bool needsReallocation = true;
    DataFetch dataFetch;
    std::vector<uint8_t> shadow;  // what the GL store holds

    // One-entry memo of maxIndexIn, dropped by every upload.
    mutable bool memoValid = false;
    mutable uint64_t memoFirst = 0;
    mutable uint64_t memoCount = 0;
    mutable uint32_t memoMax = 0;
};

} // namespace kestrel::renderer
