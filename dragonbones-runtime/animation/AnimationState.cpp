/*
 * Plays one animation on an armature: it turns passed time into a place within a pass, raises
 * start, loop, completion, fade and keyframe events, and works out the blend weight. init() binds
 * the state and collects the timelines that apply; advanceTime() then runs the fade, the playhead
 * and the weight, in that order. _time is the running total over the passes, while _currentTime is
 * the place within the present pass and feeds getFramePosition(). Changes to the bone mask rebuild
 * the timeline lists. A retired state that is still held goes back to its pool when the last hold
 * is released.
 */
#include <algorithm>
#include <cmath>

#include "dragonbones-runtime/animation/Animation.h"
#include "dragonbones-runtime/animation/TimelineSampler.h"
#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/event/EventObject.h"
#include "dragonbones-runtime/armature/Bone.h"
#include "dragonbones-runtime/armature/Constraint.h"
#include "dragonbones-runtime/armature/Slot.h"
#include "dragonbones-runtime/core/DragonBones.h"
#include "dragonbones-runtime/event/EventObject.h"
#include "dragonbones-runtime/model/AnimationConfig.h"
#include "dragonbones-runtime/model/AnimationData.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/ConstraintData.h"
#include "dragonbones-runtime/model/DisplayData.h"
#include "dragonbones-runtime/model/DragonBonesData.h"
#include "dragonbones-runtime/model/UserData.h"

