// Rotate, translate, scale and shear timelines: keyed relative to the bone's
// setup transform.
#include <cmath>

#include "spine-runtime/Bone.h"
#include "spine-runtime/BoneData.h"
#include "spine-runtime/MathUtil.h"
#include "spine-runtime/Skeleton.h"
#include "spine-runtime/TimelineBlend.h"
#include "spine-runtime/Timelines.h"

namespace spine {

namespace {

// Gives null both for an index outside the skeleton and for an inactive bone, so a timeline simply
// skips either.
Bone* activeBoneAt(Skeleton& skeleton, int index) {
    if (index < 0 || static_cast<size_t>(index) >= skeleton.getBones().size()) return nullptr;
    Bone* bone = skeleton.getBones()[static_cast<size_t>(index)];
    return bone->isActive() ? bone : nullptr;
}

// Zero counts as positive, so multiplying by the result never wipes out a value.
float signOrOne(float value) { return value < 0 ? -1.0f : 1.0f; }

} // namespace

// ----- Rotate -----

RotateTimeline::RotateTimeline(int frameCount)
    : CurveTimeline(frameCount), frames(static_cast<size_t>(frameCount > 0 ? frameCount : 0) * ENTRIES, 0.0f) {}

// The timeline type sits above the low 24 bits and the bone index within them, so ids stay
// distinct per type and bone while indices are below 2^24.
int RotateTimeline::getPropertyId() { return (TimelineType_Rotate << 24) + boneIndex; }

void RotateTimeline::setFrame(int frameIndex, float time, float degrees) {
    const size_t offset = static_cast<size_t>(frameIndex) * ENTRIES;
    // A key outside the frame count given to the constructor is dropped silently.
    if (frameIndex < 0 || offset >= frames.size()) return;
    frames[offset] = time;
    frames[offset + 1] = degrees;
}

// Returns the offset from the setup rotation, not an absolute angle. Between keys at 170 and -170
// the difference of -340 wraps to 20, so halfway gives 180 rather than 0.
float RotateTimeline::rotationAt(float time) const {
    size_t frame;
    float percent;
    locate(frames, ENTRIES, time, frame, percent);
    const float rotation = frames[frame + 1];
    // At percent 0 the next key is not needed, and the last key has none to read.
    if (percent == 0) return rotation;
    // Keys turn the short way.
    return rotation + MathUtil::wrap180(frames[frame + ENTRIES + 1] - rotation) * percent;
}

void RotateTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha, MixBlend blend,
                           MixDirection) {
    Bone* bone = activeBoneAt(skeleton, boneIndex);
    if (bone == nullptr || frames.empty()) return;
    const float setup = bone->getData().getRotation();
    // Before the first key there is no value to apply: Setup jumps to the setup rotation, First
    // moves towards it by alpha, and the other blends leave the bone as it is.
    if (time < frames[0]) {
        if (blend == MixBlend_Setup)
            bone->setRotation(setup);
        else if (blend == MixBlend_First)
            bone->setRotation(bone->getRotation() + MathUtil::wrap180(setup - bone->getRotation()) * alpha);
        return;
    }
    const float offset = rotationAt(time);
    // With setup 10, key 30, a current rotation of 0 and alpha 0.5, Setup gives 10 + 15 = 25, Add
    // gives 0 + 15 = 15, and the rest give 0 + 40 * 0.5 = 20. Only the last case wraps, since it
    // travels from the current angle to a target.
    switch (blend) {
    case MixBlend_Setup: bone->setRotation(setup + offset * alpha); break;
    case MixBlend_Add: bone->setRotation(bone->getRotation() + offset * alpha); break;
    default:
        bone->setRotation(bone->getRotation() + MathUtil::wrap180(setup + offset - bone->getRotation()) * alpha);
        break;
    }
}

// ----- Translate, scale, shear -----

TranslateTimeline::TranslateTimeline(int frameCount)
    : CurveTimeline(frameCount), frames(static_cast<size_t>(frameCount > 0 ? frameCount : 0) * ENTRIES, 0.0f) {}

int TranslateTimeline::getPropertyId() { return (TimelineType_Translate << 24) + boneIndex; }

void TranslateTimeline::setFrame(int frameIndex, float time, float x, float y) {
    const size_t offset = static_cast<size_t>(frameIndex) * ENTRIES;
    if (frameIndex < 0 || offset >= frames.size()) return;
    frames[offset] = time;
    frames[offset + 1] = x;
    frames[offset + 2] = y;
}

Bone* TranslateTimeline::activeBone(Skeleton& skeleton) const {
    // Besides finding the bone, this guards the reads of frames[0] in applyOffsets and
    // ScaleTimeline::apply, which test only for null.
    return frames.empty() ? nullptr : activeBoneAt(skeleton, boneIndex);
}

