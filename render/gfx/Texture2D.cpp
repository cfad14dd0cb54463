/*
 * Turns option records into GL uploads on texture unit 0. init makes the GL name and runs update,
 * which copies the options into the object, uploads the levels in turn, sets the sampler and may
 * generate mipmaps. updateImage and updateSubImage send one upload through uploadAtUnitZero. Both
 * routes end in upload, which relies on the format, type, bpp and compressed values stored by the
 * last update, so data for a single upload must be in that same format. Afterwards restoreUnitZero
 * asks the existing device, if there is one, to restore unit 0.
 */
#include "render/gfx/Texture2D.h"

#include "render/GLStateCache.h"
#include "render/gfx/DeviceGraphics.h"
#include "render/gfx/RendererLog.h"
#include "render/gfx/UploadSize.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace kestrel::renderer {
namespace {

constexpr GLenum kUnpackFlipYWebGL = 0x9240;
constexpr GLenum kUnpackPremultiplyAlphaWebGL = 0x9241;
// Enough for a full chain of the largest 16-bit size, as 65535 >> 15 is 1.
constexpr size_t kMaxLevels = 16;

// A power of two has a single bit set, so clearing its lowest set bit leaves nothing: 8 & 7 is 0,
// while 6 & 5 is 4.
bool isPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

uint32_t maxTextureSize() {
    GLint size = 0;
    if (DeviceGraphics* device = DeviceGraphics::existingInstance()) {
        size = device->getCapabilities().maxTextureSize;
    } else {
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    }
    // Sizes are stored in 16 bits, so the limit stays at or below 65535, which also serves when no
    // positive limit was reported.
    const uint32_t largest = std::numeric_limits<uint16_t>::max();
    return size > 0 ? std::min(static_cast<uint32_t>(size), largest) : largest;
}

void restoreUnitZero() {
    if (DeviceGraphics* device = DeviceGraphics::existingInstance()) {
        device->restoreTexture(0);
    }
}

} // namespace

// One upload: a whole level or a rectangle of one. The data holds rows of
// sourceWidth pixels and sourceHeight rows; a level cropped to the maximum
// texture size takes the first width × height pixels of it.
struct Texture2D::Upload {
    // updateImage and updateSubImage fill this struct by position, so a change to the order of its
    // fields must be made there too.
    bool sub = false;
    GLint level = 0;
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t sourceWidth = 0;
    uint32_t sourceHeight = 0;
    const void* data = nullptr;
    size_t length = 0;
    bool flipY = false;
    bool premultiplyAlpha = false;
};

bool Texture2D::init(DeviceGraphics* owner, const Options& options) {
    if (!Texture::init(owner)) {
        return false;
    }
    target = GL_TEXTURE_2D;
    if (handle == 0) {
        glGenTextures(1, &handle);
    }
    if (options.images.empty()) {
        // Without images the loop in update would upload nothing. One entry with null data makes
        // GL allocate level 0 of an uncompressed texture without filling it.
        Options withLevelZero = options;
        withLevelZero.images.push_back(Image{});
        update(withLevelZero);
    } else {
        update(options);
    }
    return true;
}

