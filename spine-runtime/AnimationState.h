#pragma once
// Plays animations on numbered tracks of a skeleton. Each track has a current
// track entry and a queue; a new entry crossfades from the one it replaces over
// its mix duration, and entries interrupted while mixing form a chain. Higher
// tracks are applied over lower ones. Listeners (per state and per entry) hear
// start, interrupt, end, complete, dispose and keyed events, delivered after the
// call that caused them has done its work, so they may call the state again.
#include <cfloat>
#include <cstddef>
#include <unordered_set>

#include "spine-runtime/Animation.h"
#include "spine-runtime/Enums.h"
#include "spine-runtime/Extension.h"
#include "spine-runtime/HasRendererObject.h"
#include "spine-runtime/IntSet.h"
#include "spine-runtime/Vector.h"

namespace spine {

class AnimationState;
class AnimationStateData;
class Event;
class RotateTimeline;
class Skeleton;
class TrackEntry;

using AnimationStateListener = void (*)(AnimationState* state, EventType type, TrackEntry* entry, Event* event);

class AnimationStateListenerObject {
public:
    virtual ~AnimationStateListenerObject() = default;
    virtual void callback(AnimationState* state, EventType type, TrackEntry* entry, Event* event) = 0;
};

// One listener of either kind; setting one replaces the other.
class ListenerSlot {
public:
    void set(AnimationStateListener function) {
        this->function = function;
        object = nullptr;
    }
    void set(AnimationStateListenerObject* listener) {
        object = listener;
        function = nullptr;
    }
    void clear() { set(static_cast<AnimationStateListener>(nullptr)); }
    void call(AnimationState* state, EventType type, TrackEntry* entry, Event* event) const {
        if (object != nullptr)
            object->callback(state, type, entry, event);
        else if (function != nullptr)
            function(state, type, entry, event);
    }

private:
    AnimationStateListener function = nullptr;
    AnimationStateListenerObject* object = nullptr;
};

class TrackEntry : public SpineObject, public HasRendererObject {
public:
    TrackEntry() = default;

    Animation* getAnimation() { return animation; }
    TrackEntry* getNext() { return next; }
    TrackEntry* getMixingFrom() { return mixingFrom; }
    TrackEntry* getMixingTo() { return mixingTo; }
    int getTrackIndex() const { return trackIndex; }

    bool getLoop() const { return loop; }
    void setLoop(bool value) { loop = value; }
    bool getHoldPrevious() const { return holdPrevious; }
    void setHoldPrevious(bool value) { holdPrevious = value; }
    float getDelay() const { return delay; }
    void setDelay(float value) { delay = value; }
    float getTrackTime() const { return trackTime; }
    void setTrackTime(float value) { trackTime = value; }
    float getTrackEnd() const { return trackEnd; }
    void setTrackEnd(float value) { trackEnd = value; }
    float getAnimationStart() const { return animationStart; }
    void setAnimationStart(float value) { animationStart = value; }
    float getAnimationEnd() const { return animationEnd; }
    void setAnimationEnd(float value) { animationEnd = value; }
    float getAnimationLast() const { return animationLast; }
    // Also the value the next update starts the event window from.
    void setAnimationLast(float value) { animationLast = nextAnimationLast = value; }
    // The track time mapped into the animation: wrapped while looping, held at the end otherwise.
    float getAnimationTime() const;
    float getTimeScale() const { return timeScale; }
    void setTimeScale(float value) { timeScale = value; }
    float getAlpha() const { return alpha; }
    void setAlpha(float value) { alpha = value; }
    float getEventThreshold() const { return eventThreshold; }
    void setEventThreshold(float value) { eventThreshold = value; }
    float getAttachmentThreshold() const { return attachmentThreshold; }
    void setAttachmentThreshold(float value) { attachmentThreshold = value; }
    float getDrawOrderThreshold() const { return drawOrderThreshold; }
    void setDrawOrderThreshold(float value) { drawOrderThreshold = value; }
    float getMixTime() const { return mixTime; }
    void setMixTime(float value) { mixTime = value; }
    float getMixDuration() const { return mixDuration; }
    void setMixDuration(float value) { mixDuration = value; }
    MixBlend getMixBlend() const { return mixBlend; }
    void setMixBlend(MixBlend value) { mixBlend = value; }
    // Whether the track time has reached the animation's end.
    bool isComplete() const { return trackTime >= animationEnd - animationStart; }
    // Forgets the turning directions its rotate timelines chose while mixing.
    void resetRotationDirections() { timelinesRotation.clear(); }

    // One listener for this entry only; setting either kind replaces the other.
    void setListener(AnimationStateListener function) { listener.set(function); }
    void setListener(AnimationStateListenerObject* object) { listener.set(object); }

private:
    friend class AnimationState;
    void reset();

