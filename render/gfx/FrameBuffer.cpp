/*
 * Owns a GL framebuffer name and the references to its targets. init creates the name and records
 * the size; the setters only exchange references and make no GL call, so targets may be set in any
 * order. destroy drops both the references and the name, and the destructor goes through it too.
 */
#include "render/gfx/FrameBuffer.h"

#include "render/gfx/RefSlot.h"
#include "render/gfx/RendererLog.h"
#include "render/gfx/Texture2D.h"

#include <algorithm>
#include <limits>

namespace kestrel::renderer {

FrameBuffer::~FrameBuffer() {
    destroy();
}

bool FrameBuffer::init(DeviceGraphics* owner, uint32_t newWidth, uint32_t newHeight) {
    device = owner;
    // The size is kept in 16 bits. A width of 70000 becomes 65535 here, where a bare cast would
    // wrap it to 4464.
    const uint32_t largest = std::numeric_limits<uint16_t>::max();
    if (newWidth > largest || newHeight > largest) {
        KESTREL_RENDER_LOG("W", "Frame buffer size %ux%u exceeds %u: clamped", newWidth, newHeight, largest);
    }
    width = static_cast<uint16_t>(std::min(newWidth, largest));
    height = static_cast<uint16_t>(std::min(newHeight, largest));
    // A repeated init changes the size but keeps the existing GL name.
    if (handle == 0) {
        glGenFramebuffers(1, &handle);
    }
    return true;
}

void FrameBuffer::setColorBuffers(const std::vector<Texture2D*>& textures) {
    size_t count = textures.size();
    if (count > MaxColorBuffers) {
        KESTREL_RENDER_LOG("W", "A frame buffer holds at most %zu colour buffers, %zu given", MaxColorBuffers, count);
        count = MaxColorBuffers;
    }
    // The new references are taken before the old ones are dropped, so a texture present in both
    // lists keeps a count above zero throughout. Null entries are allowed and keep their position.
    for (size_t i = 0; i < count; ++i) {
        if (textures[i]) textures[i]->addReference();
    }
    std::vector<Texture2D*> old;
    old.swap(colorBuffers);
    colorBuffers.assign(textures.begin(), textures.begin() + static_cast<std::ptrdiff_t>(count));
    for (Texture2D* texture : old) {
        if (texture) texture->dropReference();
    }
}

bool FrameBuffer::setColorBuffer(Texture2D* texture, size_t index) {
    if (index >= MaxColorBuffers) {
        KESTREL_RENDER_LOG("W", "Colour buffer %zu is out of range: a frame buffer holds at most %zu", index,
                           MaxColorBuffers);
        return false;
    }
    // Skipped slots become null: setting index 2 on an empty list leaves null, null, texture.
    if (colorBuffers.size() <= index) {
        colorBuffers.resize(index + 1, nullptr);
    }
    assignRetained(colorBuffers[index], texture);
    return true;
}

void FrameBuffer::setDepthBuffer(RenderTarget* target) {
    assignRetained(depthBuffer, target);
}

void FrameBuffer::setStencilBuffer(RenderTarget* target) {
    assignRetained(stencilBuffer, target);
}

void FrameBuffer::setDepthStencilBuffer(RenderTarget* target) {
    assignRetained(depthStencilBuffer, target);
}

void FrameBuffer::destroy() {
    releaseAllRetained(colorBuffers);
    releaseRetained(depthBuffer);
    releaseRetained(stencilBuffer);
    releaseRetained(depthStencilBuffer);
    if (handle != 0) {
        glDeleteFramebuffers(1, &handle);
        // Zero marks the name as gone, so the destructor does not delete it again after an
        // explicit destroy.
        handle = 0;
    }
}

} // namespace kestrel::renderer
