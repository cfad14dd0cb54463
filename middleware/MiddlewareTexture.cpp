/*
 * Holds reference-counted links from a texture adapter to its GPU texture and from a sprite frame
 * to its texture adapter. Setters swap a link through assignRetained, and destructors give it up
 * through releaseRetained. The frame factories allocate a frame, initialise it and return it.
 */
#include "middleware/MiddlewareTexture.h"

#include "render/gfx/RefSlot.h"
#include "render/gfx/Texture2D.h"

#include <limits>

namespace kestrel::middleware {

using renderer::assignRetained;
using renderer::releaseRetained;

Texture2D::~Texture2D() {
    releaseRetained(nativeTexture);
}

void Texture2D::setNativeTexture(renderer::Texture2D* texture) {
    assignRetained(nativeTexture, texture);
}

void Texture2D::setTexParameters(const TexParams& params) {
    // Without a callback the parameters are dropped, not kept for later.
    if (texParamCallback) {
        texParamCallback(realTextureIndex, params.minFilter, params.magFilter, params.wrapS, params.wrapT);
    }
}

SpriteFrame* SpriteFrame::createFromTexture(Texture2D* texture, const Rect& rect) {
    return createFromTexture(texture, rect, false, Vec2(0, 0), rect.size);
}

SpriteFrame* SpriteFrame::createFromTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                            const Size& originalSize) {
    auto* frame = new SpriteFrame();
    frame->initFromTexture(texture, rect, rotated, offset, originalSize);
    // The creating reference is handed to dropLater, so a caller that keeps the frame must hold
    // its own.
    frame->dropLater();
    return frame;
}

SpriteFrame::~SpriteFrame() {
    releaseRetained(texture);
}

bool SpriteFrame::initFromTexture(Texture2D* value, const Rect& region) {
    return initFromTexture(value, region, false, Vec2(0, 0), region.size);
}

bool SpriteFrame::initFromTexture(Texture2D* value, const Rect& region, bool isRotated, const Vec2& regionOffset,
                                  const Size& size) {
    setTexture(value);
    rect = region;
    offset = regionOffset;
    originalSize = size;
    rotated = isRotated;
    // NaN compares unequal even to itself, so code reading the anchor has to test it with isnan.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    anchorPoint = Vec2(nan, nan);
    return true;
}

void SpriteFrame::setTexture(Texture2D* value) {
    assignRetained(texture, value);
}

} // namespace kestrel::middleware
