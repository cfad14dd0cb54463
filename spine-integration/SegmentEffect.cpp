/*
 * Prepares skeleton segments for drawing by choosing their blend state, keeping an effect variant
 * per assembler index up to date and transforming vertices. updateSegmentEffect packs the
 * segment's settings into a key with segmentHash and returns early when the variant at that index
 * already has the same effect and key. Otherwise it sets texture, blend and key again.
 */
#include "spine-integration/SegmentEffect.h"

#include "middleware/MiddlewareTexture.h"
#include "render/assembler/CustomAssembler.h"
#include "render/gfx/Texture2D.h"
#include "render/scene/Effect.h"

#include <GL/glew.h>

#include <cmath>

namespace spine {

void blendFactors(int32_t blendMode, bool premultipliedAlpha, uint32_t& source, uint32_t& destination) {
    switch (blendMode) {
    case 1:
        // Premultiplied colours already contain their alpha, so a source factor of GL_ONE avoids
        // applying it twice.
        source = premultipliedAlpha ? GL_ONE : GL_SRC_ALPHA;
        destination = GL_ONE;
        break;
    case 2:
        source = GL_DST_COLOR;
        destination = GL_ONE_MINUS_SRC_ALPHA;
        break;
    case 3:
        source = GL_ONE;
        destination = GL_ONE_MINUS_SRC_COLOR;
        break;
    default:
        source = premultipliedAlpha ? GL_ONE : GL_SRC_ALPHA;
        destination = GL_ONE_MINUS_SRC_ALPHA;
        break;
    }
}

double segmentHash(bool batch, bool useTint, int32_t blendMode, uint32_t textureID) {
    // The renderer effect of this engine carries no hash of its own, so its
    // share of the key is 0.
    const uint32_t effectHash = 0;
    // For example, no batch, tint on, blend mode 2 and texture 5 give (1 * 256 + 2) * 65536 + 5 =
    // 16908293. A double holds every 32-bit value exactly.
    uint32_t hash = ((effectHash * 4u + uint32_t(batch) * 2u + uint32_t(useTint)) * 256u + uint32_t(blendMode)) * 65536u +
                    textureID;
    return double(hash);
}

bool textureID(kestrel::middleware::Texture2D* texture, uint32_t& id) {
    if (!texture || !texture->getNativeTexture()) return false;
    id = texture->getNativeTexture()->getHandle();
    return true;
}

void updateSegmentEffect(kestrel::renderer::CustomAssembler& assembler, size_t index, kestrel::renderer::Effect& effect,
                         kestrel::middleware::Texture2D* texture, int32_t blendMode, bool batch, bool useTint,
                         bool premultipliedAlpha) {
    uint32_t id = 0;
    // The result can be ignored: without a GPU texture id stays 0, and that goes into the key.
    textureID(texture, id);
    const double hash = segmentHash(batch, useTint, blendMode, id);
    kestrel::renderer::EffectVariant* variant = assembler.getEffectAt(index);
    if (!variant) {
        variant = new kestrel::renderer::EffectVariant();
        variant->dropLater();
        variant->setEffect(&effect);
        assembler.updateEffect(index, variant);
    } else if (variant->getEffect() != &effect) {
        // A new effect (another material, or another skeleton on this node)
        // brings its own passes; texture and blend are set on them below.
        variant->setEffect(&effect);
    } else if (std::fabs(variant->getHash() - hash) < 0.01) {
        return;
    }
    uint32_t source = 0, destination = 0;
    blendFactors(blendMode, premultipliedAlpha, source, destination);
    variant->setProperty("texture", texture ? texture->getNativeTexture() : nullptr, -1);
    variant->setBlend(true, GL_FUNC_ADD, source, destination, GL_FUNC_ADD, source, destination, 0xffffffffu, -1);
    variant->updateHash(hash);
}

void transformToWorld(float* vertices, size_t count, size_t strideFloats, const kestrel::Mat4& world) {
    const float* m = world.m;
    for (size_t i = 0; i < count; ++i) {
        float* v = vertices + i * strideFloats;
        // Both inputs are copied first because v[1] needs the old x after v[0] is overwritten.
        // Other floats of the vertex stay untouched.
        const float x = v[0], y = v[1];
        v[0] = m[0] * x + m[4] * y + m[12];
        v[1] = m[1] * x + m[5] * y + m[13];
    }
}

} // namespace spine
