#pragma once
// Timelines are the keyed tracks of an animation, one property each. apply poses
// the skeleton at a time, combining the keyed value with the current or setup
// value as the blend mode says:
//   setup:   setup + (keyed - setup) * alpha
//   first:   current + (keyed - current) * alpha; before the first key, toward setup
//   replace: current + (keyed - current) * alpha; before the first key, no change
//   add:     current + (keyed - setup) * alpha
// CurveTimeline adds the easing between keys: linear, stepped or a cubic Bézier.
#include <cstddef>
#include <cstdint>

#include "spine-runtime/Enums.h"
#include "spine-runtime/Extension.h"
#include "spine-runtime/Vector.h"

namespace spine {

class Event;
class Skeleton;

class Timeline : public SpineObject {
public:
    // Fires events with key times in (lastTime, time] into events (when not null).
    virtual void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* events, float alpha,
                       MixBlend blend, MixDirection direction) = 0;
    // Tells the kind of property and, where there is one, which bone, slot or constraint.
    virtual int getPropertyId() = 0;

protected:
    // The offset in frames of the last frame (entries floats each) whose time is
    // at most time; time must not be before the first frame.
    static size_t frameAtOrBefore(const Vector<float>& frames, size_t entries, float time);
};

class CurveTimeline : public Timeline {
public:
    static constexpr int LINEAR = 0, STEPPED = 1, BEZIER = 2;

    explicit CurveTimeline(int frameCount);

    int getPropertyId() override = 0;

    size_t getFrameCount() const { return types.size() + 1; }
    void setLinear(size_t frameIndex);
    void setStepped(size_t frameIndex);
    // A Bézier from (0, 0) to (1, 1) with the inner control points given.
    void setCurve(size_t frameIndex, float cx1, float cy1, float cx2, float cy2);
    // The percent (clamped to 0..1) eased by the frame's curve.
    float getCurvePercent(size_t frameIndex, float percent) const;
    float getCurveType(size_t frameIndex) const;

protected:
    // Where time falls among frames (entries floats each, time first; time at or
    // after the first frame): the frame before and the eased percent toward the
    // next one (0 at or after the last frame).
    void locate(const Vector<float>& frames, size_t entries, float time, size_t& frame, float& percent) const;
    // Value j of the located position.
    static float valueAt(const Vector<float>& frames, size_t entries, size_t frame, float percent, size_t j) {
        const float value = frames[frame + j];
        return percent != 0 ? value + (frames[frame + entries + j] - value) * percent : value;
    }

private:
    static constexpr size_t bezierSegments = 10;
    // cx1, cy1, cx2, cy2, then x, y at t = 1/segments .. (segments - 1)/segments.
    static constexpr size_t bezierSize = 4 + 2 * (bezierSegments - 1);

    Vector<unsigned char> types;
    Vector<uint32_t> bezierOffsets;
    Vector<float> bezierData;
};

} // namespace spine
