/*
 * Finds where a time falls among a timeline's keys and eases the way to the next one. A subclass
 * keeps its own flat frames and hands them to locate, which searches for the key at or before the
 * time, turns the time into a fraction of the gap and passes that through the gap's curve. Curves
 * are set up beforehand per gap, and Bézier ones keep their control points and samples in one
 * shared array that getCurvePercent reads.
 */
#include "spine-runtime/Timeline.h"

#include <cmath>

#include "spine-runtime/MathUtil.h"

namespace spine {

size_t Timeline::frameAtOrBefore(const Vector<float>& frames, size_t entries, float time) {
    const size_t count = frames.size() / entries;
    size_t low = 0, high = count;  // the answer is in [low, high)
    // low moves up on equal times, so of several keys at one time the last wins. With 5 entries
    // and keys at 0, 1 and 2, time 1.5 ends on key 1 and returns 5.
    while (high - low > 1) {
        const size_t middle = low + (high - low) / 2;
        if (frames[middle * entries] <= time)
            low = middle;
        else
            high = middle;
    }
    return low * entries;
}

// Curves belong to the gaps between keys, so 4 keys have 3 and a single key has none.
CurveTimeline::CurveTimeline(int frameCount)
    : types(frameCount > 1 ? static_cast<size_t>(frameCount - 1) : 0, static_cast<unsigned char>(LINEAR)),
      bezierOffsets(types.size(), 0) {}

void CurveTimeline::setLinear(size_t frameIndex) {
    if (frameIndex < types.size()) types[frameIndex] = LINEAR;
}

void CurveTimeline::setStepped(size_t frameIndex) {
    if (frameIndex < types.size()) types[frameIndex] = STEPPED;
}

void CurveTimeline::setCurve(size_t frameIndex, float cx1, float cy1, float cx2, float cy2) {
    if (frameIndex >= types.size()) return;
    if (!std::isfinite(cx1) || !std::isfinite(cy1) || !std::isfinite(cx2) || !std::isfinite(cy2)) {
        types[frameIndex] = LINEAR;
        return;
    }
    // Control x values inside 0..1 keep x(t) monotone, so every x has one t.
    cx1 = MathUtil::clamp(cx1, 0, 1);
    cx2 = MathUtil::clamp(cx2, 0, 1);
    // A frame that is already Bézier overwrites its block; otherwise a new one is appended.
    // Offsets are stored, not pointers, because growing may move the data.
    if (types[frameIndex] != BEZIER) {
        bezierOffsets[frameIndex] = static_cast<uint32_t>(bezierData.size());
        bezierData.resize(bezierData.size() + bezierSize);
    }
    types[frameIndex] = BEZIER;
    float* data = &bezierData[bezierOffsets[frameIndex]];
    data[0] = cx1;
    data[1] = cy1;
    data[2] = cx2;
    data[3] = cy2;
    for (size_t k = 1; k < bezierSegments; ++k) {
        const float t = static_cast<float>(k) / bezierSegments, u = 1 - t;
        data[4 + (k - 1) * 2] = 3 * u * u * t * cx1 + 3 * u * t * t * cx2 + t * t * t;
        data[5 + (k - 1) * 2] = 3 * u * u * t * cy1 + 3 * u * t * t * cy2 + t * t * t;
    }
}

float CurveTimeline::getCurveType(size_t frameIndex) const {
    return frameIndex < types.size() ? static_cast<float>(types[frameIndex]) : static_cast<float>(LINEAR);
}

float CurveTimeline::getCurvePercent(size_t frameIndex, float percent) const {
    if (!(percent > 0)) percent = 0;  // also NaN
    if (percent > 1) percent = 1;
    if (frameIndex >= types.size()) return percent;
    if (types[frameIndex] == STEPPED) return 0;
    if (types[frameIndex] != BEZIER) return percent;
    const float* data = &bezierData[bezierOffsets[frameIndex]];
    const float cx1 = data[0], cy1 = data[1], cx2 = data[2], cy2 = data[3];
    // Bracket percent between two stored samples of x(t).
    float lowT = 0, lowX = 0, highT = 1, highX = 1;
    // Samples rise with t, so the first one at or above percent closes the bracket; if none is, it
    // ends at t = 1.
    for (size_t k = 1; k < bezierSegments; ++k) {
        const float x = data[4 + (k - 1) * 2];
        if (x >= percent) {
            highT = static_cast<float>(k) / bezierSegments;
            highX = x;
            break;
        }
        lowT = static_cast<float>(k) / bezierSegments;
        lowX = x;
    }
    // Then solve x(t) = percent inside the bracket: Newton steps, kept inside it.
    float t = highX > lowX ? lowT + (highT - lowT) * (percent - lowX) / (highX - lowX) : lowT;
    for (int i = 0; i < 6; ++i) {
        const float u = 1 - t;
        const float x = 3 * u * u * t * cx1 + 3 * u * t * t * cx2 + t * t * t;
        const float error = x - percent;
        if (std::fabs(error) < 1e-7f) break;
        if (error < 0)
            lowT = t;
        else
            highT = t;
        const float dx = 3 * u * u * cx1 + 6 * u * t * (cx2 - cx1) + 3 * t * t * (1 - cx2);
        // Where x(t) is nearly flat a Newton step would shoot off, so the bracket is halved
        // instead.
        float next = dx > 1e-6f ? t - error / dx : (lowT + highT) / 2;
        if (!(next >= lowT && next <= highT)) next = (lowT + highT) / 2;
        t = next;
    }
    const float u = 1 - t;
    // For control points (0, 1) and (0, 1), x is t cubed: percent 0.125 gives t = 0.5 and returns
    // 0.875. The cy values are not clamped, so the result may leave 0..1.
    return 3 * u * u * t * cy1 + 3 * u * t * t * cy2 + t * t * t;
}

void CurveTimeline::locate(const Vector<float>& frames, size_t entries, float time, size_t& frame,
                           float& percent) const {
    frame = frameAtOrBefore(frames, entries, time);
    percent = 0;
    if (frame + entries >= frames.size()) return;
    const float frameTime = frames[frame], nextTime = frames[frame + entries];
    const float span = nextTime - frameTime;
    // frame counts floats while curves count keys, hence the division. A span of zero or less
    // would spoil the fraction, so it yields 0.
    percent = getCurvePercent(frame / entries, span > 0 ? (time - frameTime) / span : 0);
}

} // namespace spine
