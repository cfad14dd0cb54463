// Colour, two-colour, attachment and deform timelines of slots.
#include "spine-runtime/Attachment.h"
#include "spine-runtime/Bone.h"
#include "spine-runtime/Skeleton.h"
#include "spine-runtime/Slot.h"
#include "spine-runtime/SlotData.h"
#include "spine-runtime/TimelineBlend.h"
#include "spine-runtime/Timelines.h"

namespace spine {

namespace {

// Null covers both an index out of range and a bone that is not active, so each apply here leaves
// the slot alone in either case. The setters store the index unchecked, which is why the range is
// tested at apply time.
Slot* activeSlotAt(Skeleton& skeleton, size_t index) {
    if (index >= skeleton.getSlots().size()) return nullptr;
    Slot* slot = skeleton.getSlots()[index];
    return slot->getBone().isActive() ? slot : nullptr;
}

Slot* activeSlotAt(Skeleton& skeleton, int index) {
    return index < 0 ? nullptr : activeSlotAt(skeleton, static_cast<size_t>(index));
}

// A count of zero or less gives no frames at all: setFrame then drops each key and apply returns
// on frames.empty(). Three keys of 5 floats give 15.
size_t frameSize(int frameCount, size_t entries) { return static_cast<size_t>(frameCount > 0 ? frameCount : 0) * entries; }

// Moves the colour toward the keyed one, from setup with the setup blend.
void blendColor(Color& color, const Color& setup, float r, float g, float b, float a, float alpha, MixBlend blend,
                bool withAlpha = true) {
    // At full alpha every blend in blend::absolute ends at the keyed value, so it is set outright.
    if (alpha == 1) {
        color.set(r, g, b, withAlpha ? a : color.a);
        return;
    }
    // With current 0.2, setup 1, keyed 0.6 and alpha 0.5, the setup blend gives 1 - 0.4 * 0.5 =
    // 0.8, and the other blends give 0.2 + 0.4 * 0.5 = 0.4.
    color.r = blend::absolute(color.r, setup.r, r, alpha, blend);
    color.g = blend::absolute(color.g, setup.g, g, alpha, blend);
    color.b = blend::absolute(color.b, setup.b, b, alpha, blend);
    if (withAlpha) color.a = blend::absolute(color.a, setup.a, a, alpha, blend);
}

void colorBeforeFirst(Color& color, const Color& setup, float alpha, MixBlend blend, bool withAlpha = true) {
    color.r = blend::beforeFirst(color.r, setup.r, alpha, blend);
    color.g = blend::beforeFirst(color.g, setup.g, alpha, blend);
    color.b = blend::beforeFirst(color.b, setup.b, alpha, blend);
    if (withAlpha) color.a = blend::beforeFirst(color.a, setup.a, alpha, blend);
}

} // namespace

// ----- Colour -----

ColorTimeline::ColorTimeline(int frameCount) : CurveTimeline(frameCount), frames(frameSize(frameCount, ENTRIES), 0.0f) {}

// The kind sits from bit 24 up and the slot index below it, so for indices of 0 to 16777215 two
// colour timelines share an id only when they key the same slot.
int ColorTimeline::getPropertyId() { return (TimelineType_Color << 24) + slotIndex; }

// Keys have to be given in ascending time order by index: nothing sorts them here, and apply finds
// its key by binary search.
void ColorTimeline::setFrame(int frameIndex, float time, float r, float g, float b, float a) {
    // Key 2 fills floats 10 to 14. A negative index wraps to a huge offset, hence its own test
    // below.
    const size_t offset = static_cast<size_t>(frameIndex) * ENTRIES;
    if (frameIndex < 0 || offset >= frames.size()) return;
    frames[offset] = time;
    frames[offset + 1] = r;
    frames[offset + 2] = g;
    frames[offset + 3] = b;
    frames[offset + 4] = a;
}

void ColorTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha, MixBlend blend,
                          MixDirection) {
    Slot* slot = activeSlotAt(skeleton, slotIndex);
    if (slot == nullptr || frames.empty()) return;
    const Color& setup = slot->getData().getColor();
    // locate needs a time at or after the first key, so earlier times have to be dealt with before
    // it.
    if (time < frames[0]) {
        colorBeforeFirst(slot->getColor(), setup, alpha, blend);
        return;
    }
    size_t frame;
    float percent;
    locate(frames, ENTRIES, time, frame, percent);
    blendColor(slot->getColor(), setup, valueAt(frames, ENTRIES, frame, percent, 1),
               valueAt(frames, ENTRIES, frame, percent, 2), valueAt(frames, ENTRIES, frame, percent, 3),
               valueAt(frames, ENTRIES, frame, percent, 4), alpha, blend);
}

