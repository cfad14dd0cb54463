/*
 * Plays animations on numbered tracks, where a track has a current entry, a queue behind it (next)
 * and a chain of older entries it still mixes from (mixingFrom). update moves the times on and
 * starts queued entries; apply poses the skeleton at those times and records what it posed, which
 * the next update takes over as the last times. Changes to the tracks queue listener events, and
 * drain delivers them once the links are consistent again. An entry returns to the pool only after
 * its dispose event was delivered. The calls that drain hold a Call, because a listener may
 * dispose of the state in the middle of one.
 */
#include "spine-runtime/AnimationState.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "spine-runtime/AnimationStateData.h"
#include "spine-runtime/Bone.h"
#include "spine-runtime/BoneData.h"
#include "spine-runtime/Event.h"
#include "spine-runtime/MathUtil.h"
#include "spine-runtime/SkeletonData.h"
#include "spine-runtime/Skeleton.h"
#include "spine-runtime/Timelines.h"

namespace spine {

namespace {
// The type sits above the low 24 bits of the property id: (5 << 24) + 3 gives 5.
int timelineType(Timeline* timeline) { return timeline->getPropertyId() >> 24; }
} // namespace

// ----- Track entries -----

float TrackEntry::getAnimationTime() const {
    // A loop wraps within the played part: with start 1, end 3 and trackTime 5 the result is
    // fmod(5, 2) + 1 = 2. Without loop the same numbers give 3, so the last pose is held.
    if (loop) {
        const float duration = animationEnd - animationStart;
        if (duration == 0) return animationStart;
        return std::fmod(trackTime, duration) + animationStart;
    }
    return std::min(trackTime + animationStart, animationEnd);
}

// Runs just before an entry is pooled. newTrackEntry does not set these links, lists and the
// listener again, so whatever is left here would turn up in the next use of the entry.
void TrackEntry::reset() {
    animation = nullptr;
    next = mixingFrom = mixingTo = nullptr;
    listener.clear();
    timelineMode.clear();
    timelineKinds.clear();
    timelineHoldMix.clear();
    timelinesRotation.clear();
    setRendererObject(nullptr);
}

// ----- State -----

// Counts the call for as long as it lasts; the outermost call of a state
// disposed of meanwhile deletes it as it returns (nothing of the state is
// used after that).
class AnimationState::Call {
public:
    explicit Call(AnimationState& state) : state(state) { ++state.callDepth; }
    ~Call() {
        if (--state.callDepth == 0 && state.disposed) delete &state;
    }
    // A copy would lower the depth a second time for a single increment.
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    // Whether the state was disposed of: the call then does nothing more.
    bool stopped() const { return state.disposed; }

private:
    AnimationState& state;
};

// The empty animation has no timelines and no duration; the empty-animation calls mix to it to
// fade a track out.
AnimationState::AnimationState(AnimationStateData* data) : data(data), emptyAnimation("<empty>", {}, 0) {}

// Collects the entries the state owns, each once. The set is needed because an entry can be
// reached in two ways: during a drain, one that is already pooled still has its dispose event in
// pending, and the destructor must not delete it twice.
std::unordered_set<TrackEntry*> AnimationState::knownEntries() const {
    std::unordered_set<TrackEntry*> entries(pool.begin(), pool.end());
    for (TrackEntry* track : tracks) {
        for (TrackEntry* entry = track; entry != nullptr; entry = entry->mixingFrom) {
            entries.insert(entry);
            for (TrackEntry* queued = entry->next; queued != nullptr; queued = queued->next) entries.insert(queued);
        }
    }
    // Entries taken off a track no longer hang on it; until the drain their dispose event is what
    // still leads to them.
    for (const EventQueue::Entry& pending : queue.pending)
        if (pending.type == EventType_Dispose) entries.insert(pending.entry);
    return entries;
}

AnimationState::~AnimationState() {
    for (TrackEntry* entry : knownEntries()) delete entry;
}

void AnimationState::dispose(AnimationState* state) {
    if (state == nullptr) return;
    // Outside any call nothing is using the state, so it can go at once. Inside one it is only
    // emptied here, and the outermost Call deletes it.
    if (state->callDepth == 0) {
        delete state;
        return;
    }
    // Its owner frees the data (and the skeleton data under it) next: the
    // entries, which script may still hold, keep no pointer into it, and no
    // listener hears of the state again.
    state->disposed = true;
    state->data = nullptr;
    state->listener.clear();
    state->setRendererObject(nullptr);
    state->events.clear();
    // From here on the entries have no animation, so code that continues after a drain has to
    // check disposed before it reads one.
    for (TrackEntry* entry : state->knownEntries()) entry->animation = nullptr;
}

TrackEntry* AnimationState::getCurrent(size_t trackIndex) {
    return trackIndex < tracks.size() ? tracks[trackIndex] : nullptr;
}

// Grows the track list with null slots up to the index; null means the track is empty.
// setAnimation and queueAnimation check the index against maxTracks first, since the list grows as
// far as it is asked to.
TrackEntry* AnimationState::expandToIndex(size_t index) {
    if (index < tracks.size()) return tracks[index];
    tracks.resize(index + 1, nullptr);
    return nullptr;
}

void AnimationState::update(float delta) {
    const Call call(*this);
    if (call.stopped()) return;
    delta *= timeScale;
    for (size_t i = 0; i < tracks.size(); ++i) {
        TrackEntry* current = tracks[i];
        if (current == nullptr) continue;
        // Takes over what the last apply posed. Without an apply in between these stay as they
        // are, so the next apply still covers the whole span and skips no keys.
        current->animationLast = current->nextAnimationLast;
        current->trackLast = current->nextTrackLast;
        float currentDelta = delta * current->timeScale;
        if (current->delay > 0) {
            // The delay is used up first and only the rest counts as playing time: with delay 0.5
            // and a step of 0.75 the delay becomes -0.25 and the track moves on by 0.25.
            current->delay -= currentDelta;
            if (current->delay > 0) continue;
            currentDelta = -current->delay;
            current->delay = 0;
        }
        TrackEntry* next = current->next;
        if (next != nullptr) {
            // The queued entry starts once this one has played for its delay; it
            // takes the time played past that point.
            const float past = current->trackLast - next->delay;
            if (past >= 0) {
                // trackLast is the time last applied, so this step's delta comes on top of the
                // time past the delay. With delay 2, trackLast 2.5, delta 0.1 and time scales of
                // 1, next starts at 0.6. A time scale of 0 would divide by zero and adds nothing.
                next->delay = 0;
                next->trackTime +=
                    current->timeScale == 0 ? 0 : (past / current->timeScale + delta) * next->timeScale;
                current->trackTime += currentDelta;
                // Cut before the switch: the old entry lives on as mixingFrom and must not keep
                // the promoted entry as its queue.
                current->next = nullptr;
                setCurrent(i, next, true);
                // The continue below skips updateMixingFrom, so the mix times along the chain are
                // moved on here.
                for (TrackEntry* entry = next; entry->mixingFrom != nullptr; entry = entry->mixingFrom)
                    entry->mixTime += delta;
                continue;
            }
        } else if (current->trackLast >= current->trackEnd && current->mixingFrom == nullptr) {
            // Past its end with nothing queued: the track is done.
            tracks[i] = nullptr;
            // The test uses the applied time, so apply has already had a pass at or past trackEnd
            // before the track is dropped.
            queueEnd(current);
            continue;
        }
        if (current->mixingFrom != nullptr) updateMixingFrom(current, delta);
        current->trackTime += currentDelta;
    }
    // Delivered after the loop, as listeners may set, clear or add tracks.
    drain();
}

void AnimationState::updateMixingFrom(TrackEntry* to, float delta) {
    TrackEntry* from = to->mixingFrom;
    if (from == nullptr) return;
    // Oldest mix first, so a finished one further down has already dropped its chain when this
    // level is handled.
    updateMixingFrom(from, delta);
    from->animationLast = from->nextAnimationLast;
    from->trackLast = from->nextTrackLast;
    // Mixed out once the mix has run its duration and was applied at least once.
    if (to->mixTime > 0 && to->mixTime >= to->mixDuration) {
        // The whole chain under from ends with it; otherwise the older entries would hang on an
        // entry that is about to be pooled.
        to->mixingFrom = nullptr;
        while (from != nullptr) {
            TrackEntry* older = from->mixingFrom;
            queueEnd(from);
            from = older;
        }
        return;
    }
    from->trackTime += delta * from->timeScale;
    // Mix time runs on the state's delta without the entry's own timeScale, so a slowed entry
    // still mixes in at the normal rate. With a mixDuration of 0 this first moves mixTime past 0,
    // and the next update ends the mix.
    to->mixTime += delta;
}

bool AnimationState::apply(Skeleton& skeleton) {
    const Call call(*this);
    if (call.stopped()) return false;
    // The modes depend on which entries are linked to each other, so they are worked out again
    // before any timeline is applied.
    if (animationsChanged) computeModes();
    bool applied = false;
    for (size_t i = 0; i < tracks.size(); ++i) {
        TrackEntry* current = tracks[i];
        if (current == nullptr || current->delay > 0) continue;
        applied = true;
        // Track 0 always starts from the setup pose side; higher tracks layer.
        const MixBlend blend = i == 0 ? MixBlend_First : current->mixBlend;
        float mix = current->alpha;
        // The older entries are posed first so that this one lies over them. The result is how far
        // this entry has mixed in: with alpha 0.8, mixTime 0.1 and mixDuration 0.4 the weight is
        // 0.8 * 0.25 = 0.2.
        if (current->mixingFrom != nullptr)
            mix *= applyMixingFrom(current, skeleton, blend);
        else if (current->trackTime >= current->trackEnd && current->next == nullptr)
            mix = 0;  // past its end: mix out to the setup pose before the track is cleared

        const float animationLast = current->animationLast, animationTime = current->getAnimationTime();
        Vector<Timeline*>& timelines = current->animation->getTimelines();
        // Two floats per timeline for applyRotateTimeline: the last difference and whether a turn
        // was chosen. Zeros mean none chosen yet.
        if (current->timelinesRotation.size() != timelines.size() * 2)
            current->timelinesRotation.assign(timelines.size() * 2, 0.0f);
        // The modes are used only while their count matches the timeline list; otherwise the
        // indices would not line up and the track's own blend stands.
        const bool modes = current->timelineMode.size() == timelines.size();
        for (size_t j = 0; j < timelines.size(); ++j) {
            Timeline* timeline = timelines[j];
            MixBlend timelineBlend = blend;
            // The first timeline to set a property mixes from the setup pose, so the previous
            // frame's value does not creep in. A Subsequent one mixes from the pose built so far.
            if (blend != MixBlend_Add && modes && current->timelineMode[j] != Subsequent) timelineBlend = MixBlend_Setup;
            // Only a partial weight can turn either way round, so a full one goes straight to the
            // timeline.
            if (mix < 1 && timelineBlend != MixBlend_Add &&
                (modes ? current->timelineKinds[j] : timelineType(timeline)) == TimelineType_Rotate)
                applyRotateTimeline(*static_cast<RotateTimeline*>(timeline), skeleton, animationTime, mix,
                                    timelineBlend, current->timelinesRotation, j * 2);
            else
                timeline->apply(skeleton, animationLast, animationTime, &events, mix, timelineBlend, MixDirection_In);
        }
        // The events list is shared by the entries, so its keys are queued for this one and
        // cleared before the next entry is applied.
        queueEvents(current);
        events.clear();
        // Only noted here; update makes them the last times. A second apply without an update
        // therefore covers the same span again.
        current->nextAnimationLast = animationTime;
        current->nextTrackLast = current->trackTime;
    }
    drain();
    return applied;
}

// Poses the entry that to is mixing from, with a weight that falls as the mix goes on, and returns
// the progress of that mix, at most 1.
float AnimationState::applyMixingFrom(TrackEntry* to, Skeleton& skeleton, MixBlend blend) {
    TrackEntry* from = to->mixingFrom;
    // The result is not needed: setCurrent already put the progress of the interrupted mix into
    // to->interruptAlpha.
    if (from->mixingFrom != nullptr) applyMixingFrom(from, skeleton, blend);
    float mix = 1;
    // A mixDuration of 0 counts as a finished mix and avoids the division.
    if (to->mixDuration > 0) mix = std::min(1.0f, to->mixTime / to->mixDuration);
    const MixBlend fromBlend = blend == MixBlend_First ? MixBlend_First : from->mixBlend;

    // The comparison is strict, so with the threshold of 0 that newTrackEntry sets, an entry
    // mixing out fires no keys. With 0.5 it fires them until the mix is half done.
    Vector<Event*>* fired = mix < from->eventThreshold ? &events : nullptr;
    const bool attachments = mix < from->attachmentThreshold, drawOrder = mix < from->drawOrderThreshold;
    const float animationLast = from->animationLast, animationTime = from->getAnimationTime();
    Vector<Timeline*>& timelines = from->animation->getTimelines();
    // alphaHold ignores the mix, alphaMix fades with it: alpha 1, interruptAlpha 0.5 and mix 0.25
    // give 0.5 and 0.375.
    const float alphaHold = from->alpha * to->interruptAlpha, alphaMix = alphaHold * (1 - mix);
    if (from->timelinesRotation.size() != timelines.size() * 2)
        from->timelinesRotation.assign(timelines.size() * 2, 0.0f);
    const bool modes = from->timelineMode.size() == timelines.size();
    for (size_t j = 0; j < timelines.size(); ++j) {
        Timeline* timeline = timelines[j];
        const int type = modes ? from->timelineKinds[j] : timelineType(timeline);
        MixBlend timelineBlend = fromBlend;
        float alpha = alphaMix;
        if (fromBlend != MixBlend_Add && modes) {
            switch (from->timelineMode[j]) {
            case First: timelineBlend = MixBlend_Setup; break;
            case Hold:
                // Keeps its weight while the next entry mixes in over it. If this one faded as
                // well, the value would dip towards the setup pose halfway through.
                timelineBlend = MixBlend_Setup;
                alpha = alphaHold;
                break;
            case HoldMix: {
                // Held until the first later entry that does not key it mixes in.
                TrackEntry* holdMix = from->timelineHoldMix[j];
                // With holdMix at mixTime 0.1 of 0.4, progress is 0.25 and three quarters of
                // alphaHold remain. mixTime may run past the duration, hence the floor of 0 below.
                const float progress = holdMix != nullptr && holdMix->mixDuration > 0
                                           ? holdMix->mixTime / holdMix->mixDuration : 1;
                timelineBlend = MixBlend_Setup;
                alpha = alphaHold * std::max(0.0f, 1 - progress);
                break;
            }
            default: break;
            }
        }
        if (type == TimelineType_Attachment || type == TimelineType_DrawOrder) {
            // Shown while under the threshold; past it a first setter restores setup.
            if (type == TimelineType_Attachment ? attachments : drawOrder)
                timeline->apply(skeleton, animationLast, animationTime, fired, alpha, timelineBlend, MixDirection_In);
            else if (timelineBlend == MixBlend_Setup)
                timeline->apply(skeleton, animationLast, animationTime, fired, alpha, timelineBlend, MixDirection_Out);
        } else if (type == TimelineType_Rotate && alpha < 1 && timelineBlend != MixBlend_Add) {
            applyRotateTimeline(*static_cast<RotateTimeline*>(timeline), skeleton, animationTime, alpha, timelineBlend,
                                from->timelinesRotation, j * 2);
        } else {
            timeline->apply(skeleton, animationLast, animationTime, fired, alpha, timelineBlend, MixDirection_Out);
        }
    }
    if (to->mixDuration > 0) queueEvents(from);
    // Cleared also when nothing was queued, or these keys would be delivered as those of the next
    // entry applied.
    events.clear();
    from->nextAnimationLast = animationTime;
    from->nextTrackLast = from->trackTime;
    return mix;
}

// Mixes a rotation by turning the bone from its start by alpha times the difference to the
// timeline's value. rotations keeps the last difference at index and, at index + 1, whether there
// was one.
void AnimationState::applyRotateTimeline(RotateTimeline& timeline, Skeleton& skeleton, float time, float alpha,
                                         MixBlend blend, Vector<float>& rotations, size_t index) {
    const Vector<float>& frames = timeline.getFrames();
    const int boneIndex = timeline.getBoneIndex();
    // Leaves the work to the timeline where there is no turn to remember: at full weight, without
    // keys, before the first key, or with a bone index outside the skeleton.
    if (alpha == 1 || frames.empty() || time < frames[0] || boneIndex < 0 ||
        static_cast<size_t>(boneIndex) >= skeleton.getBones().size()) {
        timeline.apply(skeleton, 0, time, nullptr, alpha, blend, MixDirection_In);
        return;
    }
    Bone& bone = *skeleton.getBones()[static_cast<size_t>(boneIndex)];
    if (!bone.isActive()) return;
    const float setup = bone.getData().getRotation();
    // With the setup blend the bone's present rotation is ignored; otherwise the mix goes on from
    // what lower tracks and older entries left.
    const float from = blend == MixBlend_Setup ? setup : bone.getRotation();
    float difference = MathUtil::wrap180(setup + timeline.rotationAt(time) - from);
    // Keep turning the way chosen so far: take the turn closest to the last one,
    // so a key pair passing the opposite side does not flip the mix around.
    float& last = rotations[index];
    float& chosen = rotations[index + 1];
    // With a last difference of 170, a new one of -175 is moved by one full turn to 185, so the
    // bone keeps turning the same way. A value that is not finite skips this, so that it cannot
    // spoil later differences.
    if (chosen != 0 && std::isfinite(last) && std::isfinite(difference))
        difference += 360.0f * std::round((last - difference) / 360.0f);
    last = difference;
    chosen = 1;
    bone.setRotation(from + difference * alpha);
}

// Queues the keys one entry has just fired, together with a complete event if this step finished a
// loop or reached the end.
void AnimationState::queueEvents(TrackEntry* entry) {
    const float duration = entry->animationEnd - entry->animationStart;
    bool complete;
    if (entry->loop) {
        // Compares whole loops before and after: duration 2, trackLast 3.5 and trackTime 4.1 go
        // from 1 to 2, which completes a loop. The -1 of an entry not yet applied counts as 0
        // loops.
        const float lastLoops = entry->trackLast < 0 ? 0 : std::floor(entry->trackLast / duration);
        complete = duration == 0 || std::floor(entry->trackTime / duration) > lastLoops;
    } else {
        // True for the step that crosses the end, so complete does not repeat while the last pose
        // is held.
        complete = entry->trackTime >= duration && entry->trackLast < duration;
    }
    // Keys fired after the loop's wrap come after the complete event.
    bool completeQueued = false;
    for (Event* event : events) {
        const float time = event->getTime();
        // An entry may play just a part of its animation; keys outside that part are not
        // delivered.
        if (time > entry->animationEnd) continue;
        // A key at or before animationLast can only come from after the wrap. With duration 2 and
        // animationLast 1.8, keys at 1.9 and 0.1 give the order 1.9, complete, 0.1.
        if (complete && !completeQueued && entry->loop && time <= entry->animationLast) {
            queueEvent(EventType_Complete, entry);
            completeQueued = true;
        }
        if (time < entry->animationStart) continue;
        queueEvent(EventType_Event, entry, event);
    }
    if (complete && !completeQueued) queueEvent(EventType_Complete, entry);
}

// ----- Setting and queueing -----

TrackEntry* AnimationState::newTrackEntry(size_t trackIndex, Animation* animation, bool loop, TrackEntry* last) {
    TrackEntry* entry;
    // A pooled entry still has its old times and weights. A field added to TrackEntry therefore
    // needs a value either here or in reset.
    if (!pool.empty()) {
        entry = pool.back();
        pool.pop_back();
    } else {
        entry = new TrackEntry();
    }
    entry->trackIndex = static_cast<int>(trackIndex);
    entry->animation = animation;
    entry->loop = loop;
    entry->holdPrevious = false;
    entry->eventThreshold = entry->attachmentThreshold = entry->drawOrderThreshold = 0;
    entry->animationStart = 0;
    entry->animationEnd = animation->getDuration();
    // -1 stands for not applied yet: setAnimation tests nextTrackLast for it, and it lies before a
    // key at time 0.
    entry->animationLast = entry->nextAnimationLast = -1;
    entry->delay = 0;
    entry->trackTime = 0;
    entry->trackLast = entry->nextTrackLast = -1;
    // The entry plays on, looping or holding its last pose, until it is replaced or trackEnd is
    // lowered.
    entry->trackEnd = FLT_MAX;
    entry->timeScale = 1;
    entry->alpha = 1;
    entry->interruptAlpha = 1;
    entry->mixTime = 0;
    entry->mixDuration = last != nullptr && data != nullptr ? data->getMix(last->animation, animation) : 0;
    entry->mixBlend = MixBlend_Replace;
    return entry;
}

// Makes current the track's entry and links the one before it as mixingFrom. It does not drain, so
// that callers can finish setting up the entry before listeners hear of its start.
void AnimationState::setCurrent(size_t index, TrackEntry* current, bool interrupt) {
    TrackEntry* from = expandToIndex(index);
    tracks[index] = current;
    if (from != nullptr) {
        if (interrupt) queueEvent(EventType_Interrupt, from);
        current->mixingFrom = from;
        from->mixingTo = current;
        current->mixTime = 0;
        // Interrupting a mix: the entry being mixed in had only part of its weight.
        if (from->mixingFrom != nullptr && from->mixDuration > 0)
            current->interruptAlpha *= std::min(1.0f, from->mixTime / from->mixDuration);
        // The old entry chooses its turning direction afresh now that it mixes out.
        from->timelinesRotation.clear();
    }
    queueEvent(EventType_Start, current);
}

// Drops the queue behind an entry. Queued entries never started, so they get a dispose event but
// no end event.
void AnimationState::disposeNext(TrackEntry* entry) {
    TrackEntry* next = entry->next;
    entry->next = nullptr;
    while (next != nullptr) {
        TrackEntry* after = next->next;
        queueDispose(next);
        next = after;
    }
}

// data is null once the state was disposed of; the animation is then null too, and the overload
// below returns null.
TrackEntry* AnimationState::setAnimation(size_t trackIndex, const String& animationName, bool loop) {
    Animation* animation = data != nullptr && data->getSkeletonData() != nullptr
                               ? data->getSkeletonData()->findAnimation(animationName) : nullptr;
    return setAnimation(trackIndex, animation, loop);
}

// Replaces what plays on the track and drops its queue. Returns null for a null animation, an
// index of maxTracks or more, or a state that was disposed of, be it before the call or by a
// listener during it.
TrackEntry* AnimationState::setAnimation(size_t trackIndex, Animation* animation, bool loop) {
    const Call call(*this);
    if (call.stopped() || animation == nullptr || trackIndex >= maxTracks) return nullptr;
    bool interrupt = true;
    TrackEntry* current = expandToIndex(trackIndex);
    if (current != nullptr) {
        disposeNext(current);
        if (current->nextTrackLast == -1) {
            // Never applied: replace it instead of mixing from it.
            TrackEntry* from = current->mixingFrom;
            // The entry below moves back up, so the new one mixes from what was last shown.
            tracks[trackIndex] = from;
            if (from != nullptr) from->mixingTo = nullptr;
            // Unlinked because from stays on the track while current goes to the pool.
            current->mixingFrom = nullptr;
            queueEvent(EventType_Interrupt, current);
            queueEnd(current);
            current = from;
            // current has its interrupt event from above, and from got its own when current
            // replaced it, so setCurrent must not send another.
            interrupt = false;
        }
    }
    TrackEntry* entry = newTrackEntry(trackIndex, animation, loop, current);
    setCurrent(trackIndex, entry, interrupt);
    drain();
    return call.stopped() ? nullptr : entry;
}

TrackEntry* AnimationState::addAnimation(size_t trackIndex, const String& animationName, bool loop, float delay) {
    Animation* animation = data != nullptr && data->getSkeletonData() != nullptr
                               ? data->getSkeletonData()->findAnimation(animationName) : nullptr;
    return addAnimation(trackIndex, animation, loop, delay);
}

TrackEntry* AnimationState::addAnimation(size_t trackIndex, Animation* animation, bool loop, float delay) {
    const Call call(*this);
    return queueAnimation(trackIndex, animation, loop, delay, nullptr);
}

TrackEntry* AnimationState::queueAnimation(size_t trackIndex, Animation* animation, bool loop, float delay,
                                           const float* mixDuration) {
    // Opens no Call itself but reads disposed after its drain, so each caller must hold one to
    // keep the state alive until then.
    if (disposed || animation == nullptr || trackIndex >= maxTracks) return nullptr;
    TrackEntry* last = expandToIndex(trackIndex);
    if (last != nullptr)
        while (last->next != nullptr) last = last->next;
    TrackEntry* entry = newTrackEntry(trackIndex, animation, loop, last);
    if (mixDuration != nullptr) entry->mixDuration = *mixDuration;
    if (last == nullptr) {
        setCurrent(trackIndex, entry, true);
        // Set before the drain, so start listeners see it. On an empty track there is no earlier
        // end to line up with, so a delay of 0 or less means at once.
        entry->delay = delay > 0 ? delay : 0;
        drain();
        return disposed ? nullptr : entry;
    }
    last->next = entry;
    if (delay <= 0) {
        // Start so that the mix ends when the previous entry (its next loop) ends.
        const float duration = last->animationEnd - last->animationStart;
        if (duration != 0) {
            // A looping entry with duration 2 and trackTime 5 ends its present loop at 2 * (1 + 2)
            // = 6. With a mix of 0.5, a delay of 0 becomes 5.5 and one of -0.25 becomes 5.25.
            // Without loop, an entry already past its end counts as ending now.
            const float end = last->loop ? duration * (1 + std::floor(last->trackTime / duration))
                                         : std::max(duration, last->trackTime);
            delay += end - entry->mixDuration;
        } else {
            // Without a duration there is no end to aim for, so the entry is due from the present
            // track time on.
            delay = last->trackTime;
        }
    }
    entry->delay = delay;
    return entry;
}

// Fades a track out by mixing to the empty animation. With trackEnd at the mix duration, update
// drops the track by itself once the mix is over.
TrackEntry* AnimationState::setEmptyAnimation(size_t trackIndex, float mixDuration) {
    const Call call(*this);
    TrackEntry* entry = setAnimation(trackIndex, &emptyAnimation, false);
    if (entry != nullptr) {
        entry->mixDuration = mixDuration;
        entry->trackEnd = mixDuration;
    }
    return entry;
}

TrackEntry* AnimationState::addEmptyAnimation(size_t trackIndex, float mixDuration, float delay) {
    const Call call(*this);
    // The mix duration is passed in rather than set afterwards, because a delay of 0 or less is
    // worked out from it.
    TrackEntry* entry = queueAnimation(trackIndex, &emptyAnimation, false, delay, &mixDuration);
    if (entry != nullptr) entry->trackEnd = mixDuration;
    return entry;
}

void AnimationState::setEmptyAnimations(float mixDuration) {
    const Call call(*this);
    if (call.stopped()) return;
    // Put back afterwards instead of set to false, as an outer call may already be holding the
    // queue. The hold keeps listeners from changing tracks during the loop.
    const bool wasDisabled = queue.drainDisabled;
    queue.drainDisabled = true;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i] != nullptr) setEmptyAnimation(i, mixDuration);
    queue.drainDisabled = wasDisabled;
    drain();
}

