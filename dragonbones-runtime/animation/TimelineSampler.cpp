/*
 * Finds, for a frame position, the keyframe that applies and the eased progress to the next one,
 * reading packed integer arrays in place. sample() adjusts the position by the timeline's scale
 * and offset, looks up the key in a per-frame table, and passes the linear progress between two
 * keys to ease(). The sampler keeps references and a raw pointer into the data, so the data must
 * outlive it and its timeline array must not be reallocated meanwhile.
 */
#include "dragonbones-runtime/animation/TimelineSampler.h"

#include <algorithm>
#include <cmath>

#include "dragonbones-runtime/core/DragonBonesEnums.h"
#include "dragonbones-runtime/model/AnimationData.h"
#include "dragonbones-runtime/model/DragonBonesData.h"

namespace dragonBones {

namespace {
// Fractions are stored as integers: a curve sample of 5000 means 0.5, and an easing of 50 means
// 0.5.
constexpr float CurveSampleScale = 10000.0f;
constexpr float EasingScale = 100.0f;
} // namespace

// _keyCount is read through _record, so _record must stay declared before it in the class.
TimelineSampler::TimelineSampler(const DragonBonesData& data, const AnimationData& animation,
                                 const TimelineData& timeline)
    : _data(data),
      _animation(animation),
      _timeline(timeline),
      _record(data.timelineArray.data() + timeline.offset),
      _keyCount(_record[static_cast<int>(BinaryOffset::TimelineKeyFrameCount)]) {}

unsigned TimelineSampler::valueCount() const { return _record[static_cast<int>(BinaryOffset::TimelineFrameValueCount)]; }
unsigned TimelineSampler::valueOffset() const { return _record[static_cast<int>(BinaryOffset::TimelineFrameValueOffset)]; }

// Adds the animation's base to the key's own offset, giving an index into the frame array.
unsigned TimelineSampler::frameRecordOf(unsigned keyIndex) const {
    return _animation.frameOffset + _record[static_cast<int>(BinaryOffset::TimelineFrameOffset) + keyIndex];
}

float TimelineSampler::ease(const int16_t* frame, float progress) {
    const auto tween = static_cast<TweenType>(frame[static_cast<int>(BinaryOffset::FrameTweenType)]);
    switch (tween) {
    case TweenType::None: return 0.0f;
    case TweenType::Line: return progress;
    case TweenType::Curve: {
        const int count = frame[static_cast<int>(BinaryOffset::FrameTweenEasingOrCurveSampleCount)];
        if (count <= 0) return progress;
        const int16_t* samples = frame + static_cast<int>(BinaryOffset::FrameCurveSamples);
        // Samples at i / (count + 1), i = 1 ... count; 0 and 1 at the ends.
        const float x = progress * static_cast<float>(count + 1);
        // With 3 samples, progress 0.6 gives x = 2.4: index 2, fraction 0.4, between the second
        // and third sample. At progress 1 the clamp keeps index 3 with fraction 1, which yields
        // exactly 1.
        const int index = std::clamp(static_cast<int>(std::floor(x)), 0, count);
        const float fraction = x - static_cast<float>(index);
        const float from = index == 0 ? 0.0f : samples[index - 1] / CurveSampleScale;
        const float to = index >= count ? 1.0f : samples[index] / CurveSampleScale;
        return from + (to - from) * fraction;
    }
    case TweenType::QuadIn:
    case TweenType::QuadOut:
    case TweenType::QuadInOut: {
        // The field that holds the sample count for a curve holds the easing strength here. It
        // blends from linear at 0 to fully quadratic at 1: QuadIn at progress 0.5 with strength
        // 0.5 gives 0.375.
        const float strength = frame[static_cast<int>(BinaryOffset::FrameTweenEasingOrCurveSampleCount)] / EasingScale;
        float eased;
        if (tween == TweenType::QuadIn) {
            eased = progress * progress;
        } else if (tween == TweenType::QuadOut) {
            eased = 1.0f - (1.0f - progress) * (1.0f - progress);
        } else {
            eased = progress < 0.5f ? 2.0f * progress * progress : 1.0f - 2.0f * (1.0f - progress) * (1.0f - progress);
        }
        return progress + strength * (eased - progress);
    }
    }
    return progress;
}

TimelineSample TimelineSampler::sample(float framePosition) const {
    TimelineSample result;
    const auto frameCount = static_cast<float>(_animation.frameCount);
    const float scale = _record[static_cast<int>(BinaryOffset::TimelineScale)] / 100.0f;
    const float offset = _record[static_cast<int>(BinaryOffset::TimelineOffset)] / 100.0f;
    float position = framePosition;
    if (scale != 1.0f || offset != 0.0f) {
        position = framePosition * scale + offset * frameCount;
        // Only positions past the end wrap, so the last frame itself does not become frame 0. With
        // scale 2, offset 0.5 and 24 frames, frame 10 becomes 32 and wraps to 8.
        if (frameCount > 0.0f && position > frameCount) position = std::fmod(position, frameCount);
    }
    position = std::clamp(position, 0.0f, frameCount);
    const auto frameIndex = static_cast<unsigned>(std::floor(position));
    unsigned key = 0;
    if (_timeline.frameIndicesOffset >= 0) {
        // The table needs an entry for frameCount as well, as the end position reads it. Without a
        // table, key 0 applies throughout.
        key = _data.frameIndices[static_cast<unsigned>(_timeline.frameIndicesOffset) +
                                 std::min(frameIndex, _animation.frameCount)];
    }
    result.keyIndex = key;
    result.nextKeyIndex = key;
    result.frameRecord = frameRecordOf(key);
    // The last key has nothing to tween towards, so it is held with progress 0.
    if (key + 1 >= _keyCount) return result;
    const int16_t* frame = _data.frameArray.data() + result.frameRecord;
    const float start = frame[static_cast<int>(BinaryOffset::FramePosition)];
    const float end = _data.frameArray[frameRecordOf(key + 1) + static_cast<int>(BinaryOffset::FramePosition)];
    // Also keeps the division below from having a zero divisor.
    if (end <= start) return result;
    const float linear = std::clamp((position - start) / (end - start), 0.0f, 1.0f);
    result.progress = ease(frame, linear);
    // A key without a tween holds its value until the next key, so the next index stays equal to
    // its own.
    if (static_cast<TweenType>(frame[static_cast<int>(BinaryOffset::FrameTweenType)]) != TweenType::None) {
        result.nextKeyIndex = key + 1;
    }
    return result;
}

} // namespace dragonBones