// ----- Two colours -----

TwoColorTimeline::TwoColorTimeline(int frameCount)
    : CurveTimeline(frameCount), frames(frameSize(frameCount, ENTRIES), 0.0f) {}

int TwoColorTimeline::getPropertyId() { return (TimelineType_TwoColor << 24) + slotIndex; }

void TwoColorTimeline::setFrame(int frameIndex, float time, float r, float g, float b, float a, float r2, float g2,
                                float b2) {
    const size_t offset = static_cast<size_t>(frameIndex) * ENTRIES;
    if (frameIndex < 0 || offset >= frames.size()) return;
    // The order is the layout apply reads back by position: 1 to 4 for the light colour, 5 to 7
    // for the dark one.
    const float values[ENTRIES] = {time, r, g, b, a, r2, g2, b2};
    for (size_t i = 0; i < ENTRIES; ++i) frames[offset + i] = values[i];
}

void TwoColorTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha, MixBlend blend,
                             MixDirection) {
    Slot* slot = activeSlotAt(skeleton, slotIndex);
    if (slot == nullptr || frames.empty()) return;
    const Color& setupLight = slot->getData().getColor();
    const Color& setupDark = slot->getData().getDarkColor();
    if (time < frames[0]) {
        colorBeforeFirst(slot->getColor(), setupLight, alpha, blend);
        colorBeforeFirst(slot->getDarkColor(), setupDark, alpha, blend, false);
        return;
    }
    size_t frame;
    float percent;
    locate(frames, ENTRIES, time, frame, percent);
    // Both colours read from the one located position, so they ease together on the same curve.
    auto value = [&](size_t j) { return valueAt(frames, ENTRIES, frame, percent, j); };
    blendColor(slot->getColor(), setupLight, value(1), value(2), value(3), value(4), alpha, blend);
    // The 0 for alpha goes unused: withAlpha is false, because dark colours key no alpha and keep
    // the a they have.
    blendColor(slot->getDarkColor(), setupDark, value(5), value(6), value(7), 0, alpha, blend, false);
}

// ----- Attachment -----

AttachmentTimeline::AttachmentTimeline(int frameCount)
    : frames(frameSize(frameCount, 1), 0.0f), attachmentNames(frames.size()) {}

int AttachmentTimeline::getPropertyId() { return (TimelineType_Attachment << 24) + static_cast<int>(slotIndex); }

void AttachmentTimeline::setFrame(int frameIndex, float time, const String& attachmentName) {
    if (frameIndex < 0 || static_cast<size_t>(frameIndex) >= frames.size()) return;
    frames[static_cast<size_t>(frameIndex)] = time;
    attachmentNames[static_cast<size_t>(frameIndex)] = attachmentName;
}

namespace {
// An empty name skips the lookup and clears the slot. Names are resolved on each call, so the
// result follows what the skeleton finds at that moment.
void showAttachment(Skeleton& skeleton, Slot& slot, size_t slotIndex, const String& name) {
    slot.setAttachment(name.isEmpty() ? nullptr : skeleton.getAttachment(static_cast<int>(slotIndex), name));
}
} // namespace

// Attachments switch instead of mixing, so alpha has no part here; blend and direction only decide
// whether the setup attachment comes back.
void AttachmentTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float, MixBlend blend,
                               MixDirection direction) {
    Slot* slot = activeSlotAt(skeleton, slotIndex);
    if (slot == nullptr || frames.empty()) return;
    // While mixing out, the keys are ignored whatever the time: the setup blend restores the setup
    // attachment, and other blends keep the one shown.
    if (direction == MixDirection_Out) {
        if (blend == MixBlend_Setup) showAttachment(skeleton, *slot, slotIndex, slot->getData().getAttachmentName());
        return;
    }
    if (time < frames[0]) {
        if (blend == MixBlend_Setup || blend == MixBlend_First)
            showAttachment(skeleton, *slot, slotIndex, slot->getData().getAttachmentName());
        return;
    }
    // With one float per frame the offset is also the key index, so it fits attachmentNames. For
    // keys at 0, 1 and 2, time 1.5 picks name 1.
    showAttachment(skeleton, *slot, slotIndex, attachmentNames[frameAtOrBefore(frames, 1, time)]);
}

