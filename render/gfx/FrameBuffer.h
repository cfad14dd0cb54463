#pragma once
// A GL framebuffer object with the targets it draws into: colour textures and
// depth, stencil and depth-stencil targets, each held by reference. The
// targets are attached when the device binds the frame buffer.
#include "render/gfx/GraphicsHandle.h"

#include <cstdint>
#include <vector>

namespace kestrel::renderer {

class DeviceGraphics;
class Texture2D;

class FrameBuffer : public GraphicsHandle {
public:
    // Colour attachment points a frame buffer may fill; GL guarantees at least 8.
    static constexpr size_t MaxColorBuffers = 16;

    FrameBuffer() = default;
    ~FrameBuffer() override;

    bool init(DeviceGraphics* device, uint32_t width, uint32_t height);
    // Entries past MaxColorBuffers are dropped with a log.
    void setColorBuffers(const std::vector<Texture2D*>& textures);
    // False, changing nothing, for an index from MaxColorBuffers up.
    bool setColorBuffer(Texture2D* texture, size_t index);
    void setDepthBuffer(RenderTarget* target);
    void setStencilBuffer(RenderTarget* target);
    void setDepthStencilBuffer(RenderTarget* target);
    void destroy();

    const std::vector<Texture2D*>& getColorBuffers() const { return colorBuffers; }
    RenderTarget* getDepthBuffer() const { return depthBuffer; }
    RenderTarget* getStencilBuffer() const { return stencilBuffer; }
    RenderTarget* getDepthStencilBuffer() const { return depthStencilBuffer; }
    uint16_t getWidth() const { return width; }
    uint16_t getHeight() const { return height; }
    DeviceGraphics* getDevice() const { return device; }

private:
    DeviceGraphics* device = nullptr;
    std::vector<Texture2D*> colorBuffers;
    RenderTarget* depthBuffer = nullptr;
    RenderTarget* stencilBuffer = nullptr;
    RenderTarget* depthStencilBuffer = nullptr;
    uint16_t width = 0;
    uint16_t height = 0;
};

} // namespace kestrel::renderer
