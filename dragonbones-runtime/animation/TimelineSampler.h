#pragma once
// Reads one timeline record of the packed arrays at a frame position: which
// keyframe applies, how far the tween to the next keyframe has come (eased),
// and where the keyframes' values are. The records were checked when the data
// was parsed, so nothing here re-checks bounds.
#include <cstdint>

namespace dragonBones {

class AnimationData;
class DragonBonesData;
class TimelineData;

struct TimelineSample {
    unsigned keyIndex = 0;     // keyframe at or before the position
    unsigned nextKeyIndex = 0; // the keyframe tweened towards (== keyIndex when holding)
    float progress = 0.0f;     // eased progress from keyIndex to nextKeyIndex
    unsigned frameRecord = 0;  // index of the keyframe's record in the frame array
};

class TimelineSampler {
public:
    TimelineSampler(const DragonBonesData& data, const AnimationData& animation, const TimelineData& timeline);

    // framePosition is in the animation's frames (0 ... frameCount).
    TimelineSample sample(float framePosition) const;
    unsigned keyFrameCount() const { return _keyCount; }
    unsigned valueCount() const;
    unsigned valueOffset() const;
    unsigned frameRecordOf(unsigned keyIndex) const;
    const DragonBonesData& data() const { return _data; }
    const AnimationData& animation() const { return _animation; }
    const uint16_t* record() const { return _record; }

    // Eases a linear progress with the tween of the keyframe record.
    static float ease(const int16_t* frameRecord, float progress);

private:
    const DragonBonesData& _data;
    const AnimationData& _animation;
    const TimelineData& _timeline;
    const uint16_t* _record;
    unsigned _keyCount;
};

} // namespace dragonBones
