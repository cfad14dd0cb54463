#pragma once
// A skeleton renderer with an animation state: tracks of animations, mixing,
// and the listeners through which scripts hear of starts, interruptions, ends,
// completions, disposals and timeline events. Its update step advances the
// state by the frame time scaled by its own and the global time scale.
#include "spine-integration/SkeletonRenderer.h"

#include <functional>

namespace spine {

class Animation;
class AnimationState;
class AnimationStateData;
class Event;
class TrackEntry;

using StartListener = std::function<void(TrackEntry*)>;
using InterruptListener = std::function<void(TrackEntry*)>;
using EndListener = std::function<void(TrackEntry*)>;
using DisposeListener = std::function<void(TrackEntry*)>;
using CompleteListener = std::function<void(TrackEntry*)>;
using EventListener = std::function<void(TrackEntry*, Event*)>;

// The per-entry listeners, held as the entry's renderer object.
struct TrackEntryListeners {
    StartListener startListener;
    InterruptListener interruptListener;
    EndListener endListener;
    DisposeListener disposeListener;
    CompleteListener completeListener;
    EventListener eventListener;
};

class SkeletonAnimation : public SkeletonRenderer {
public:
    static SkeletonAnimation* create();
    static SkeletonAnimation* createWithJsonFile(const std::string& skeletonDataFile, const std::string& atlasFile,
                                                 float scale = 1);
    static SkeletonAnimation* createWithJsonFile(const std::string& skeletonDataFile, Atlas* atlas, float scale = 1);
    static SkeletonAnimation* createWithBinaryFile(const std::string& skeletonDataFile, const std::string& atlasFile,
                                                   float scale = 1);
    static SkeletonAnimation* createWithBinaryFile(const std::string& skeletonDataFile, Atlas* atlas,
                                                   float scale = 1);
    static void setGlobalTimeScale(float value);
    static float getGlobalTimeScale();

    SkeletonAnimation() = default;
    ~SkeletonAnimation() override;

    void update(float deltaTime) override;
    void initialize() override;
    virtual void handleStateEvent(TrackEntry* entry, int32_t type, Event* event);
    virtual void handleTrackEntryEvent(TrackEntry* entry, int32_t type, Event* event);

    TrackEntry* setAnimation(int32_t trackIndex, const std::string& name, bool loop);
    TrackEntry* addAnimation(int32_t trackIndex, const std::string& name, bool loop, float delay = 0);
    TrackEntry* setEmptyAnimation(int32_t trackIndex, float mixDuration);
    TrackEntry* addEmptyAnimation(int32_t trackIndex, float mixDuration, float delay);
    void setEmptyAnimations(float mixDuration);
    void clearTrack(int32_t trackIndex = 0);
    void clearTracks();
    TrackEntry* getCurrent(int32_t trackIndex = 0);
    AnimationState* getState() const { return state; }
    Animation* findAnimation(const std::string& name) const;
    void setMix(const std::string& fromAnimation, const std::string& toAnimation, float duration);
    void setAnimationStateData(AnimationStateData* data);

    void setStartListener(const StartListener& listener) { startListener = listener; }
    void setInterruptListener(const InterruptListener& listener) { interruptListener = listener; }
    void setEndListener(const EndListener& listener) { endListener = listener; }
    void setDisposeListener(const DisposeListener& listener) { disposeListener = listener; }
    void setCompleteListener(const CompleteListener& listener) { completeListener = listener; }
    void setEventListener(const EventListener& listener) { eventListener = listener; }
    void setTrackStartListener(TrackEntry* entry, const StartListener& listener);
    void setTrackInterruptListener(TrackEntry* entry, const InterruptListener& listener);
    void setTrackEndListener(TrackEntry* entry, const EndListener& listener);
    void setTrackDisposeListener(TrackEntry* entry, const DisposeListener& listener);
    void setTrackCompleteListener(TrackEntry* entry, const CompleteListener& listener);
    void setTrackEventListener(TrackEntry* entry, const EventListener& listener);

protected:
    // The animation state goes first: its tracks point into the skeleton data.
    void releaseSkeleton() override;
    // Advances and applies the state by step, without the scales.
    void advance(float step);
    AnimationState* state = nullptr;
    bool ownsStateData = false;

private:
    void installState(AnimationState* newState);
    // Drops the state, its entries without events, and its data when owned.
    void releaseState();
    TrackEntryListeners* listenersOf(TrackEntry* entry);
    StartListener startListener;
    InterruptListener interruptListener;
    EndListener endListener;
    DisposeListener disposeListener;
    CompleteListener completeListener;
    EventListener eventListener;
};

} // namespace spine