void Texture2D::update(const Options& options) {
    if (handle == 0) {
        KESTREL_RENDER_LOG("E", "Failed to update texture %p: it has not been initialised", static_cast<void*>(this));
        return;
    }
    const uint32_t maxSize = maxTextureSize();
    if (options.width > maxSize || options.height > maxSize) {
        KESTREL_RENDER_LOG("W", "Texture size %ux%u exceeds the maximum texture size %u: clamped", options.width,
                           options.height, maxSize);
    }
    width = static_cast<uint16_t>(std::min(options.width, maxSize));
    height = static_cast<uint16_t>(std::min(options.height, maxSize));
    anisotropy = options.anisotropy;
    minFilter = options.minFilter;
    magFilter = options.magFilter;
    mipFilter = options.mipFilter;
    wrapS = static_cast<uint16_t>(options.wrapS);
    wrapT = static_cast<uint16_t>(options.wrapT);
    glFormat = options.glFormat;
    glInternalFormat = options.glInternalFormat;
    glType = options.glType;
    compressed = options.compressed;
    bpp = options.bpp;
    hasMipmap = options.genMipmaps;

    bool generate = options.genMipmaps;
    size_t levels = options.images.size();
    if (levels > 1) {
        // Levels supplied by the caller take the place of generated ones.
        generate = false;
        const uint32_t largest = std::max<uint32_t>(width, height);
        // The last level should be 1 pixel on its longer side: a 256 pixel texture needs 9 levels,
        // as 256 >> 8 is 1. The count is tested first because shifting a 32-bit value by 32 or
        // more is undefined. A mismatch is only logged and the upload goes on.
        if (levels - 1 >= 32 || (largest >> (levels - 1)) != 1) {
            kestrel::writeLog("E/renderer (86): texture-2d mipmap is invalid, should have a 1x1 mipmap.");
        }
    }
    if (levels > kMaxLevels) {
        KESTREL_RENDER_LOG("W", "Only the first %zu of %zu mip levels are uploaded", kMaxLevels, levels);
        levels = kMaxLevels;
    }
    const bool pot = isPowerOfTwo(width) && isPowerOfTwo(height);

    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, handle);
    for (size_t i = 0; i < levels; ++i) {
        Upload level;
        level.level = static_cast<GLint>(i);
        // Each level halves the sides and stops at 1, so 8x2 is followed by 4x1, 2x1 and 1x1. The
        // source size comes from the unclamped options: a width of 5000 under a limit of 4096
        // gives source rows of 5000 and 2500 pixels for uploads of 4096 and 2048, which upload
        // then crops.
        level.width = std::max<uint32_t>(1, uint32_t{width} >> i);
        level.height = std::max<uint32_t>(1, uint32_t{height} >> i);
        level.sourceWidth = std::max<uint32_t>(1, options.width >> i);
        level.sourceHeight = std::max<uint32_t>(1, options.height >> i);
        level.data = options.images[i].data;
        level.length = options.images[i].length;
        level.flipY = options.flipY;
        level.premultiplyAlpha = options.premultiplyAlpha;
        upload(level);
    }
    applySamplerParameters();
    // Other sizes get no generated levels, in line with applySamplerParameters, which gives them
    // no mipmap filter.
    if (pot && generate) {
        glHint(GL_GENERATE_MIPMAP_HINT, GL_NICEST);
        glGenerateMipmap(GL_TEXTURE_2D);
    }
    restoreUnitZero();
}

bool Texture2D::updateImage(const ImageOption& option) {
    // GL takes a signed level, and a value above the signed maximum would turn negative in the
    // cast.
    const GLint level = static_cast<GLint>(std::min<uint32_t>(option.level, std::numeric_limits<GLint>::max()));
    // Source and upload size are the same here, so upload does not crop. The stored width and
    // height keep their values.
    return uploadAtUnitZero(Upload{false, level, 0, 0, option.width, option.height, option.width, option.height,
                                   option.data, option.length, option.flipY, option.premultiplyAlpha});
}

bool Texture2D::updateSubImage(const SubImageOption& option) {
    return uploadAtUnitZero(Upload{true, option.level, option.x, option.y, option.width, option.height, option.width,
                                   option.height, option.data, option.length, option.flipY, option.premultiplyAlpha});
}

bool Texture2D::uploadAtUnitZero(const Upload& up) {
    if (handle == 0) {
        KESTREL_RENDER_LOG("E", "Failed to update texture %p: it has not been initialised", static_cast<void*>(this));
        return false;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, handle);
    // The result is held back so that unit 0 is restored after a refused upload too.
    const bool done = upload(up);
    restoreUnitZero();
    return done;
}

// Picks the largest alignment that divides the bytes of a row, so that GL expects no padding after
// it. At 24 bits per pixel, 4 pixels are 12 bytes and give 4, while 3 pixels are 9 bytes and give
// 1. Alignment 1 always fits tightly packed rows, so it also covers the cases where the rule does
// not apply or bpp is unknown.
GLint Texture2D::unpackAlignment(uint32_t rowWidth, bool ruleApplies) const {
    if (!ruleApplies || compressed || bpp == 0) {
        return 1;
    }
    const uint64_t rowBytes = uint64_t{rowWidth} * bpp / 8;
    if (rowBytes % 8 == 0) return 8;
    if (rowBytes % 4 == 0) return 4;
    if (rowBytes % 2 == 0) return 2;
    return 1;
}

