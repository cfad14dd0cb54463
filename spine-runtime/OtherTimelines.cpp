// Event, draw-order and constraint timelines.
#include <cfloat>
#include <cstdint>
#include <initializer_list>

#include "spine-runtime/ConstraintData.h"
#include "spine-runtime/Constraints.h"
#include "spine-runtime/Event.h"
#include "spine-runtime/Skeleton.h"
#include "spine-runtime/TimelineBlend.h"
#include "spine-runtime/Timelines.h"

namespace spine {

namespace {

// A negative count becomes 0 before the cast, which would otherwise turn it into a huge size. The
// timeline is then empty, and its apply returns without touching the skeleton.
size_t frameSize(int frameCount, size_t entries) { return static_cast<size_t>(frameCount > 0 ? frameCount : 0) * entries; }

// Looks up a constraint for apply. An index outside the list and an inactive constraint both give
// null, which callers take as nothing to do.
template <typename T>
T* activeAt(Vector<T*>& items, int index) {
    if (index < 0 || static_cast<size_t>(index) >= items.size()) return nullptr;
    T* item = items[static_cast<size_t>(index)];
    return item->isActive() ? item : nullptr;
}

// Writes one key into the flat array, where key k starts at k * entries: with 5 entries, key 2
// fills floats 10 to 14. Checking the start is enough because the array holds whole keys and
// callers pass exactly entries values. A key out of range is dropped and reported by false.
bool setValues(Vector<float>& frames, size_t entries, int frameIndex, std::initializer_list<float> values) {
    const size_t offset = static_cast<size_t>(frameIndex) * entries;
    if (frameIndex < 0 || offset >= frames.size()) return false;
    size_t i = 0;
    for (float value : values) frames[offset + i++] = value;
    return true;
}

} // namespace

// ----- Events -----

EventTimeline::EventTimeline(int frameCount) : frames(frameSize(frameCount, 1), 0.0f), events(frames.size(), nullptr) {}

// The timeline owns the events handed to setFrame, so a fired event pointer is valid only as long
// as the timeline keeps that event.
EventTimeline::~EventTimeline() {
    for (Event* event : events) delete event;
}

// The type sits above bit 24 and the low bits are free for a constraint index. Events belong to no
// single constraint, so nothing is added here.
int EventTimeline::getPropertyId() { return TimelineType_Event << 24; }

// Takes ownership of the event and deletes the one it replaces; the key time comes from the event
// itself. Setting the same pointer again returns early, since deleting it first would leave a
// dangling key. A null event or a bad index changes nothing, and the event stays with the caller.
void EventTimeline::setFrame(size_t frameIndex, Event* event) {
    if (frameIndex >= frames.size() || event == nullptr || events[frameIndex] == event) return;
    delete events[frameIndex];
    frames[frameIndex] = event->getTime();
    events[frameIndex] = event;
}

// Fires the keys with lastTime < key time <= time, so consecutive calls that pass on the previous
// time fire a key once. With keys at 0, 0.5 and 1, a step from 0.8 to 0.2 has looped: it fires 1
// and then 0. Alpha, blend and direction play no part in the choice.
void EventTimeline::apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* firedEvents, float alpha,
                          MixBlend blend, MixDirection direction) {
    if (firedEvents == nullptr || frames.empty()) return;
    const size_t count = frames.size();
    if (lastTime > time) {
        // The animation looped: the keys after lastTime, then those from the start.
        apply(skeleton, lastTime, FLT_MAX, firedEvents, alpha, blend, direction);
        // A start before time 0 lets a key at exactly 0 fire in the second half of the loop.
        lastTime = -1;
    } else if (lastTime >= frames[count - 1]) {
        // The last key was already reached by lastTime, so no later one is left to fire.
        return;
    }
    if (time < frames[0]) return;
    size_t i = 0;
    // When lastTime lies before the first key, i stays 0. Otherwise the search starts near
    // lastTime and steps past keys that share its time: with keys 0, 1, 1, 2 and lastTime 1, it
    // starts at index 3.
    if (lastTime >= frames[0]) {
        i = frameAtOrBefore(frames, 1, lastTime);
        while (i < count && frames[i] <= lastTime) ++i;  // the first key after lastTime
    }
    // A long step can pass several keys, and they are added in key order. Keys that were never
    // given an event are skipped.
    for (; i < count && time >= frames[i]; ++i)
        if (events[i] != nullptr) firedEvents->push_back(events[i]);
}

