/*
 * Fills events from timeline actions and ties an event to the animation state it concerns, which
 * stays held until the event is cleared or names another state.
 */
#include "dragonbones-runtime/event/EventObject.h"

#include "dragonbones-runtime/animation/Animation.h"
#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/UserData.h"

#include <utility>

namespace dragonBones {

const char* const EventObject::START = "start";
const char* const EventObject::LOOP_COMPLETE = "loopComplete";
const char* const EventObject::COMPLETE = "complete";
const char* const EventObject::FADE_IN = "fadeIn";
const char* const EventObject::FADE_IN_COMPLETE = "fadeInComplete";
const char* const EventObject::FADE_OUT = "fadeOut";
const char* const EventObject::FADE_OUT_COMPLETE = "fadeOutComplete";
const char* const EventObject::FRAME_EVENT = "frameEvent";
const char* const EventObject::SOUND_EVENT = "soundEvent";

void EventObject::actionDataToInstance(const ActionData* data, EventObject* instance, Armature* armature) {
    if (!data || !instance) return;
    switch (data->type) {
    case ActionType::Play: instance->type = FRAME_EVENT; break;  // carried as an action, never dispatched
    case ActionType::Frame: instance->type = FRAME_EVENT; break;
    case ActionType::Sound: instance->type = SOUND_EVENT; break;
    }
    instance->name = data->name;
    instance->armature = armature;
    // Set for every kind of action, not just Play.
    instance->actionData = data;
    instance->data = data->data;
    // The action refers to shared bone and slot data; the event needs this armature's own objects,
    // found by name, or null without an armature.
    instance->bone = data->bone && armature ? armature->getBone(data->bone->name) : nullptr;
    instance->slot = data->slot && armature ? armature->getSlot(data->slot->name) : nullptr;
}

// The new state is held before the old one is released, so naming the same state again never
// leaves it unheld in between. Null only releases.
void EventObject::holdAnimationState(AnimationState* state) {
    if (state) state->_holdForEvent();
    if (AnimationState* previous = std::exchange(_heldState, state)) previous->_releaseFromEvent();
    animationState = state;
}

// The destructor runs this too; as _heldState is emptied first, a second run releases nothing.
void EventObject::_onClear() {
    // Released last, as the state may go back to its pool now.
    AnimationState* held = std::exchange(_heldState, nullptr);
    time = 0.0f;
    type.clear();
    name.clear();
    armature = nullptr;
    bone = nullptr;
    slot = nullptr;
    animationState = nullptr;
    actionData = nullptr;
    data = nullptr;
    if (held) held->_releaseFromEvent();
}

} // namespace dragonBones
