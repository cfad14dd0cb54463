#pragma once
// A GL array buffer of vertices laid out by one vertex format.
#include "render/gfx/GraphicsHandle.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kestrel::renderer {

class DeviceGraphics;
class VertexFormat;

class VertexBuffer : public GraphicsHandle {
public:
    // Set by the script binding to read its script object's data; the device
    // never calls it.
    using DataFetch = std::function<const void*(size_t& length)>;

    VertexBuffer() = default;
    ~VertexBuffer() override;

    // False, with no GL buffer made, without a format or for a store too large
    // to address. The store holds numVertices vertices; data shorter than that
    // fills its start, longer data grows it.
    bool init(DeviceGraphics* device, VertexFormat* format, GLenum usage, const void* data, size_t dataBytes,
              uint32_t numVertices);
    // Writes byteLength bytes at byteOffset. Only an upload from offset 0 may
    // grow the store; one that starts elsewhere and ends past it is refused.
    void update(uint32_t byteOffset, const void* data, size_t byteLength);
    void destroy();

    // Retains the new format and releases the old one.
    void setFormat(VertexFormat* value);
    VertexFormat* getFormat() const { return format; }
    uint32_t getCount() const { return numVertices; }
    void setCount(uint32_t count) { numVertices = count; }
    uint32_t getBytes() const { return bytes; }
    GLenum getUsage() const { return usage; }
    void setUsage(GLenum value) { usage = static_cast<uint16_t>(value); }
    DeviceGraphics* getDevice() const { return device; }
    void setDataFetch(DataFetch fetch) { dataFetch = std::move(fetch); }
    const DataFetch& getDataFetch() const { return dataFetch; }

private:
    DeviceGraphics* device = nullptr;
    VertexFormat* format = nullptr;
    uint16_t usage = GL_STATIC_DRAW;
    uint32_t numVertices = 0;
    uint32_t bytes = 0;
    bool needsReallocation = true;
    DataFetch dataFetch;
};

} // namespace kestrel::renderer