// ----- Draw order -----

DrawOrderTimeline::DrawOrderTimeline(int frameCount) : frames(frameSize(frameCount, 1), 0.0f), drawOrders(frames.size()) {}

int DrawOrderTimeline::getPropertyId() { return TimelineType_DrawOrder << 24; }

// Stores a copy of the order. An empty order stands for the setup order when the key is applied.
void DrawOrderTimeline::setFrame(size_t frameIndex, float time, Vector<int>& drawOrder) {
    if (frameIndex >= frames.size()) return;
    frames[frameIndex] = time;
    drawOrders[frameIndex] = drawOrder;
}

// An order of slots can't be mixed, so alpha is ignored and the key at or before time applies in
// full. Mixing out never applies a key: it restores the setup order for MixBlend_Setup and
// otherwise leaves the order alone.
void DrawOrderTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float, MixBlend blend,
                              MixDirection direction) {
    Vector<Slot*>& drawOrder = skeleton.getDrawOrder();
    Vector<Slot*>& slots = skeleton.getSlots();
    if (frames.empty()) return;
    if (direction == MixDirection_Out) {
        if (blend == MixBlend_Setup) drawOrder = slots;
        return;
    }
    if (time < frames[0]) {
        if (blend == MixBlend_Setup || blend == MixBlend_First) drawOrder = slots;
        return;
    }
    const Vector<int>& order = drawOrders[frameAtOrBefore(frames, 1, time)];
    if (order.empty()) {
        drawOrder = slots;
        return;
    }
    if (order.size() != slots.size()) return;  // an order for another skeleton
    // Every index is checked before the draw order is written, so a bad key leaves the current
    // order whole.
    for (int index : order)
        if (index < 0 || static_cast<size_t>(index) >= slots.size()) return;
    drawOrder.resize(slots.size());
    // Entry i names the slot drawn at place i: {2, 0, 1} draws slot 2 first, then slots 0 and 1.
    for (size_t i = 0; i < order.size(); ++i) drawOrder[i] = slots[static_cast<size_t>(order[i])];
}

// ----- IK -----

IkConstraintTimeline::IkConstraintTimeline(int frameCount)
    : CurveTimeline(frameCount), frames(frameSize(frameCount, ENTRIES), 0.0f) {}

// Adding the index gives timelines of the same constraint the same id, while other constraints and
// timeline types get different ones.
int IkConstraintTimeline::getPropertyId() { return (TimelineType_IkConstraint << 24) + ikConstraintIndex; }

void IkConstraintTimeline::setFrame(int frameIndex, float time, float mix, float softness, int bendDirection,
                                    bool compress, bool stretch) {
    // The bend direction and the two switches are stored as floats so that a key fits in one flat
    // run of six values.
    setValues(frames, ENTRIES, frameIndex,
              {time, mix, softness, static_cast<float>(bendDirection), compress ? 1.0f : 0.0f, stretch ? 1.0f : 0.0f});
}