// Stops the track at once without a mix, leaving the skeleton in its present pose. The current
// entry and those it mixes from get end and dispose events.
void AnimationState::clearTrack(size_t trackIndex) {
    const Call call(*this);
    if (call.stopped() || trackIndex >= tracks.size()) return;
    TrackEntry* current = tracks[trackIndex];
    if (current == nullptr) return;
    tracks[trackIndex] = nullptr;
    disposeNext(current);
    TrackEntry* entry = current;
    while (entry != nullptr) {
        TrackEntry* from = entry->mixingFrom;
        // Each entry is pooled on its own, so the links go first; from was read before that to
        // keep the walk going.
        entry->mixingFrom = nullptr;
        entry->mixingTo = nullptr;
        queueEnd(entry);
        entry = from;
    }
    drain();
}

void AnimationState::clearTracks() {
    const Call call(*this);
    if (call.stopped()) return;
    const bool wasDisabled = queue.drainDisabled;
    queue.drainDisabled = true;
    for (size_t i = 0; i < tracks.size(); ++i) clearTrack(i);
    // With the queue held, no listener could fill a slot during the loop, so they are all null and
    // no entry is lost.
    tracks.clear();
    queue.drainDisabled = wasDisabled;
    drain();
}

// ----- Timeline modes -----

