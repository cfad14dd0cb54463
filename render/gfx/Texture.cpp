/*
 * Holds what textures have in common: deleting the GL name, the starting state and the translation
 * of filter codes to GL enums. init makes no GL name and leaves target at an invalid value, which
 * a derived class replaces, as Texture2D::init does before it generates the name.
 */
#include "render/gfx/Texture.h"

#include "render/gfx/RendererLog.h"

namespace kestrel::renderer {

Texture::~Texture() {
    if (handle != 0) {
        glDeleteTextures(1, &handle);
        handle = 0;
    } else {
        kestrel::writeLog("E/renderer (68): Invalid texture: %p", static_cast<void*>(this));
    }
}

bool Texture::init(DeviceGraphics* owner) {
    if (owner == nullptr) {
        return false;
    }
    target = static_cast<GLenum>(-1);
    device = owner;
    width = 4;
    height = 4;
    hasMipmap = false;
    compressed = false;
    anisotropy = 1;
    minFilter = FilterLinear;
    magFilter = FilterLinear;
    mipFilter = FilterLinear;
    wrapS = GL_REPEAT;
    wrapT = GL_REPEAT;
    return true;
}

GLenum Texture::filterToGL(uint8_t filter, uint8_t mip) {
    bool known = true;
    if (filter > FilterLinear) {
        kestrel::writeLog("W/renderer (106): Unknown filter: %u", unsigned{filter});
        known = false;
    }
    if (mip != MipFilterNone && mip > FilterLinear) {
        kestrel::writeLog("W/renderer (112): Unknown mipFilter: %u", unsigned{mip});
        known = false;
    }
    // Unknown codes have to leave here, because they would index outside the table below.
    if (!known) {
        return mip == MipFilterNone ? GL_LINEAR : GL_LINEAR_MIPMAP_LINEAR;
    }
    static const GLenum table[2][3] = {
        {GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR},
        {GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR},
    };
    // Column 0 stands for no mipmap, so mip codes move up by one: filter 1 with mip 0 reads
    // table[1][1], GL_LINEAR_MIPMAP_NEAREST.
    return table[filter][mip == MipFilterNone ? 0 : mip + 1];
}

} // namespace kestrel::renderer