// Mix and softness are interpolated between keys and blended by alpha; bend direction, compress
// and stretch can only switch, so they follow separate rules.
void IkConstraintTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha, MixBlend blend,
                                 MixDirection direction) {
    IkConstraint* constraint = activeAt(skeleton.getIkConstraints(), ikConstraintIndex);
    if (constraint == nullptr || frames.empty()) return;
    IkConstraintData& data = constraint->getData();
    auto setupSwitches = [&] {
        constraint->setBendDirection(data.getBendDirection());
        constraint->setCompress(data.getCompress());
        constraint->setStretch(data.getStretch());
    };
    if (time < frames[0]) {
        // No key is in force yet, so beforeFirst works from the current and setup values alone.
        // The switches go back to setup under the same two blend modes that reset a draw order; in
        // other modes they keep their values.
        constraint->setMix(blend::beforeFirst(constraint->getMix(), data.getMix(), alpha, blend));
        constraint->setSoftness(blend::beforeFirst(constraint->getSoftness(), data.getSoftness(), alpha, blend));
        if (blend == MixBlend_Setup || blend == MixBlend_First) setupSwitches();
        return;
    }
    // frame is an offset into the float array, not a key number: the third key of six floats
    // starts at 12, and its bend direction is at 15.
    size_t frame;
    float percent;
    locate(frames, ENTRIES, time, frame, percent);
    const float mix = valueAt(frames, ENTRIES, frame, percent, 1);
    const float softness = valueAt(frames, ENTRIES, frame, percent, 2);
    constraint->setMix(blend::absolute(constraint->getMix(), data.getMix(), mix, alpha, blend));
    constraint->setSoftness(blend::absolute(constraint->getSoftness(), data.getSoftness(), softness, alpha, blend));
    // While mixing out, the key's switches are not applied, though mix and softness above still
    // were.
    if (direction == MixDirection_Out) {
        if (blend == MixBlend_Setup) setupSwitches();
        return;
    }
    // The switches take the value of the key before.
    constraint->setBendDirection(frames[frame + 3] < 0 ? -1 : 1);
    constraint->setCompress(frames[frame + 4] != 0);
    constraint->setStretch(frames[frame + 5] != 0);
}

// ----- Transform -----

TransformConstraintTimeline::TransformConstraintTimeline(int frameCount)
    : CurveTimeline(frameCount), frames(frameSize(frameCount, ENTRIES), 0.0f) {}

int TransformConstraintTimeline::getPropertyId() {
    return (TimelineType_TransformConstraint << 24) + transformConstraintIndex;
}

void TransformConstraintTimeline::setFrame(size_t frameIndex, float time, float rotateMix, float translateMix,
                                           float scaleMix, float shearMix) {
    // setValues takes an int, and a larger index could wrap in the cast: 4294967296 would become 0
    // and overwrite the first key.
    if (frameIndex > static_cast<size_t>(INT32_MAX)) return;
    setValues(frames, ENTRIES, static_cast<int>(frameIndex), {time, rotateMix, translateMix, scaleMix, shearMix});
}

// Handles four independent mixes, stored at places 1 to 4 after the key time. None of them is a
// switch, so the direction is not needed.
void TransformConstraintTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha,
                                        MixBlend blend, MixDirection) {
    TransformConstraint* constraint = activeAt(skeleton.getTransformConstraints(), transformConstraintIndex);
    if (constraint == nullptr || frames.empty()) return;
    TransformConstraintData& data = constraint->getData();
    if (time < frames[0]) {
        constraint->setRotateMix(blend::beforeFirst(constraint->getRotateMix(), data.getRotateMix(), alpha, blend));
        constraint->setTranslateMix(blend::beforeFirst(constraint->getTranslateMix(), data.getTranslateMix(), alpha, blend));
        constraint->setScaleMix(blend::beforeFirst(constraint->getScaleMix(), data.getScaleMix(), alpha, blend));
        constraint->setShearMix(blend::beforeFirst(constraint->getShearMix(), data.getShearMix(), alpha, blend));
        return;
    }
    size_t frame;
    float percent;
    locate(frames, ENTRIES, time, frame, percent);
    // Reads entry j of the located key, interpolated by percent, so the four mixes share one
    // search.
    auto value = [&](size_t j) { return valueAt(frames, ENTRIES, frame, percent, j); };
    constraint->setRotateMix(blend::absolute(constraint->getRotateMix(), data.getRotateMix(), value(1), alpha, blend));
    constraint->setTranslateMix(
        blend::absolute(constraint->getTranslateMix(), data.getTranslateMix(), value(2), alpha, blend));
    constraint->setScaleMix(blend::absolute(constraint->getScaleMix(), data.getScaleMix(), value(3), alpha, blend));
    constraint->setShearMix(blend::absolute(constraint->getShearMix(), data.getShearMix(), value(4), alpha, blend));
}

// ----- Path -----

PathConstraintPositionTimeline::PathConstraintPositionTimeline(int frameCount)
    : CurveTimeline(frameCount), frames(frameSize(frameCount, ENTRIES), 0.0f) {}

int PathConstraintPositionTimeline::getPropertyId() {
    return (TimelineType_PathConstraintPosition << 24) + pathConstraintIndex;
}