bool Texture2D::upload(const Upload& up) {
    // Whole levels follow the row alignment of mipmapped textures, rectangles
    // that of textures without mipmaps.
    const GLint alignment = unpackAlignment(up.sourceWidth, up.sub ? !hasMipmap : hasMipmap);
    glCachePixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    // The flip and premultiply flags are not passed to glCacheFlipAndPremultiply below, so they
    // are set before it is called.
    glCachePixelStorei(kUnpackFlipYWebGL, up.flipY ? 1 : 0);
    glCachePixelStorei(kUnpackPremultiplyAlphaWebGL, up.premultiplyAlpha ? 1 : 0);

    const void* pixels = up.data;
    // Declared at this level because the pixels handed to GL further down may point into it.
    std::vector<unsigned char> transformed;
    const bool cropped = up.sourceWidth != up.width || up.sourceHeight != up.height;
    if (compressed) {
        // Cropping works by skipping pixels at the end of each row, which does not fit data stored
        // in compressed blocks.
        if (cropped && up.data != nullptr) {
            KESTREL_RENDER_LOG("E", "Failed to upload a compressed level of %ux%u: larger than the maximum texture size",
                               up.sourceWidth, up.sourceHeight);
            return false;
        }
        // Compressed blocks are uploaded as they are: flipping or
        // premultiplying their bytes would corrupt them.
        const GLsizei length = static_cast<GLsizei>(std::min<size_t>(up.length, std::numeric_limits<GLsizei>::max()));
        // A rectangle names its compressed format through glFormat and a whole level through
        // glInternalFormat, so a compressed texture needs the same format in both.
        if (up.sub) {
            glCompressedTexSubImage2D(GL_TEXTURE_2D, up.level, up.x, up.y, up.width, up.height, glFormat, length,
                                      pixels);
        } else {
            glCompressedTexImage2D(GL_TEXTURE_2D, up.level, glInternalFormat, up.width, up.height, 0, length, pixels);
        }
        return true;
    }
    if (pixels != nullptr) {
        uint64_t needed = 0;
        // Counts what GL will read: up.height rows that start sourceWidth pixels apart, the last
        // only up.width wide. RGBA bytes of 5000 pixels a row, uploaded as 4096x2, need 20000 +
        // 16384 = 36384 bytes.
        if (!uploadBytes(glFormat, glType, up.width, up.height, alignment, up.sourceWidth, needed)) {
            KESTREL_RENDER_LOG("E", "Failed to upload texture data: unknown format 0x%x with type 0x%x",
                               static_cast<unsigned>(glFormat), static_cast<unsigned>(glType));
            return false;
        }
        if (up.length < needed) {
            KESTREL_RENDER_LOG("E", "Failed to upload texture data: %ux%u pixels need %llu bytes, %zu given",
                               up.sourceWidth, up.height, static_cast<unsigned long long>(needed), up.length);
            return false;
        }
        // Works on the whole source rather than the cropped part, so the crop is taken from the
        // image after it has been transformed.
        const UnpackedPixels unpacked =
            glCacheFlipAndPremultiply(glFormat, glType, static_cast<GLsizei>(up.sourceWidth),
                                      static_cast<GLsizei>(up.sourceHeight), alignment, up.length, pixels, transformed);
        if (!unpacked.valid) {
            KESTREL_RENDER_LOG("E", "Failed to flip or premultiply %ux%u pixels of %zu bytes", up.sourceWidth,
                               up.sourceHeight, up.length);
            return false;
        }
        pixels = unpacked.pixels;
    }
    if (cropped) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(up.sourceWidth));
    }
    if (up.sub) {
        glTexSubImage2D(GL_TEXTURE_2D, up.level, up.x, up.y, up.width, up.height, glFormat, glType, pixels);
    } else {
        glTexImage2D(GL_TEXTURE_2D, up.level, glInternalFormat, up.width, up.height, 0, glFormat, glType, pixels);
    }
    // The row length is context state, so leaving it set would make GL step through the rows of
    // later uploads wrongly.
    if (cropped) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    return true;
}

void Texture2D::applySamplerParameters() {
    const bool pot = isPowerOfTwo(width) && isPowerOfTwo(height);
    if (!pot && (wrapS != GL_CLAMP_TO_EDGE || wrapT != GL_CLAMP_TO_EDGE)) {
        kestrel::writeLog("W/renderer (270): WebGL1 doesn't support all wrap modes with NPOT textures");
        // Written back to the fields, so getWrapS and getWrapT report the modes GL really uses.
        wrapS = GL_CLAMP_TO_EDGE;
        wrapT = GL_CLAMP_TO_EDGE;
    }
    // The fallback below changes only this local value; mipFilter keeps the code that was
    // requested.
    uint8_t mip = hasMipmap ? mipFilter : MipFilterNone;
    if (!pot && mip != MipFilterNone) {
        kestrel::writeLog("W/renderer (278): NPOT textures do not support mipmap filter");
        mip = MipFilterNone;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filterToGL(minFilter, mip)));
    // GL has no mipmap variants for magnification, hence MipFilterNone whatever the texture uses.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filterToGL(magFilter, MipFilterNone)));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapS);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapT);
}

} // namespace kestrel::renderer
