/*
 * Gives a renderbuffer its GL name and storage. create builds the object and runs init, which
 * generates the name and passes the size to update; update clamps the size and has allocateStorage
 * hand it to GL. The stored width and height are therefore the size GL was asked for, which can be
 * smaller than the caller's. update needs the name, so init has to come first.
 */
#include "render/gfx/RenderBuffer.h"

#include "render/gfx/DeviceGraphics.h"
#include "render/gfx/RendererLog.h"

#include <algorithm>
#include <limits>

namespace kestrel::renderer {
namespace {

uint16_t clampToMaximum(uint32_t size, uint32_t& maximum) {
    if (maximum == 0) {
        GLint queried = 0;
        if (DeviceGraphics* device = DeviceGraphics::existingInstance()) {
            queried = device->getCapabilities().maxRenderbufferSize;
        } else {
            glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &queried);
        }
        // A query that yields nothing falls back to 65535. The cap at 65535 keeps the 16-bit cast
        // below from wrapping: with a limit of 16384, a request for 70000 gives 16384.
        maximum = queried > 0 ? static_cast<uint32_t>(queried) : std::numeric_limits<uint16_t>::max();
        maximum = std::min<uint32_t>(maximum, std::numeric_limits<uint16_t>::max());
    }
    return static_cast<uint16_t>(std::min(size, maximum));
}

} // namespace

RenderBuffer::~RenderBuffer() {
    if (handle != 0) {
        glDeleteRenderbuffers(1, &handle);
        handle = 0;
    } else {
        kestrel::writeLog("E/renderer (43): The render-buffer (%p) is invalid!", static_cast<void*>(this));
    }
}

RenderBuffer* RenderBuffer::create(DeviceGraphics* device, GLenum format, uint32_t width, uint32_t height) {
    auto* buffer = new RenderBuffer();
    if (!buffer->init(device, format, width, height)) {
        buffer->dropReference();
        return nullptr;
    }
    buffer->dropLater();
    return buffer;
}

bool RenderBuffer::init(DeviceGraphics* owner, GLenum storageFormat, uint32_t newWidth, uint32_t newHeight) {
    device = owner;
    format = storageFormat;
    // A second init keeps the GL name and only allocates new storage for it.
    if (handle == 0) {
        glGenRenderbuffers(1, &handle);
    }
    return update(newWidth, newHeight);
}

bool RenderBuffer::update(uint32_t newWidth, uint32_t newHeight) {
    if (handle == 0) {
        KESTREL_RENDER_LOG("E", "Failed to update render buffer %p: it has not been initialised",
                           static_cast<void*>(this));
        return false;
    }
    // Zero means not queried yet: the first clamp fills it in, the second reuses it and the
    // warning prints it.
    uint32_t maximum = 0;
    width = clampToMaximum(newWidth, maximum);
    height = clampToMaximum(newHeight, maximum);
    if (width != newWidth || height != newHeight) {
        KESTREL_RENDER_LOG("W", "Render buffer size %ux%u exceeds the maximum %u: clamped", newWidth, newHeight,
                           maximum);
    }
    allocateStorage();
    return true;
}

void RenderBuffer::allocateStorage() {
    GLint previous = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
    glBindRenderbuffer(GL_RENDERBUFFER, handle);
    glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previous));
}

} // namespace kestrel::renderer