void TranslateTimeline::valuesAt(float time, float& x, float& y) const {
    size_t frame;
    float percent;
    locate(frames, ENTRIES, time, frame, percent);
    // Both components use the same frame and percent, so x and y follow one curve; the last
    // argument is the component's place after the key's time.
    x = valueAt(frames, ENTRIES, frame, percent, 1);
    y = valueAt(frames, ENTRIES, frame, percent, 2);
}

// Shared by translation and shear, whose keys are both offsets from the setup value. The member
// pointers choose the bone properties to read and write and the matching setup getters.
void TranslateTimeline::applyOffsets(Skeleton& skeleton, float time, float alpha, MixBlend blend,
                                     float (Bone::*getX)() const, void (Bone::*setX)(float),
                                     float (Bone::*getY)() const, void (Bone::*setY)(float),
                                     float (BoneData::*setupX)() const, float (BoneData::*setupY)() const) {
    Bone* bone = activeBone(skeleton);
    if (bone == nullptr) return;
    // Keys are added to these setup values to form the target: setup 5 with a key of 2 aims at 7.
    const float x0 = (bone->getData().*setupX)(), y0 = (bone->getData().*setupY)();
    if (time < frames[0]) {
        (bone->*setX)(blend::beforeFirst((bone->*getX)(), x0, alpha, blend));
        (bone->*setY)(blend::beforeFirst((bone->*getY)(), y0, alpha, blend));
        return;
    }
    float x, y;
    valuesAt(time, x, y);
    (bone->*setX)(blend::keyed((bone->*getX)(), x0, x0 + x, alpha, blend));
    (bone->*setY)(blend::keyed((bone->*getY)(), y0, y0 + y, alpha, blend));
}

void TranslateTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha, MixBlend blend,
                              MixDirection) {
    applyOffsets(skeleton, time, alpha, blend, &Bone::getX, &Bone::setX, &Bone::getY, &Bone::setY, &BoneData::getX,
                 &BoneData::getY);
}

int ScaleTimeline::getPropertyId() { return (TimelineType_Scale << 24) + boneIndex; }

// Does not go through applyOffsets because scale keys multiply the setup value instead of adding
// to it: setup 2 with a key of 1.5 aims at 3.
void ScaleTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha, MixBlend blend,
                          MixDirection direction) {
    Bone* bone = activeBone(skeleton);
    if (bone == nullptr) return;
    const BoneData& data = bone->getData();
    if (time < frames[0]) {
        bone->setScaleX(blend::beforeFirst(bone->getScaleX(), data.getScaleX(), alpha, blend));
        bone->setScaleY(blend::beforeFirst(bone->getScaleY(), data.getScaleY(), alpha, blend));
        return;
    }
    float x, y;
    valuesAt(time, x, y);
    x *= data.getScaleX();  // keys are factors of the setup scale
    y *= data.getScaleY();
    // At full alpha the target is written directly and the sign handling below is skipped. Add
    // contributes only the difference from setup: a current scale of 2.5, setup 2 and target 3
    // give 3.5.
    if (alpha == 1) {
        if (blend == MixBlend_Add) {
            bone->setScaleX(bone->getScaleX() + x - data.getScaleX());
            bone->setScaleY(bone->getScaleY() + y - data.getScaleY());
        } else {
            bone->setScaleX(x);
            bone->setScaleY(y);
        }
        return;
    }
    if (direction == MixDirection_Out && blend != MixBlend_Add) {
        // Mixing out keeps the sign of the pose's scale instead of passing through 0.
        const float baseX = blend == MixBlend_Setup ? data.getScaleX() : bone->getScaleX();
        const float baseY = blend == MixBlend_Setup ? data.getScaleY() : bone->getScaleY();
        // A current scale of -1 and a target of 0.5 give -0.5 here, so the mix stays on the
        // negative side. Add is left out because it adds a difference and has no target to move
        // to.
        x = std::fabs(x) * signOrOne(baseX);
        y = std::fabs(y) * signOrOne(baseY);
    }
    bone->setScaleX(blend::keyed(bone->getScaleX(), data.getScaleX(), x, alpha, blend));
    bone->setScaleY(blend::keyed(bone->getScaleY(), data.getScaleY(), y, alpha, blend));
}

// The inherited frames and bone index are the same as for translation, so the type bits alone keep
// the two ids apart.
int ShearTimeline::getPropertyId() { return (TimelineType_Shear << 24) + boneIndex; }

void ShearTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha, MixBlend blend,
                          MixDirection) {
    applyOffsets(skeleton, time, alpha, blend, &Bone::getShearX, &Bone::setShearX, &Bone::getShearY, &Bone::setShearY,
                 &BoneData::getShearX, &BoneData::getShearY);
}

} // namespace spine
