#include "spine-integration/SkeletonAnimation.h"

#include "core/Log.h"
#include "spine-runtime/spine.h"

#include <unordered_set>
#include <vector>

namespace spine {
namespace {

float globalTimeScale = 1;

// The animations whose state plays over state data that another animation
// owns (setAnimationStateData): they let go of it when the owner frees it.
std::unordered_set<SkeletonAnimation*>& borrowers() {
    static std::unordered_set<SkeletonAnimation*> animations;
    return animations;
}

// Calls a copy of the listener, which lives through the call even when the
// listener replaces itself (or its block goes); an empty one is skipped.
template <typename Listener, typename... Args>
void callCopy(const Listener& listener, Args... args) {
    if (!listener) return;
    const Listener copy = listener;
    copy(args...);
}

// Calls the listener an event type selects.
void dispatch(const StartListener& start, const InterruptListener& interrupt, const EndListener& end,
              const DisposeListener& dispose, const CompleteListener& complete, const EventListener& event,
              TrackEntry* entry, int32_t type, Event* timelineEvent) {
    switch (type) {
    case EventType_Start: callCopy(start, entry); break;
    case EventType_Interrupt: callCopy(interrupt, entry); break;
    case EventType_End: callCopy(end, entry); break;
    case EventType_Complete: callCopy(complete, entry); break;
    case EventType_Dispose: callCopy(dispose, entry); break;
    case EventType_Event: callCopy(event, entry, timelineEvent); break;
    default: break;
    }
}

void stateListener(AnimationState* state, EventType type, TrackEntry* entry, Event* event) {
    if (auto* owner = static_cast<SkeletonAnimation*>(state->getRendererObject()))
        owner->handleStateEvent(entry, type, event);
}

void trackEntryListener(AnimationState* state, EventType type, TrackEntry* entry, Event* event) {
    if (auto* owner = static_cast<SkeletonAnimation*>(state->getRendererObject()))
        owner->handleTrackEntryEvent(entry, type, event);
    // Replacing the renderer object runs its dispose function, which frees the block.
    if (type == EventType_Dispose && entry->getRendererObject()) entry->setRendererObject(nullptr);
}

// Blocks carry a dispose function so that entries freed without a dispose
// event (a state deleted with queued entries) do not leak them.
void deleteListeners(void* block) {
    delete static_cast<TrackEntryListeners*>(block);
}

template <typename Init>
SkeletonAnimation* createWith(Init init) {
    auto* animation = new SkeletonAnimation();
    init(*animation);
    animation->dropLater();
    return animation;
}

} // namespace

SkeletonAnimation* SkeletonAnimation::create() {
    return createWith([](SkeletonAnimation&) {});
}

SkeletonAnimation* SkeletonAnimation::createWithJsonFile(const std::string& file, const std::string& atlasFile,
                                                         float scale) {
    return createWith([&](SkeletonAnimation& a) { a.initWithJsonFile(file, atlasFile, scale); });
}

SkeletonAnimation* SkeletonAnimation::createWithJsonFile(const std::string& file, Atlas* atlasValue, float scale) {
    return createWith([&](SkeletonAnimation& a) { a.initWithJsonFile(file, atlasValue, scale); });
}

SkeletonAnimation* SkeletonAnimation::createWithBinaryFile(const std::string& file, const std::string& atlasFile,
                                                           float scale) {
    return createWith([&](SkeletonAnimation& a) { a.initWithBinaryFile(file, atlasFile, scale); });
}

SkeletonAnimation* SkeletonAnimation::createWithBinaryFile(const std::string& file, Atlas* atlasValue, float scale) {
    return createWith([&](SkeletonAnimation& a) { a.initWithBinaryFile(file, atlasValue, scale); });
}

void SkeletonAnimation::setGlobalTimeScale(float value) {
    globalTimeScale = value;
}

float SkeletonAnimation::getGlobalTimeScale() {
    return globalTimeScale;
}

SkeletonAnimation::~SkeletonAnimation() {
    borrowers().erase(this);
    startListener = nullptr;
    interruptListener = nullptr;
    endListener = nullptr;
    disposeListener = nullptr;
    completeListener = nullptr;
    eventListener = nullptr;
    releaseState();
}

void SkeletonAnimation::releaseState() {
    AnimationState* const released = state;
    if (!released) return;
    AnimationStateData* const data = released->getData();
    const bool ownedData = ownsStateData;
    state = nullptr;
    ownsStateData = false;
    borrowers().erase(this);
    // Its entries go without events: no script runs while this animation is
    // torn down or made again (which may be inside a collection, or inside a
    // listener of this very state, which then goes once it has returned).
    released->setRendererObject(nullptr);
    AnimationState::dispose(released);
    if (!ownedData) return;
    // The animations playing over this data let go of it first (logged).
    std::vector<SkeletonAnimation*> users;
    for (SkeletonAnimation* borrower : borrowers())
        if (borrower->state && borrower->state->getData() == data) users.push_back(borrower);
    for (SkeletonAnimation* user : users) {
        kestrel::writeLog("Spine: the animation state data this animation played over was freed by its owner");
        user->releaseState();
    }
    delete data;
}

void SkeletonAnimation::releaseSkeleton() {
    releaseState();
    SkeletonRenderer::releaseSkeleton();
}

void SkeletonAnimation::installState(AnimationState* newState) {
    state = newState;
    state->setRendererObject(this);
    state->setListener(&stateListener);
}

void SkeletonAnimation::initialize() {
    // Initialised again, the animation starts over with a new state.
    releaseState();
    SkeletonRenderer::initialize();
    if (!skeleton) return;
    ownsStateData = true;
    installState(new AnimationState(new AnimationStateData(skeleton->getData())));
}

void SkeletonAnimation::setAnimationStateData(AnimationStateData* data) {
    if (!data) return;
    // Its own data, given again, is kept (and stays its own).
    const bool keepsOwn = state && ownsStateData && state->getData() == data;
    if (keepsOwn) ownsStateData = false;
    releaseState();
    installState(new AnimationState(data));
    ownsStateData = keepsOwn;
    if (!keepsOwn) borrowers().insert(this);
}

void SkeletonAnimation::advance(float step) {
    // The listeners the state calls may free this animation, make it again
    // (another skeleton and state) or take its skeleton away: each step reads
    // the members anew, and the hold keeps this object until the end.
    const kestrel::RefHold hold(this);
    if (ownsSkeleton) skeleton->update(step);
    if (AnimationState* const stepped = state) {
        stepped->update(step);
        // Made again meanwhile: the new state starts from its own setup.
        if (state == stepped && skeleton) stepped->apply(*skeleton);
    }
    if (skeleton) skeleton->updateWorldTransform();
}

void SkeletonAnimation::update(float deltaTime) {
    if (!skeleton || isPaused) return;
    advance(timeScale * globalTimeScale * deltaTime);
}

void SkeletonAnimation::handleStateEvent(TrackEntry* entry, int32_t type, Event* event) {
    dispatch(startListener, interruptListener, endListener, disposeListener, completeListener, eventListener, entry,
             type, event);
}

void SkeletonAnimation::handleTrackEntryEvent(TrackEntry* entry, int32_t type, Event* event) {
    auto* block = entry ? static_cast<TrackEntryListeners*>(entry->getRendererObject()) : nullptr;
    if (!block) return;
    dispatch(block->startListener, block->interruptListener, block->endListener, block->disposeListener,
             block->completeListener, block->eventListener, entry, type, event);
}

Animation* SkeletonAnimation::findAnimation(const std::string& name) const {
    return skeleton ? skeleton->getData()->findAnimation(String(name)) : nullptr;
}

TrackEntry* SkeletonAnimation::setAnimation(int32_t trackIndex, const std::string& name, bool loop) {
    if (!skeleton || !state || trackIndex < 0) return nullptr;
    Animation* animation = findAnimation(name);
    if (!animation) {
        kestrel::writeLog("Spine: Animation not found: %s", name.c_str());
        return nullptr;
    }
    const kestrel::RefHold hold(this);
    AnimationState* const playing = state;
    TrackEntry* entry = playing->setAnimation(size_t(trackIndex), animation, loop);
    // A listener that made this animation again (or took its skeleton) leaves
    // nothing of this call to apply or hand back.
    if (state != playing || !skeleton) return nullptr;
    playing->apply(*skeleton);
    return state == playing ? entry : nullptr;
}

TrackEntry* SkeletonAnimation::addAnimation(int32_t trackIndex, const std::string& name, bool loop, float delay) {
    if (!skeleton || !state || trackIndex < 0) return nullptr;
    Animation* animation = findAnimation(name);
    if (!animation) {
        kestrel::writeLog("Spine: Animation not found: %s", name.c_str());
        return nullptr;
    }
    return state->addAnimation(size_t(trackIndex), animation, loop, delay);
}

TrackEntry* SkeletonAnimation::setEmptyAnimation(int32_t trackIndex, float mixDuration) {
    return state && trackIndex >= 0 ? state->setEmptyAnimation(size_t(trackIndex), mixDuration) : nullptr;
}

TrackEntry* SkeletonAnimation::addEmptyAnimation(int32_t trackIndex, float mixDuration, float delay) {
    return state && trackIndex >= 0 ? state->addEmptyAnimation(size_t(trackIndex), mixDuration, delay) : nullptr;
}

void SkeletonAnimation::setEmptyAnimations(float mixDuration) {
    if (state) state->setEmptyAnimations(mixDuration);
}

void SkeletonAnimation::clearTrack(int32_t trackIndex) {
    if (state && trackIndex >= 0) state->clearTrack(size_t(trackIndex));
}

void SkeletonAnimation::clearTracks() {
    if (state) state->clearTracks();
}

TrackEntry* SkeletonAnimation::getCurrent(int32_t trackIndex) {
    return state && trackIndex >= 0 ? state->getCurrent(size_t(trackIndex)) : nullptr;
}

void SkeletonAnimation::setMix(const std::string& from, const std::string& to, float duration) {
    if (state) state->getData()->setMix(String(from), String(to), duration);
}

TrackEntryListeners* SkeletonAnimation::listenersOf(TrackEntry* entry) {
    if (!entry) return nullptr;
    auto* block = static_cast<TrackEntryListeners*>(entry->getRendererObject());
    if (!block) {
        block = new TrackEntryListeners();
        entry->setRendererObject(block, &deleteListeners);
        entry->setListener(&trackEntryListener);
    }
    return block;
}

void SkeletonAnimation::setTrackStartListener(TrackEntry* entry, const StartListener& listener) {
    if (auto* block = listenersOf(entry)) block->startListener = listener;
}

void SkeletonAnimation::setTrackInterruptListener(TrackEntry* entry, const InterruptListener& listener) {
    if (auto* block = listenersOf(entry)) block->interruptListener = listener;
}

void SkeletonAnimation::setTrackEndListener(TrackEntry* entry, const EndListener& listener) {
    if (auto* block = listenersOf(entry)) block->endListener = listener;
}

void SkeletonAnimation::setTrackDisposeListener(TrackEntry* entry, const DisposeListener& listener) {
    if (auto* block = listenersOf(entry)) block->disposeListener = listener;
}

void SkeletonAnimation::setTrackCompleteListener(TrackEntry* entry, const CompleteListener& listener) {
    if (auto* block = listenersOf(entry)) block->completeListener = listener;
}

void SkeletonAnimation::setTrackEventListener(TrackEntry* entry, const EventListener& listener) {
    if (auto* block = listenersOf(entry)) block->eventListener = listener;
}

} // namespace spine
