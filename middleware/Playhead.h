#pragma once
// The playhead of the cached players (the cached skeleton animation and the
// cached armature display): the time into the current pass, the frame that
// time shows, the passes played, and the update at which the start and the
// end-of-pass events fall. Both players step this one type, so the same time
// shows the same frame in either.
#include <cstdint>

namespace kestrel::middleware {

// What a player does for its playhead during a step: it records frames of the
// animation on demand and tells its listeners. The record is asked again after
// every event, since a listener may start another play, leave the player
// without a record or dispose of the player.
class PlayheadRecording {
public:
    // Tells the start of a play. False when the player cannot go on: it has no
    // record any more, or it was disposed of.
    virtual bool tellStart() = 0;
    // Records frames up to the index (a recording stops short at its end).
    virtual void recordTo(int32_t frameIndex) = 0;
    virtual bool isRecordComplete() const = 0;
    virtual int32_t recordedFrameCount() const = 0;
    // Tells the end of a pass (every pass, the last one included). False when
    // the player cannot go on.
    virtual bool tellPassEnd() = 0;

protected:
    ~PlayheadRecording() = default;
};

class Playhead {
public:
    // Recordings hold one frame per 1/60 second.
    static constexpr float FrameTime = 1.0f / 60.0f;

    // The frame shown at a time into a pass: the frame the time falls in, or
    // the next one when the time is less than a thousandth of a frame below
    // that one's start (steps of one frame time summed in floats, as a caller
    // may sum them, land a hair below the frame they reach). Times beyond an
    // int's frames give its end, INT32_MAX or INT32_MIN.
    static int32_t frameAt(double seconds);

    // Starts a play of playTimes passes (0 or less: endless), at frame 0.
    void start(int32_t playTimes);

    // Moves the play on by a step in seconds, already scaled by the player's
    // time scales: tells the start at the first step of a play (while its
    // time is still 0), records up to the frame of the new time, and at the
    // record's last frame ends the pass (back to frame 0, or the play stays on
    // the last frame when its passes are done) and tells it. A play that a
    // listener starts goes on from its own start; nothing when complete, or
    // when the step is not finite.
    // The time is summed in a double, in which float steps of about a frame
    // add up without rounding for weeks (in a float, steps of 1/60 s fall a
    // frame behind after about 12 s).
    void advance(float step, PlayheadRecording& recording);

    bool isComplete() const { return complete; }
    int32_t getCurrentFrameIndex() const { return currentFrameIndex; }
    double getTime() const { return accumulatedTime; }
    int32_t getPlayCount() const { return playCount; }
    int32_t getPlayTimes() const { return playTimes; }

private:
    int32_t currentFrameIndex = -1;
    double accumulatedTime = 0;
    int32_t playCount = 0;  // passes done in the current play
    int32_t playTimes = 0;
    bool complete = true;   // the play's passes are done, or nothing was played
    uint32_t playSerial = 0;  // counts plays, so a step knows a listener started one
};

} // namespace kestrel::middleware
