#pragma once
// The texture base shared by the device's textures: size, sampling codes and
// GL upload parameters, and the option records with which textures are made
// and updated (whole levels and sub-rectangles). Filter codes are 0 nearest,
// 1 linear; mip filter codes add 255 for no mipmap.
#include "render/gfx/GraphicsHandle.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel::renderer {

class DeviceGraphics;

class Texture : public RenderTarget {
public:
    static constexpr uint8_t FilterNearest = 0;
    static constexpr uint8_t FilterLinear = 1;
    static constexpr uint8_t MipFilterNone = 255;

    // One mip level of pixel data: its bytes and their count.
    struct Image {
        const void* data = nullptr;
        size_t length = 0;
    };

    // Sizes wider than 16 bits are accepted so that they can be clamped to the
    // device's maximum texture size instead of wrapping.
    struct Options {
        std::vector<Image> images;
        int32_t anisotropy = 1;
        GLenum glInternalFormat = GL_RGBA;
        GLenum glFormat = GL_RGB;
        GLenum glType = GL_UNSIGNED_BYTE;
        uint32_t width = 4;
        uint32_t height = 4;
        uint8_t bpp = 0;
        GLenum wrapS = GL_CLAMP_TO_EDGE;
        GLenum wrapT = GL_CLAMP_TO_EDGE;
        uint8_t minFilter = FilterLinear;
        uint8_t magFilter = FilterLinear;
        uint8_t mipFilter = FilterLinear;
        bool genMipmaps = false;
        bool flipY = false;
        bool premultiplyAlpha = false;
        bool compressed = false;
    };

    struct ImageOption {
        const void* data = nullptr;
        uint32_t length = 0;
        uint32_t level = 0;
        uint32_t width = 4;
        uint32_t height = 4;
        bool flipY = false;
        bool premultiplyAlpha = false;
    };

    struct SubImageOption {
        uint32_t length = 0;
        uint32_t x = 0;
        uint32_t y = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        const void* data = nullptr;
        uint8_t level = 0;
        bool flipY = false;
        bool premultiplyAlpha = false;
    };

    ~Texture() override;

    // False for a null device; otherwise the sampling defaults of a fresh texture.
    bool init(DeviceGraphics* device);

    uint16_t getWidth() const { return width; }
    uint16_t getHeight() const { return height; }
    GLenum getTarget() const { return target; }
    bool isAlphaAtlas() const { return alphaAtlas; }
    void setAlphaAtlas(bool value) { alphaAtlas = value; }
    bool isCompressed() const { return compressed; }
    bool hasMipmaps() const { return hasMipmap; }
    GLenum getWrapS() const { return wrapS; }
    GLenum getWrapT() const { return wrapT; }
    DeviceGraphics* getDevice() const { return device; }

    // The GL filter for a filter code and a mip filter code.
    static GLenum filterToGL(uint8_t filter, uint8_t mipFilter);

protected:
    DeviceGraphics* device = nullptr;
    int32_t anisotropy = 1;
    GLenum target = 0;
    uint16_t wrapS = GL_REPEAT;
    uint16_t wrapT = GL_REPEAT;
    uint16_t width = 4;
    uint16_t height = 4;
    uint8_t bpp = 0;
    uint8_t minFilter = FilterLinear;
    uint8_t magFilter = FilterLinear;
    uint8_t mipFilter = FilterLinear;
    GLenum glInternalFormat = GL_RGBA;
    GLenum glFormat = GL_RGBA;
    GLenum glType = GL_UNSIGNED_BYTE;
    bool hasMipmap = false;
    bool compressed = false;
    bool alphaAtlas = false;
};

} // namespace kestrel::renderer
