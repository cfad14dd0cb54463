#pragma once
// What the live and the cached skeleton renderers share when they hand a
// segment (one texture, one blend mode) to their node's custom assembler: the
// variant key, the blend factors of a blend mode, the re-texturing of the
// segment's effect variant, and the move of written vertices to world space.
#include "core/math/Mat4.h"

#include <cstddef>
#include <cstdint>

namespace kestrel::middleware {
class Texture2D;
}
namespace kestrel::renderer {
class CustomAssembler;
class Effect;
} // namespace kestrel::renderer

namespace spine {

// GL source and destination factors of a slot blend mode (0 normal, 1 additive,
// 2 multiply, 3 screen, anything else normal).
void blendFactors(int32_t blendMode, bool premultipliedAlpha, uint32_t& source, uint32_t& destination);

// The variant key of a segment, computed in wrapping 32-bit arithmetic.
double segmentHash(bool batch, bool useTint, int32_t blendMode, uint32_t textureID);

// Makes (or reuses) effect variant `index` of the assembler for the segment's
// effect, texture and blend mode.
void updateSegmentEffect(kestrel::renderer::CustomAssembler& assembler, size_t index, kestrel::renderer::Effect& effect,
                         kestrel::middleware::Texture2D* texture, int32_t blendMode, bool batch, bool useTint,
                         bool premultipliedAlpha);

// The GL handle of a middleware texture, false when it has no GPU texture.
bool textureID(kestrel::middleware::Texture2D* texture, uint32_t& id);

// Moves count vertices of stride floats to world space (x, y, with z taken as 0).
void transformToWorld(float* vertices, size_t count, size_t strideFloats, const kestrel::Mat4& world);

} // namespace spine