void PathConstraintPositionTimeline::setFrame(int frameIndex, float time, float value) {
    setValues(frames, ENTRIES, frameIndex, {time, value});
}

// Also gives null for a timeline without keys, so a caller that gets a constraint may go on to
// blendValue, which reads frames[0] unchecked.
PathConstraint* PathConstraintPositionTimeline::activeConstraint(Skeleton& skeleton) const {
    return frames.empty() ? nullptr : activeAt(skeleton.getPathConstraints(), pathConstraintIndex);
}

// value comes in as the constraint's current value and leaves as the blended one. The caller
// supplies the matching setup value, which lets position and spacing share this code. Needs at
// least one key.
void PathConstraintPositionTimeline::blendValue(float time, float alpha, MixBlend blend, float setup,
                                                float& value) const {
    if (time < frames[0]) {
        value = blend::beforeFirst(value, setup, alpha, blend);
        return;
    }
    size_t frame;
    float percent;
    locate(frames, ENTRIES, time, frame, percent);
    value = blend::absolute(value, setup, valueAt(frames, ENTRIES, frame, percent, 1), alpha, blend);
}

// The position is read into a local, blended there and set back, since blendValue changes its
// argument in place.
void PathConstraintPositionTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha,
                                           MixBlend blend, MixDirection) {
    PathConstraint* constraint = activeConstraint(skeleton);
    if (constraint == nullptr) return;
    float position = constraint->getPosition();
    blendValue(time, alpha, blend, constraint->getData().getPosition(), position);
    constraint->setPosition(position);
}

// Spacing has a type of its own in the id, so it does not collide with a position timeline on the
// same path constraint.
int PathConstraintSpacingTimeline::getPropertyId() {
    return (TimelineType_PathConstraintSpacing << 24) + pathConstraintIndex;
}

// Follows the same steps as the position timeline, with the spacing and its setup value in their
// place.
void PathConstraintSpacingTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha,
                                          MixBlend blend, MixDirection) {
    PathConstraint* constraint = activeConstraint(skeleton);
    if (constraint == nullptr) return;
    float spacing = constraint->getSpacing();
    blendValue(time, alpha, blend, constraint->getData().getSpacing(), spacing);
    constraint->setSpacing(spacing);
}

PathConstraintMixTimeline::PathConstraintMixTimeline(int frameCount)
    : CurveTimeline(frameCount), frames(frameSize(frameCount, ENTRIES), 0.0f) {}

int PathConstraintMixTimeline::getPropertyId() { return (TimelineType_PathConstraintMix << 24) + pathConstraintIndex; }

void PathConstraintMixTimeline::setFrame(int frameIndex, float time, float rotateMix, float translateMix) {
    setValues(frames, ENTRIES, frameIndex, {time, rotateMix, translateMix});
}

// Keys hold three floats: time, rotate mix and translate mix. The empty check must come before
// frames[0] is read, because activeAt looks at the constraint and not at the keys.
void PathConstraintMixTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha,
                                      MixBlend blend, MixDirection) {
    PathConstraint* constraint = activeAt(skeleton.getPathConstraints(), pathConstraintIndex);
    if (constraint == nullptr || frames.empty()) return;
    PathConstraintData& data = constraint->getData();
    if (time < frames[0]) {
        constraint->setRotateMix(blend::beforeFirst(constraint->getRotateMix(), data.getRotateMix(), alpha, blend));
        constraint->setTranslateMix(blend::beforeFirst(constraint->getTranslateMix(), data.getTranslateMix(), alpha, blend));
        return;
    }
    size_t frame;
    float percent;
    // One search serves both mixes, which are then blended separately against their own setup
    // values.
    locate(frames, ENTRIES, time, frame, percent);
    constraint->setRotateMix(blend::absolute(constraint->getRotateMix(), data.getRotateMix(),
                                             valueAt(frames, ENTRIES, frame, percent, 1), alpha, blend));
    constraint->setTranslateMix(blend::absolute(constraint->getTranslateMix(), data.getTranslateMix(),
                                                valueAt(frames, ENTRIES, frame, percent, 2), alpha, blend));
}

} // namespace spine