void AnimationState::computeModes() {
    animationsChanged = false;
    // Shared by all tracks of one pass, so a property set on track 0 is Subsequent on track 1.
    propertyIds.clear();
    for (TrackEntry* track : tracks) {
        if (track == nullptr) continue;
        TrackEntry* entry = track;
        while (entry->mixingFrom != nullptr) entry = entry->mixingFrom;
        // Runs from the oldest entry up, the order in which apply poses them, since the first to
        // key a property is the one that starts from setup.
        for (; entry != nullptr; entry = entry->mixingTo) computeHold(entry);
    }
}

// Picks the modes of one entry's timelines. The result depends on propertyIds, so the entries
// applied before this one must have been handled already.
void AnimationState::computeHold(TrackEntry* entry) {
    TrackEntry* to = entry->mixingTo;
    Vector<Timeline*>& timelines = entry->animation->getTimelines();
    entry->timelineMode.assign(timelines.size(), Subsequent);
    entry->timelineKinds.resize(timelines.size());
    entry->timelineHoldMix.assign(timelines.size(), nullptr);
    nextIds.clear();
    if (to != nullptr)
        for (Timeline* timeline : to->animation->getTimelines()) nextIds.insert(timeline->getPropertyId());
    for (size_t j = 0; j < timelines.size(); ++j) {
        const int id = timelines[j]->getPropertyId();
        const int type = id >> 24;
        entry->timelineKinds[j] = type;
        if (!propertyIds.insert(id)) continue;  // an earlier timeline sets it: mix from the pose
        // With holdPrevious on the next entry, all that this one is first to set is held, whether
        // or not the next one keys it.
        if (to != nullptr && to->holdPrevious) {
            entry->timelineMode[j] = Hold;
        } else if (to == nullptr || type == TimelineType_Attachment || type == TimelineType_DrawOrder ||
                   type == TimelineType_Event || !nextIds.contains(id)) {
            // Nothing takes the property over, or its type is not held between entries, so it
            // fades back to setup with this entry.
            entry->timelineMode[j] = First;
        } else {
            // The next entry keys it too: hold it, fading out with the first
            // later entry that does not.
            entry->timelineMode[j] = Hold;
            // If entries A, B and C follow each other and A and B key a property but C does not, A
            // gets HoldMix with C. It stays Hold if all later entries key it or C has no mix
            // duration.
            for (TrackEntry* next = to->mixingTo; next != nullptr; next = next->mixingTo) {
                if (next->animation->hasTimeline(id)) continue;
                if (next->mixDuration > 0) {
                    entry->timelineMode[j] = HoldMix;
                    entry->timelineHoldMix[j] = next;
                }
                break;
            }
        }
    }
}

