#include "middleware/Playhead.h"

#include <cmath>

namespace kestrel::middleware {

int32_t Playhead::frameAt(double seconds) {
    const double frame = std::floor(seconds / double(FrameTime) + 0.001);
    // A time past what an int counts (a huge time scale) lies past every
    // recording's end; the comparisons also keep the conversion defined.
    if (frame >= double(INT32_MAX)) return INT32_MAX;
    if (frame <= double(INT32_MIN)) return INT32_MIN;
    return int32_t(frame);
}

void Playhead::start(int32_t times) {
    ++playSerial;
    playTimes = times;
    accumulatedTime = 0;
    complete = false;
    playCount = 0;
    currentFrameIndex = 0;
}

void Playhead::advance(float step, PlayheadRecording& recording) {
    // A step that is not a number of seconds (a time scale of NaN or
    // infinity) moves nothing, so the time stays one a frame can be read from.
    if (complete || !std::isfinite(step)) return;
    if (accumulatedTime <= 0.00001f && playCount == 0) {
        // The listener may have started another play (or the same again),
        // which this step goes on with from its start, or run this one out.
        if (!recording.tellStart() || complete) return;
    }
    accumulatedTime += step;
    int32_t frameIndex = frameAt(accumulatedTime);
    if (!recording.isRecordComplete()) recording.recordTo(frameIndex);
    const int32_t lastFrame = recording.recordedFrameCount() - 1;
    if (recording.isRecordComplete() && frameIndex >= lastFrame) {
        accumulatedTime = 0;
        ++playCount;
        if (playTimes > 0 && playCount >= playTimes) {
            playCount = 0;
            complete = true;
            frameIndex = lastFrame;
        } else {
            frameIndex = 0;
        }
        // A play started by a listener of the pass's end keeps its own first frame.
        const uint32_t play = playSerial;
        if (!recording.tellPassEnd() || playSerial != play) return;
    }
    currentFrameIndex = frameIndex;
}

} // namespace kestrel::middleware