    Animation* animation = nullptr;
    TrackEntry* next = nullptr;
    TrackEntry* mixingFrom = nullptr;
    TrackEntry* mixingTo = nullptr;
    ListenerSlot listener;
    int trackIndex = 0;
    bool loop = false, holdPrevious = false;
    float eventThreshold = 0, attachmentThreshold = 0, drawOrderThreshold = 0;
    float animationStart = 0, animationEnd = 0, animationLast = -1, nextAnimationLast = -1;
    float delay = 0, trackTime = 0, trackLast = -1, nextTrackLast = -1, trackEnd = FLT_MAX, timeScale = 1;
    float alpha = 1, mixTime = 0, mixDuration = 0, interruptAlpha = 1;
    MixBlend mixBlend = MixBlend_Replace;
    Vector<int> timelineMode;
    Vector<int> timelineKinds;  // each timeline's TimelineType
    Vector<TrackEntry*> timelineHoldMix;
    Vector<float> timelinesRotation;
};

// Listener events waiting for delivery.
class EventQueue {
public:
    struct Entry {
        EventType type;
        TrackEntry* entry;
        Event* event;
    };
    Vector<Entry> pending;
    bool drainDisabled = false;
    bool draining = false;
};

class AnimationState : public SpineObject, public HasRendererObject {
public:
    // Track indices at or above this are refused (the call returns null).
    static constexpr size_t maxTracks = 1024;

    explicit AnimationState(AnimationStateData* data);
    ~AnimationState() override;
    // Deletes the state. Called while one of its calls is under way (from a
    // listener), the state instead lets go at once of everything outside
    // itself (its data, its entries' animations, the rest of its events, its
    // listeners), does nothing more when called, and is deleted when that
    // outermost call returns.
    static void dispose(AnimationState* state);
    AnimationState(const AnimationState&) = delete;
    AnimationState& operator=(const AnimationState&) = delete;

    // Advances every track by delta (times the state's and each entry's time scale).
    void update(float delta);
    // Poses the skeleton; false when no track was applied.
    bool apply(Skeleton& skeleton);

    // Null when the animation (or name) is unknown or the track index too large.
    TrackEntry* setAnimation(size_t trackIndex, const String& animationName, bool loop);
    TrackEntry* setAnimation(size_t trackIndex, Animation* animation, bool loop);
    // delay > 0: seconds after the previous entry started; delay <= 0: so that the
    // mix ends when the previous entry (its next loop, when looping) ends, plus delay.
    TrackEntry* addAnimation(size_t trackIndex, const String& animationName, bool loop, float delay);
    TrackEntry* addAnimation(size_t trackIndex, Animation* animation, bool loop, float delay);
    TrackEntry* setEmptyAnimation(size_t trackIndex, float mixDuration);
    TrackEntry* addEmptyAnimation(size_t trackIndex, float mixDuration, float delay);
    void setEmptyAnimations(float mixDuration);
    // Ends the track's entries; the pose stays as last applied.
    void clearTrack(size_t trackIndex);
    void clearTracks();

    TrackEntry* getCurrent(size_t trackIndex);
    // Null once the state was disposed of.
    AnimationStateData* getData() { return data; }
    Vector<TrackEntry*>& getTracks() { return tracks; }
    float getTimeScale() const { return timeScale; }
    void setTimeScale(float value) { timeScale = value; }

    // One listener for every entry; setting either kind replaces the other.
    void setListener(AnimationStateListener function) { listener.set(function); }
    void setListener(AnimationStateListenerObject* object) { listener.set(object); }
    // While disabled, listener events wait in the queue.
    void disableQueue() { queue.drainDisabled = true; }
    void enableQueue() { queue.drainDisabled = false; }

private:
    enum TimelineMode { Subsequent = 0, First = 1, Hold = 2, HoldMix = 3 };
    // One public call that may run listeners, counted while it lasts.
    class Call;

    // Every entry still known: on tracks, queued, mixing out, waiting for its
    // dispose event, or pooled.
    std::unordered_set<TrackEntry*> knownEntries() const;

    TrackEntry* expandToIndex(size_t index);
    TrackEntry* newTrackEntry(size_t trackIndex, Animation* animation, bool loop, TrackEntry* last);
    TrackEntry* queueAnimation(size_t trackIndex, Animation* animation, bool loop, float delay, const float* mixDuration);
    void setCurrent(size_t index, TrackEntry* current, bool interrupt);
    void disposeNext(TrackEntry* entry);
    void updateMixingFrom(TrackEntry* to, float delta);
    float applyMixingFrom(TrackEntry* to, Skeleton& skeleton, MixBlend blend);
    void applyRotateTimeline(RotateTimeline& timeline, Skeleton& skeleton, float time, float alpha, MixBlend blend,
                             Vector<float>& rotations, size_t index);
    void queueEvents(TrackEntry* entry);
    void computeModes();
    void computeHold(TrackEntry* entry);

    void queueEvent(EventType type, TrackEntry* entry, Event* event = nullptr);
    // End, then dispose: the entry is no longer used.
    void queueEnd(TrackEntry* entry);
    void queueDispose(TrackEntry* entry);
    void drain();

    AnimationStateData* data;
    Animation emptyAnimation;
    Vector<TrackEntry*> tracks;
    Vector<Event*> events;
    Vector<TrackEntry*> pool;
    EventQueue queue;
    IntSet propertyIds;
    IntSet nextIds;  // scratch: the property ids of the entry mixed to
    ListenerSlot listener;
    bool animationsChanged = false;
    float timeScale = 1;
    int callDepth = 0;
    bool disposed = false;
};

} // namespace spine