// ----- Deform -----

DeformTimeline::DeformTimeline(int frameCount)
    : CurveTimeline(frameCount), frames(frameSize(frameCount, 1), 0.0f), frameVertices(frames.size()) {}

int DeformTimeline::getPropertyId() {
    // One id per slot and deform attachment (for attachment ids below 16384).
    const int attachmentId = attachment != nullptr ? attachment->getId() : 0;
    // Attachment id 3 on slot 5 gives 3 * 1024 + 5 = 3077 below the kind. The outer mask keeps
    // large attachment ids from spilling into the kind's bits.
    return (TimelineType_Deform << 24) + (((attachmentId << 10) + (slotIndex & 1023)) & 0xffffff);
}

// The number of offsets is not checked here; apply skips keys whose length does not match the
// attachment shown.
void DeformTimeline::setFrame(int frameIndex, float time, Vector<float>& vertices) {
    if (frameIndex < 0 || static_cast<size_t>(frameIndex) >= frames.size()) return;
    frames[static_cast<size_t>(frameIndex)] = time;
    frameVertices[static_cast<size_t>(frameIndex)] = vertices;
}

void DeformTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha, MixBlend blend,
                           MixDirection) {
    Slot* slot = activeSlotAt(skeleton, slotIndex);
    if (slot == nullptr || frames.empty() || attachment == nullptr) return;
    auto* vertexAttachment = dynamic_cast<VertexAttachment*>(slot->getAttachment());
    // Offsets only make sense for the vertices they were keyed on, so nothing happens while the
    // slot shows an attachment with another deform source. The cast also gives null for an empty
    // slot or one without vertices.
    if (vertexAttachment == nullptr || vertexAttachment->getDeformAttachment() != attachment) return;

    Vector<float>& deform = slot->getDeform();
    // Unweighted: deform holds positions (setup + offset); weighted: offsets.
    const bool weighted = !vertexAttachment->getBones().empty();
    const Vector<float>& setup = vertexAttachment->getVertices();
    const size_t count = vertexAttachment->getDeformLength();
    if (!deform.empty() && deform.size() != count) deform.clear();  // left by other vertices
    auto setupValue = [&](size_t i) { return weighted ? 0.0f : setup[i]; };
    if (time < frames[0]) {
        // An empty deform already means the setup shape, so there is nothing to restore.
        if (deform.empty()) return;
        // Clearing equals a full return to setup. The setup blend does so at any alpha, first only
        // at alpha 1; below that first moves part of the way, and replace and add change nothing.
        if (blend == MixBlend_Setup || (blend == MixBlend_First && alpha == 1))
            deform.clear();
        else if (blend == MixBlend_First)
            for (size_t i = 0; i < count; ++i) deform[i] += (setupValue(i) - deform[i]) * alpha;
        return;
    }
    size_t frame;
    float percent;
    locate(frames, 1, time, frame, percent);
    const Vector<float>& from = frameVertices[frame];
    // locate reports 0 at the last key, so frame + 1 is only touched when a next key exists.
    const Vector<float>* to = percent != 0 ? &frameVertices[frame + 1] : nullptr;
    if (from.size() != count || (to != nullptr && to->size() != count)) return;  // keys of other vertices
    if (deform.empty()) {
        // Nothing to mix from but the setup shape.
        deform.resize(count);
        for (size_t i = 0; i < count; ++i) deform[i] = setupValue(i);
        // The mix now starts from the setup shape, whatever blend was passed in.
        blend = MixBlend_Setup;
    }
    for (size_t i = 0; i < count; ++i) {
        // Unweighted with setup 10, offsets 2 and 6 and percent 0.5, the offset is 4 and the keyed
        // value 14. At alpha 0.5 the setup blend gives 12; add on a current 13 gives 15.
        const float offset = to != nullptr ? from[i] + ((*to)[i] - from[i]) * percent : from[i];
        const float base = setupValue(i);
        deform[i] = blend::keyed(deform[i], base, base + offset, alpha, blend);
    }
}

} // namespace spine
