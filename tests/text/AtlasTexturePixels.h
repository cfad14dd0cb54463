#pragma once
// The pixels of an atlas frame's texture as GL holds them.
#include <cstdint>
#include <vector>

#include <GL/glew.h>

#include "render/gfx/Texture2D.h"

namespace texttest {

// The whole one-byte alpha texture, read back from GL.
inline std::vector<uint8_t> texturePixels(kestrel::renderer::Texture2D* texture) {
    std::vector<uint8_t> pixels(size_t(texture->getWidth()) * texture->getHeight());
    glBindTexture(GL_TEXTURE_2D, texture->getHandle());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

} // namespace texttest