// ----- Listener events -----

void AnimationState::queueEvent(EventType type, TrackEntry* entry, Event* event) {
    queue.pending.push_back({type, entry, event});
    // The other events go with changes to the entry chains, from which the modes are worked out;
    // fired keys and finished loops leave those chains alone.
    if (type != EventType_Event && type != EventType_Complete) animationsChanged = true;
}

// End comes before dispose, so listeners hear of it while the entry still has its animation.
void AnimationState::queueEnd(TrackEntry* entry) {
    queueEvent(EventType_End, entry);
    queueDispose(entry);
}

void AnimationState::queueDispose(TrackEntry* entry) { queueEvent(EventType_Dispose, entry); }

void AnimationState::drain() {
    // A drain called from a listener returns at once; the loop already running reads the size anew
    // and delivers what was added.
    if (queue.draining || queue.drainDisabled || disposed) return;
    queue.draining = true;
    // Listeners may queue more events (delivered in the same pass), hold the
    // queue again (the rest waits) or dispose of the state (the rest is dropped
    // with it).
    size_t i = 0;
    for (; i < queue.pending.size() && !queue.drainDisabled && !disposed; ++i) {
        // Copied, because a listener may queue more events and make the list move its storage.
        const EventQueue::Entry pending = queue.pending[i];
        TrackEntry* entry = pending.entry;
        entry->listener.call(this, pending.type, entry, pending.event);
        listener.call(this, pending.type, entry, pending.event);
        // Pooled only after both listeners were called. From then on newTrackEntry may hand the
        // same object out again, so a pointer kept from before can refer to a different animation.
        if (pending.type == EventType_Dispose) {
            entry->reset();
            pool.push_back(entry);
        }
    }
    // Removes just the delivered events; those left by a hold wait for the next drain.
    queue.pending.erase(queue.pending.begin(), queue.pending.begin() + static_cast<std::ptrdiff_t>(i));
    queue.draining = false;
}

} // namespace spine
