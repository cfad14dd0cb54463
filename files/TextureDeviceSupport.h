#pragma once
// The texture formats the graphics device accepts, as far as the texture
// containers need to know. The application records them once the GL context
// exists, before any image is decoded; decoders on any thread read them.
#include "files/Image.h"

namespace kestrel {

struct TextureDeviceSupport {
    bool pvrtc = false;
    bool etc1 = false;
    bool bgra8888 = false;
    bool npot = true;
};

void setTextureDeviceSupport(const TextureDeviceSupport& support);
TextureDeviceSupport getTextureDeviceSupport();

// The format a texture of this format is uploaded as: PVRTC falls back to
// RGBA8888 and ETC to RGB888 when the device lacks them; others are unchanged.
Image::PixelFormat getDevicePixelFormat(Image::PixelFormat format);

} // namespace kestrel