namespace dragonBones {

void AnimationState::_onClear() {
    _eventHolds = 0;
    _retired = false;
    actionEnabled = true;
    additiveBlending = false;
    displayControl = true;
    resetToPose = true;
    playTimes = 1;
    layer = 0;
    timeScale = 1.0f;
    weight = 1.0f;
    autoFadeOutTime = -1.0f;
    fadeTotalTime = 0.0f;
    name.clear();
    group.clear();
    // _fadeState is -1 while fading in, 0 once fully in and 1 from fadeOut() on. _subFadeState is
    // -1 until the first step has raised the fade's start event, 0 while the fade runs and 1 when
    // its time is up.
    _fadeState = -1;
    _subFadeState = -1;
    _playheadActive = true;
    _started = false;
    _completed = false;
    _seeked = false;
    _currentPlayTimes = 0;
    _position = 0.0f;
    _duration = 0.0f;
    _time = 0.0f;
    _currentTime = 0.0f;
    _fadeTime = 0.0f;
    _fadeProgress = 0.0f;
    _fadeStartProgress = 0.0f;
    _weightResult = 0.0f;
    _boneMask.clear();
    _animationData = nullptr;
    // init() refuses a state that already has an armature, so this must be null before the object
    // can be used again.
    _armature = nullptr;
    _boneTimelines.clear();
    _slotTimelines.clear();
    _constraintTimelines.clear();
    _allDeforms.clear();
}

// Gives back one hold. The zero test keeps a surplus call from taking the count below zero. A
// state that was not retired stays in use when its holds run out.
void AnimationState::_releaseFromEvent() {
    if (_eventHolds == 0) return;
    if (--_eventHolds == 0 && _retired) returnToPool();
}

// With holds outstanding this only sets a mark: pooling the object now would let it be reused
// while events still refer to it.
void AnimationState::_retire() {
    if (_eventHolds > 0) {
        _retired = true;
    } else {
        returnToPool();
    }
}

// A second call, or one with a null argument, changes nothing. The timelines are gathered last
// because that step reads the armature, the animation and the mask set here.
void AnimationState::init(Armature* armature, AnimationData* animationData, AnimationConfig* config) {
    if (_armature || !armature || !animationData || !config) return;
    _armature = armature;
    _animationData = animationData;
    resetToPose = config->resetToPose;
    additiveBlending = config->additiveBlending;
    displayControl = config->displayControl;
    actionEnabled = config->actionEnabled;
    layer = config->layer;
    // A negative count takes the animation's own. 0 is kept and loops without end, as
    // _advancePlayhead() then has no total to reach.
    playTimes = config->playTimes < 0 ? animationData->playTimes : static_cast<unsigned>(config->playTimes);
    timeScale = config->timeScale == -100.0f ? 1.0f : config->timeScale;
    weight = config->weight;
    autoFadeOutTime = config->autoFadeOutTime;
    fadeTotalTime = std::max(config->fadeInTime, 0.0f);
    name = config->name.empty() ? config->animation : config->name;
    group = config->group;
    _boneMask = config->boneMask;

    // Only a negative length falls back to the animation's. A positive one stretches or squeezes
    // the whole animation, and 0 leads to the zero-length branch of _advancePlayhead().
    _duration = config->duration < 0.0f ? animationData->duration : config->duration;
    _position = std::clamp(config->position, 0.0f, _duration);
    if (_duration > 0.0f && config->position >= _duration) _position = _duration;
    // The start position uses up part of the first pass: with a length of 2, 3 plays and position
    // 0.5, the total stays 6 and 5.5 remain.
    _time = _position;
    _playheadActive = true;
    _fadeState = -1;
    _subFadeState = -1;
    _fadeProgress = 0.0f;
    _updateTimelines();
}

namespace {

// Whether one of the slot's displays is a linked mesh that plays its source's deform.
bool showsInheritingMesh(const Slot& slot) {
    auto inherits = [](const DisplayData* display) {
        if (!display || display->type != DisplayType::Mesh) return false;
        const VerticesData& vertices = static_cast<const MeshDisplayData*>(display)->vertices;
        return vertices.isShared && vertices.inheritDeform;
    };
    if (const auto* raw = slot.getRawDisplayDatas()) {
        if (std::any_of(raw->begin(), raw->end(), inherits)) return true;
    }
    return std::any_of(slot._displayDatas.begin(), slot._displayDatas.end(), inherits);
}

} // namespace

// Rebuilds the lists from the current mask and animation. _armature and _animationData must be
// set. The entries point at the animation's own timelines.
void AnimationState::_updateTimelines() {
    _boneTimelines.clear();
    _slotTimelines.clear();
    _constraintTimelines.clear();
    for (Bone* bone : _armature->getBones()) {
        if (!containsBoneMask(bone->getName())) continue;
        const auto* timelines = _animationData->getBoneTimelines(bone->getName());
        if (!timelines) continue;
        BoneTimelines entry;
        entry.bone = bone;
        for (const TimelineData* timeline : *timelines) {
            switch (timeline->type) {
            case TimelineType::BoneAll: entry.all = timeline; break;
            case TimelineType::BoneTranslate: entry.translate = timeline; break;
            case TimelineType::BoneRotate: entry.rotate = timeline; break;
            case TimelineType::BoneScale: entry.scale = timeline; break;
            default: break;
            }
        }
        _boneTimelines.push_back(entry);
    }
    // Must be filled before the slot loop, which tests it. It ignores the mask and takes the
    // deforms of every slot, because a linked mesh can play one that belongs to another slot.
    _allDeforms.clear();
    for (const auto& entry : _animationData->slotTimelines) {
        for (const TimelineData* timeline : entry.second) {
            if (timeline->type == TimelineType::SlotDeform) _allDeforms.push_back(timeline);
        }
    }
    for (Slot* slot : _armature->getSlots()) {
        // A slot follows the mask through its parent bone; one without a parent is kept.
        if (slot->getParent() && !containsBoneMask(slot->getParent()->getName())) continue;
        const auto* timelines = _animationData->getSlotTimelines(slot->getName());
        // A slot with no timelines of its own still gets an entry if it can show an inheriting
        // mesh and the animation has a deform to inherit.
        if (!timelines && !(!_allDeforms.empty() && showsInheritingMesh(*slot))) continue;
        SlotTimelines entry;
        entry.slot = slot;
        static const std::vector<TimelineData*> none;
        for (const TimelineData* timeline : timelines ? *timelines : none) {
            switch (timeline->type) {
            case TimelineType::SlotDisplay: entry.display = timeline; break;
            case TimelineType::SlotColor: entry.color = timeline; break;
            // Deforms add up, whereas for the other types a later timeline replaces an earlier
            // one.
            case TimelineType::SlotDeform: entry.deforms.push_back(timeline); break;
            case TimelineType::SlotZIndex: entry.zIndex = timeline; break;
            case TimelineType::SlotAlpha: entry.alpha = timeline; break;
            default: break;
            }
        }
        _slotTimelines.push_back(entry);
    }
    for (Constraint* constraint : _armature->getConstraints()) {
        const auto* timelines = _animationData->getConstraintTimelines(constraint->getConstraintData()->name);
        if (!timelines) continue;
        for (const TimelineData* timeline : *timelines) {
            if (timeline->type == TimelineType::IKConstraint) _constraintTimelines.push_back({constraint, timeline});
        }
    }
}

// Uses the share of _duration, so an overridden length still covers all frames: time 1 of 4 in a
// 48-frame animation gives frame 12. A zero length gives frame 0.
float AnimationState::getFramePosition() const {
    if (_duration <= 0.0f || !_animationData) return 0.0f;
    return std::clamp(_currentTime / _duration, 0.0f, 1.0f) * static_cast<float>(_animationData->frameCount);
}

// Without a listener no event is borrowed from the pool. The event is stamped with _currentTime,
// so callers that move the playhead set that first.
void AnimationState::_raise(const char* type) {
    IArmatureProxy* proxy = _armature->getProxy();
    if (!proxy || !proxy->hasDBEventListener(type)) return;
    auto* event = BaseObject::borrowObject<EventObject>();
    event->type = type;
    event->armature = _armature;
    event->holdAnimationState(this);
    event->time = _currentTime;
    _armature->_bufferEvent(event);
}

void AnimationState::_raiseActions(float fromLocal, float toLocal, bool includeStart) {
    const TimelineData* timeline = _animationData->actionTimeline;
    if (!timeline || !actionEnabled || !_animationData->parent) return;
    const DragonBonesData* data = _animationData->parent->parent;
    if (!data) return;
    const TimelineSampler sampler(*data, *_animationData, *timeline);
    const auto frameCount = static_cast<float>(_animationData->frameCount);
    const auto& actions = _animationData->parent->actions;
    IArmatureProxy* proxy = _armature->getProxy();
    DragonBones* dragonBones = _armature->getDragonBones();
    for (unsigned key = 0; key < sampler.keyFrameCount(); ++key) {
        // The record holds the frame, the number of actions, then their indexes into the action
        // list. Frame 6 of 24 with a _duration of 2 lies at 0.5.
        const int16_t* frame = data->frameArray.data() + sampler.frameRecordOf(key);
        const float at = frameCount > 0.0f ? frame[0] / frameCount * _duration : 0.0f;
        const bool inside = includeStart ? (at >= fromLocal && at <= toLocal) : (at > fromLocal && at <= toLocal);
        if (!inside) continue;
        const int count = frame[1];
        for (int i = 0; i < count; ++i) {
            const ActionData* action = actions[static_cast<size_t>(frame[2 + i])];
            // Play actions skip the listener test and go to the armature's action buffer.
            if (action->type == ActionType::Play) {
                auto* event = BaseObject::borrowObject<EventObject>();
                EventObject::actionDataToInstance(action, event, _armature);
                event->holdAnimationState(this);
                event->time = at;
                _armature->_bufferAction(event, true);
                continue;
            }
            const char* type = action->type == ActionType::Sound ? EventObject::SOUND_EVENT : EventObject::FRAME_EVENT;
            // Sounds can also be heard through the event manager, so a proxy without a listener
            // does not rule them out.
            const bool wanted = (proxy && proxy->hasDBEventListener(type)) ||
                                (action->type == ActionType::Sound && dragonBones && dragonBones->getEventManager() &&
                                 dragonBones->getEventManager()->hasDBEventListener(type));
            if (!wanted) continue;
            auto* event = BaseObject::borrowObject<EventObject>();
            EventObject::actionDataToInstance(action, event, _armature);
            event->holdAnimationState(this);
            event->time = at;
            _armature->_bufferEvent(event);
        }
    }
}

void AnimationState::_advanceFadeTime(float passedTime) {
    const bool fadingOut = _fadeState > 0;
    if (_subFadeState < 0) {
        _subFadeState = 0;
        _raise(fadingOut ? EventObject::FADE_OUT : EventObject::FADE_IN);
    }
    // advanceTime() passes the time without timeScale, and the sign is dropped, so a slowed or
    // reversed playhead does not affect the fade.
    _fadeTime += std::fabs(passedTime);
    // A fade time of 0 meets this on the first step and goes straight to the final value.
    if (_fadeTime >= fadeTotalTime) {
        _subFadeState = 1;
        _fadeProgress = fadingOut ? 0.0f : 1.0f;
    } else {
        const float ratio = fadeTotalTime > 0.0f ? _fadeTime / fadeTotalTime : 1.0f;
        _fadeProgress = fadingOut ? _fadeStartProgress * (1.0f - ratio)
                                  : _fadeStartProgress + (1.0f - _fadeStartProgress) * ratio;
    }
    if (_subFadeState > 0) {
        _raise(fadingOut ? EventObject::FADE_OUT_COMPLETE : EventObject::FADE_IN_COMPLETE);
        // With both states at 0, advanceTime() skips this method until fadeOut() is called.
        if (!fadingOut) {
            _fadeState = 0;
            _subFadeState = 0;
        }
    }
}

// Finds the pass and local time of two running totals and raises what lies between. With a length
// of 2, going from 1.9 to 2.1 raises the keys after 1.9 up to 2, then the loop event, then the
// keys from 0 to 0.1.
void AnimationState::_advancePlayhead(float previousTime, float currentTime, bool firstUpdate) {
    if (firstUpdate) _raise(EventObject::START);
    if (_duration <= 0.0f) {
        _currentTime = 0.0f;
        // With no length every key sits at 0, so all are raised on the first update, and a limited
        // play count completes at once.
        if (firstUpdate) {
            _raiseActions(0.0f, 0.0f, true);
            if (playTimes > 0) {
                _currentPlayTimes = playTimes;
                _completed = true;
                _raise(EventObject::LOOP_COMPLETE);
                _raise(EventObject::COMPLETE);
            }
        }
        return;
    }
    const float total = playTimes > 0 ? _duration * static_cast<float>(playTimes) : -1.0f;
    // The end is a case of its own so that the last pass stops at _duration instead of wrapping to
    // 0. With a length of 2 and 3 plays, 4.5 gives pass 2 at 0.5, while 6 gives pass 2 at 2, done.
    auto locate = [&](float time, unsigned& pass, float& local, bool& done) {
        done = total >= 0.0f && time >= total;
        if (done) {
            pass = playTimes - 1;
            local = _duration;
            return;
        }
        pass = static_cast<unsigned>(std::floor(time / _duration));
        local = time - static_cast<float>(pass) * _duration;
    };
    unsigned previousPass = 0, currentPass = 0;
    float previousLocal = 0.0f, currentLocal = 0.0f;
    bool previousDone = false, currentDone = false;
    locate(previousTime, previousPass, previousLocal, previousDone);
    locate(currentTime, currentPass, currentLocal, currentDone);
    _currentTime = currentLocal;
    _currentPlayTimes = currentDone ? playTimes : currentPass;
    // If the previous time was already at the end, nothing more is raised. The first update goes
    // on, since a state may start at its end.
    if (previousDone && !firstUpdate) return;

    if (currentPass == previousPass) {
        _raiseActions(previousLocal, currentLocal, firstUpdate);
    } else {
        _raiseActions(previousLocal, _duration, firstUpdate);
        _raise(EventObject::LOOP_COMPLETE);
        _raiseActions(0.0f, currentLocal, true);
    }
    if (currentDone && !_completed) {
        _completed = true;
        _raise(EventObject::LOOP_COMPLETE);
        _raise(EventObject::COMPLETE);
    }
}

void AnimationState::advanceTime(float passedTime, float cacheFrameRate) {
    (void)cacheFrameRate;
    if (!_animationData) return;
    if (_fadeState != 0 || _subFadeState != 0) _advanceFadeTime(passedTime);
    const bool firstUpdate = !_started;
    // The first update runs even when stopped, so the start event and the keys at the start
    // position are still raised, though _time does not move.
    if (_playheadActive || firstUpdate) {
        const float previousTime = _time;
        if (_playheadActive && !(_completed && !firstUpdate)) {
            _time += passedTime * timeScale;
            // A negative time scale comes to rest at the start of the first pass.
            if (_time < 0.0f) _time = 0.0f;
        }
        if (_seeked && !firstUpdate) {
            _seeked = false;
            // Passing the same time twice gives an empty range, so neither the jump nor this step
            // raises keyframe actions.
            _advancePlayhead(_time, _time, false);
        } else {
            _advancePlayhead(previousTime, _time, firstUpdate);
        }
        _started = true;
    }
    _weightResult = weight * _fadeProgress;
}

void AnimationState::play() { _playheadActive = true; }
void AnimationState::stop() { _playheadActive = false; }

// Starts a fade-out from the present progress. One already running is replaced only by one that
// ends sooner: with 0.3 left, a request for 0.5 is ignored and one for 0.1 takes over. A negative
// or non-finite time counts as 0.
void AnimationState::fadeOut(float fadeOutTime, bool pausePlayhead) {
    if (!std::isfinite(fadeOutTime) || fadeOutTime < 0.0f) fadeOutTime = 0.0f;
    // Done before the early return, so the pause applies even when the running fade is kept.
    if (pausePlayhead) _playheadActive = false;
    if (_fadeState > 0) {
        if (fadeOutTime >= fadeTotalTime - _fadeTime) return;  // already fading out sooner
    } else {
        _fadeState = 1;
    }
    _subFadeState = -1;
    displayControl = false;
    _fadeStartProgress = _fadeProgress;
    fadeTotalTime = fadeOutTime;
    _fadeTime = 0.0f;
}

// Seeks within the present pass. _time has to be rebuilt as a running total, so the finished
// passes are added back.
void AnimationState::setCurrentTime(float value) {
    if (!std::isfinite(value)) return;
    value = std::clamp(value, 0.0f, _duration);
    _time = static_cast<float>(_currentPlayTimes) * _duration + value;
    // After completion _currentPlayTimes equals playTimes, so the total above would still lie past
    // the end. Stepping back reopens the last pass: a length of 2, 3 plays and value 0.5 give 2 *
    // 2 + 0.5 = 4.5, and the state can complete again.
    if (_completed && playTimes > 0 && value < _duration) {
        _completed = false;
        _currentPlayTimes = playTimes - 1;
        _time = static_cast<float>(_currentPlayTimes) * _duration + value;
    }
    _currentTime = value;
    _seeked = true;
}

// An empty mask admits every bone. The first name added therefore narrows the state to that bone,
// and removing the last name opens it to all again.
bool AnimationState::containsBoneMask(const std::string& boneName) const {
    return _boneMask.empty() || std::find(_boneMask.begin(), _boneMask.end(), boneName) != _boneMask.end();
}

// A name the armature does not know changes nothing, and names already in the mask are not added
// twice.
void AnimationState::addBoneMask(const std::string& boneName, bool recursive) {
    Bone* root = _armature ? _armature->getBone(boneName) : nullptr;
    if (!root) return;
    if (std::find(_boneMask.begin(), _boneMask.end(), boneName) == _boneMask.end()) _boneMask.push_back(boneName);
    if (recursive) {
        for (Bone* bone : _armature->getBones()) {
            if (bone != root && root->contains(bone) &&
                std::find(_boneMask.begin(), _boneMask.end(), bone->getName()) == _boneMask.end()) {
                _boneMask.push_back(bone->getName());
            }
        }
    }
    _updateTimelines();
}

// The name is erased even if the armature has no such bone; only the recursive part needs it. On
// an empty mask this excludes nothing.
void AnimationState::removeBoneMask(const std::string& boneName, bool recursive) {
    Bone* root = _armature ? _armature->getBone(boneName) : nullptr;
    _boneMask.erase(std::remove(_boneMask.begin(), _boneMask.end(), boneName), _boneMask.end());
    if (recursive && root) {
        for (Bone* bone : _armature->getBones()) {
            if (bone != root && root->contains(bone)) {
                _boneMask.erase(std::remove(_boneMask.begin(), _boneMask.end(), bone->getName()), _boneMask.end());
            }
        }
    }
    if (_armature) _updateTimelines();
}

void AnimationState::removeAllBoneMask() {
    _boneMask.clear();
    if (_armature) _updateTimelines();
}

} // namespace dragonBones
