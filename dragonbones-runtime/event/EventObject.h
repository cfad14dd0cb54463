#pragma once
// The interfaces through which armatures report events to the display layer,
// and the pooled event object that carries one event: its type (one of the nine
// names below), the armature, bone, slot and animation state it concerns, and
// for frame and sound events the event's name and custom data.
#include <functional>
#include <string>

#include "dragonbones-runtime/core/BaseObject.h"

namespace dragonBones {

class ActionData;
class Animation;
class AnimationState;
class Armature;
class Bone;
class Slot;
class UserData;

class EventObject : public BaseObject {
    DRAGONBONES_TYPE_INDEX(EventObject)
public:
    static const char* const START;
    static const char* const LOOP_COMPLETE;
    static const char* const COMPLETE;
    static const char* const FADE_IN;
    static const char* const FADE_IN_COMPLETE;
    static const char* const FADE_OUT;
    static const char* const FADE_OUT_COMPLETE;
    static const char* const FRAME_EVENT;
    static const char* const SOUND_EVENT;

    // Fills an event from a timeline action of the armature.
    static void actionDataToInstance(const ActionData* data, EventObject* instance, Armature* armature);

    float time = 0.0f;  // seconds into the animation where it happened
    std::string type;
    std::string name;
    Armature* armature = nullptr;
    Bone* bone = nullptr;
    Slot* slot = nullptr;
    AnimationState* animationState = nullptr;
    const ActionData* actionData = nullptr;  // set for play actions
    UserData* data = nullptr;  // not owned: the action's custom data

    EventObject() { _onClear(); }
    ~EventObject() override { _onClear(); }

    // Names the state the event concerns and holds it (the pool keeps it from
    // reuse) until the event is cleared.
    void holdAnimationState(AnimationState* state);

    Armature* getArmature() const { return armature; }
    Bone* getBone() const { return bone; }
    Slot* getSlot() const { return slot; }
    AnimationState* getAnimationState() const { return animationState; }
    UserData* getData() const { return data; }

protected:
    void _onClear() override;

private:
    AnimationState* _heldState = nullptr;  // the one this event holds; script may rewrite animationState
};

class IEventDispatcher {
public:
    using Listener = std::function<void(EventObject*)>;
    virtual ~IEventDispatcher() = default;
    virtual bool hasDBEventListener(const std::string& type) const = 0;
    virtual void dispatchDBEvent(const std::string& type, EventObject* value) = 0;
    virtual void addDBEventListener(const std::string& type, const Listener& listener) = 0;
    virtual void removeDBEventListener(const std::string& type, const Listener& listener) = 0;
};

// What an armature needs of its display: it is told when it is attached and
// cleared, asked which events are wanted, handed the events, and asked to draw.
class IArmatureProxy : public IEventDispatcher {
public:
    virtual void dbInit(Armature* armature) = 0;
    virtual void dbClear() = 0;
    virtual void dbUpdate() = 0;
    virtual void dbRender() = 0;
    virtual void dispose(bool disposeProxy = true) = 0;
    virtual Armature* getArmature() const = 0;
    virtual Animation* getAnimation() const = 0;
    // Draw order among armatures on one clock.
    virtual unsigned getVisitOrder() const { return 0; }
};

} // namespace dragonBones
