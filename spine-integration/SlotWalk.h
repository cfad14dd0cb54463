#pragma once
// The walk over a skeleton's draw order that the live render pass and the
// skeleton cache share: inactive, hidden and untextured slots skipped,
// clipping started and ended, each drawn slot's colours worked out and its
// geometry placed in world space (clipped while a clipping attachment is on).
#include "spine-integration/SkeletonDataGlue.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace spine {

struct SlotWalkSettings {
    // Slot range by slot index; -1 and -1 draw every slot.
    int32_t startSlotIndex = -1;
    int32_t endSlotIndex = -1;
    float tint[4] = {1, 1, 1, 1};  // the owner's colour, 0..1
    bool premultipliedAlpha = false;
};

// A slot on its way to the mesh buffers. Colours are 0..255 floats; the
// geometry is x, y pairs with the template's UVs when uvs is null.
struct WalkedSlot {
    Slot* slot = nullptr;
    bool isRegion = false;
    AttachmentVertices* templateVertices = nullptr;
    uint32_t textureHandle = 0;
    float light[4] = {0, 0, 0, 0};
    float dark[4] = {0, 0, 0, 0};
    const float* positions = nullptr;
    const float* uvs = nullptr;
    const unsigned short* indices = nullptr;
    size_t vertexCount = 0;
    size_t indexCount = 0;
};

using WalkedSlotFunction = std::function<void(const WalkedSlot&)>;

// Walks the draw order. onTemplate (may be empty) sees each textured slot's
// unclipped world positions, colours not yet set, also when its alpha then
// hides it; onSlot sees every slot that draws. scratch holds the positions.
void walkSlots(Skeleton& skeleton, SkeletonClipping& clipper, std::vector<float>& scratch,
               const SlotWalkSettings& settings, const WalkedSlotFunction& onTemplate,
               const WalkedSlotFunction& onSlot);

} // namespace spine
