#pragma once
// The runtime instance the display layer owns: its world clock, the event
// manager that receives every sound event, the queue of events armatures raised
// during the last step and the queue of objects to return to their pools.
// advanceTime first returns the queued objects, then dispatches the queued
// events to their armatures' proxies, then advances the clock.
#include <vector>

#include "dragonbones-runtime/event/EventObject.h"

namespace dragonBones {

class Armature;
class WorldClock;

class DragonBones {
public:
    static const char* const VERSION;

    explicit DragonBones(IEventDispatcher* eventManager);
    ~DragonBones();

    void advanceTime(float passedTime);
    void render();
    void bufferEvent(EventObject* value);
    // The object is returned to its pool at the start of the next advanceTime.
    void bufferObject(BaseObject* object);
    // Forgets the events of an armature that is being disposed of or cleared:
    // those queued, and those of the step being dispatched still to come.
    void dropEventsOf(const Armature* armature);
    WorldClock* getClock() const { return _clock; }
    IEventDispatcher* getEventManager() const { return _eventManager; }

private:
    void returnBufferedObjects();

    WorldClock* _clock;
    IEventDispatcher* _eventManager;
    std::vector<BaseObject*> _objects;
    std::vector<EventObject*> _events;
    // The lists of the steps dispatching now (a listener may advance again).
    std::vector<std::vector<EventObject*>*> _dispatching;
    DragonBones(const DragonBones&) = delete;
    DragonBones& operator=(const DragonBones&) = delete;
};

} // namespace dragonBones
