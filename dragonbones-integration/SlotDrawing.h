#pragma once
// What the real-time display and the armature cache share when they draw an
// armature: the walk over its slots (hidden ones skipped, child armatures
// handed back, slots without texture or geometry skipped), the vertices of a
// slot placed by a matrix, and the effect variant of one draw segment (copied
// once from the display's effect, then given the segment's texture and blend
// factors whenever the segment's key changes).
#include "core/Color.h"
#include "dragonbones-runtime/core/DragonBonesEnums.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel::renderer {
class CustomAssembler;
class EffectVariant;
class Texture2D;
} // namespace kestrel::renderer

namespace dragonBones {

class Armature;
class CCSlot;
class Slot;

constexpr int32_t VertexFormat5 = 5;
constexpr uint32_t BytesPerVertex = 20;

// A colour component truncated toward zero, its low 8 bits kept.
inline uint8_t truncatedByte(float value) {
    return static_cast<uint8_t>(static_cast<int32_t>(value) & 0xFF);
}

// A slot about to be drawn, with its texture's GL handle (0 without a native texture).
struct DrawnSlot {
    CCSlot* slot = nullptr;
    kestrel::renderer::Texture2D* native = nullptr;
    int32_t textureId = 0;
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
};

// Updates the slot's world matrix and fills out when it draws geometry of its
// own. A visible slot showing a child armature gives false and sets child.
bool prepareSlot(Slot* base, DrawnSlot& out, Armature*& child);
uint8_t slotAlphaByte(Slot* base);

// Calls onChild (child armature, its slot's alpha byte) for each visible slot
// that shows a child armature, and onSlot (DrawnSlot) for each slot with
// geometry of its own, in slot order.
template <class OnChild, class OnSlot>
void forEachDrawnSlot(const std::vector<Slot*>& slots, OnChild onChild, OnSlot onSlot) {
    for (Slot* base : slots) {
        DrawnSlot drawn;
        Armature* child = nullptr;
        if (prepareSlot(base, drawn, child)) {
            onSlot(drawn);
        } else if (child) {
            onChild(child, slotAlphaByte(base));
        }
    }
}

// Writes the slot's world vertices: local positions by the matrix m, colour bytes.
void placeSlotVertices(const CCSlot& slot, const float* m, const kestrel::Color4B& color);

void applySegmentEffect(kestrel::renderer::CustomAssembler& assembler, kestrel::renderer::EffectVariant& effect,
                        std::size_t segmentIndex, bool batch, bool premultipliedAlpha, BlendMode blendMode,
                        kestrel::renderer::Texture2D* texture);

} // namespace dragonBones
