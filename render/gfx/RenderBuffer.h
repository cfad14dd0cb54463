#pragma once
// A GL renderbuffer, used as the depth, stencil or depth-stencil target of a
// frame buffer. Sizes are clamped to the device's maximum render-buffer size.
#include "render/gfx/GraphicsHandle.h"

#include <cstdint>

namespace kestrel::renderer {

class DeviceGraphics;

class RenderBuffer : public RenderTarget {
public:
    RenderBuffer() = default;
    ~RenderBuffer() override;

    // A new render buffer handed to the current release pool; null when it
    // cannot be made.
    static RenderBuffer* create(DeviceGraphics* device, GLenum format, uint32_t width, uint32_t height);

    // Both keep the renderbuffer binding they found.
    bool init(DeviceGraphics* device, GLenum format, uint32_t width, uint32_t height);
    bool update(uint32_t width, uint32_t height);

    GLenum getFormat() const { return format; }
    uint16_t getWidth() const { return width; }
    uint16_t getHeight() const { return height; }

private:
    void allocateStorage();

    DeviceGraphics* device = nullptr;
    GLenum format = GL_RGBA4;
    uint16_t width = 0;
    uint16_t height = 0;
};

} // namespace kestrel::renderer
