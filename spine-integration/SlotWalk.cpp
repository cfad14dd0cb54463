/*
 * Walks a skeleton's draw order and hands each slot that still shows something to a callback as
 * positions, indices and colours. walkSlots picks the slots and opens and ends clipping; placeSlot
 * computes a slot's world vertices, colours them through slotColours and cuts them while a clip is
 * open. The geometry passed on lies in the shared scratch vector or the clipper's own buffers, so
 * a callback must use or copy it before the next slot overwrites it.
 */
#include "spine-integration/SlotWalk.h"

#include "spine-integration/SegmentEffect.h"
#include "spine-runtime/spine.h"

#include <typeinfo>

namespace spine {
namespace {

// The slot's light and dark colours; false when its alpha hides it.
bool slotColours(const Color& skeletonColor, Slot& slot, const Color& attachmentColor,
                 const SlotWalkSettings& settings, WalkedSlot& out) {
    const float alpha = skeletonColor.a * slot.getColor().a * attachmentColor.a * settings.tint[3] * 255;
    if (alpha == 0) return false;
    // Colours are scaled to 0..255. With slot alpha 0.5 and all else 1, alpha is 127.5: a full red
    // gives 127.5 when premultiplied and 255 when not. The slot's own colour stays out of the base
    // values because light and dark both build on them.
    const float multiplier = settings.premultipliedAlpha ? alpha : 255;
    const float baseR = settings.tint[0] * skeletonColor.r * attachmentColor.r * multiplier;
    const float baseG = settings.tint[1] * skeletonColor.g * attachmentColor.g * multiplier;
    const float baseB = settings.tint[2] * skeletonColor.b * attachmentColor.b * multiplier;
    const Color& slotColor = slot.getColor();
    out.light[0] = slotColor.r * baseR;
    out.light[1] = slotColor.g * baseG;
    out.light[2] = slotColor.b * baseB;
    out.light[3] = alpha;
    out.dark[0] = out.dark[1] = out.dark[2] = 0;
    // Dark alpha tells premultiplied from straight colours; it is not an opacity.
    out.dark[3] = settings.premultipliedAlpha ? 255.0f : 0.0f;
    if (slot.hasDarkColor()) {
        const Color& darkColor = slot.getDarkColor();
        out.dark[0] = darkColor.r * baseR;
        out.dark[1] = darkColor.g * baseG;
        out.dark[2] = darkColor.b * baseB;
    }
    return true;
}

// Geometry of one textured slot; false when it draws nothing (hidden or
// clipped away). Clipping state is left for the caller to end.
bool placeSlot(Skeleton& skeleton, SkeletonClipping& clipper, std::vector<float>& scratch,
               const SlotWalkSettings& settings, const WalkedSlotFunction& onTemplate, Attachment& attachment,
               WalkedSlot& out) {
    const Color& attachmentColor = out.isRegion ? static_cast<RegionAttachment&>(attachment).getColor()
                                                : static_cast<MeshAttachment&>(attachment).getColor();
    if (attachmentColor.a == 0) return false;
    const Triangles& triangles = out.templateVertices->triangles;
    out.vertexCount = size_t(triangles.vertCount);
    out.indexCount = size_t(triangles.indexCount);
    out.indices = triangles.indices;
    // Stays null unless clipping replaces the vertices, which then need UVs of their own.
    out.uvs = nullptr;

    // World positions first, at stride 2; the second half takes UVs for clipping.
    scratch.resize(out.vertexCount * 4);
    // Taken after the resize, which may move the storage. Four vertices need 16 floats: positions
    // in 0 to 7, UVs in 8 to 15.
    float* positions = scratch.data();
    if (out.isRegion)
        static_cast<RegionAttachment&>(attachment).computeWorldVertices(out.slot->getBone(), positions, 0, 2);
    else
        static_cast<MeshAttachment&>(attachment)
            .computeWorldVertices(*out.slot, 0, out.vertexCount * 2, positions, 0, 2);
    out.positions = positions;
    // Runs before the colour and clip tests, so it sees whole, unclipped geometry, even of a slot
    // that is then dropped, and colours that are not yet set.
    if (onTemplate) onTemplate(out);
    if (!slotColours(skeleton.getColor(), *out.slot, attachmentColor, settings, out)) return false;

    if (clipper.isClipping()) {
        float* uvs = positions + out.vertexCount * 2;
        for (size_t i = 0; i < out.vertexCount; ++i) {
            uvs[i * 2] = triangles.verts[i].u;
            uvs[i * 2 + 1] = triangles.verts[i].v;
        }
        clipper.clipTriangles(positions, triangles.indices, out.indexCount, uvs, 2);
        if (clipper.getClippedTriangles().empty()) return false;
        // Two floats make a vertex, so 10 floats are 5 vertices. The new indices count into these
        // clipped vertices, so all the fields must change together.
        out.vertexCount = clipper.getClippedVertices().size() / 2;
        out.indexCount = clipper.getClippedTriangles().size();
        out.positions = clipper.getClippedVertices().data();
        out.uvs = clipper.getClippedUVs().data();
        out.indices = clipper.getClippedTriangles().data();
    }
    return true;
}

} // namespace

void walkSlots(Skeleton& skeleton, SkeletonClipping& clipper, std::vector<float>& scratch,
               const SlotWalkSettings& settings, const WalkedSlotFunction& onTemplate,
               const WalkedSlotFunction& onSlot) {
    bool inRange = settings.startSlotIndex == -1 && settings.endSlotIndex == -1;
    for (Slot* slot : skeleton.getDrawOrder()) {
        if (!slot->getBone().isActive()) continue;
        const int32_t slotIndex = slot->getData().getIndex();
        if (settings.startSlotIndex >= 0 && settings.startSlotIndex == slotIndex) inRange = true;
        if (!inRange) {
            // A skipped slot may be the one that ends the open clip; without this call the clip
            // would run on over later slots.
            clipper.clipEnd(*slot);
            continue;
        }
        // Cleared only after this slot passed the range test, so the end slot is still drawn;
        // equal start and end draw one slot.
        if (settings.endSlotIndex >= 0 && settings.endSlotIndex == slotIndex) inRange = false;
        Attachment* attachment = slot->getAttachment();
        if (!attachment || slot->getColor().a == 0) {
            clipper.clipEnd(*slot);
            continue;
        }
        const std::type_info& kind = typeid(*attachment);
        if (kind == typeid(ClippingAttachment)) {
            clipper.clipStart(*slot, static_cast<ClippingAttachment*>(attachment));
            continue;
        }
        WalkedSlot walked;
        walked.slot = slot;
        walked.isRegion = kind == typeid(RegionAttachment);
        walked.templateVertices = attachmentVerticesOf(attachment);
        // Whatever is not a region is cast to a mesh in placeSlot, so attachmentVerticesOf must
        // give vertices for those two kinds only.
        if (walked.templateVertices && textureID(walked.templateVertices->texture, walked.textureHandle) &&
            placeSlot(skeleton, clipper, scratch, settings, onTemplate, *attachment, walked))
            onSlot(walked);
        clipper.clipEnd(*slot);
    }
    // Ends a clip whose end slot never came up, so it cannot reach into the next walk with this
    // clipper.
    clipper.clipEnd();
}

} // namespace spine
