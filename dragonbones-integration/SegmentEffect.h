#pragma once
// The effect variant of one draw segment of a DragonBones display: copied
// once from the display's effect, then given the segment's texture and the
// blend factors of its blend mode whenever the segment's key (effect, batch,
// blend mode, texture) changes. Shared by the real-time and cached displays.
#include "dragonbones-runtime/core/DragonBonesEnums.h"

#include <cstddef>

namespace kestrel::renderer {
class CustomAssembler;
class EffectVariant;
class Texture2D;
} // namespace kestrel::renderer

namespace dragonBones {

void applySegmentEffect(kestrel::renderer::CustomAssembler& assembler, kestrel::renderer::EffectVariant& effect,
                        std::size_t segmentIndex, bool batch, bool premultipliedAlpha, BlendMode blendMode,
                        kestrel::renderer::Texture2D* texture);

} // namespace dragonBones
