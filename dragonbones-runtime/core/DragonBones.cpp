#include "dragonbones-runtime/core/DragonBones.h"

#include <algorithm>
#include <string>

#include "dragonbones-runtime/animation/WorldClock.h"
#include "dragonbones-runtime/armature/Armature.h"

namespace dragonBones {

const char* const DragonBones::VERSION = "5.6.300";

DragonBones::DragonBones(IEventDispatcher* eventManager) : _clock(new WorldClock()), _eventManager(eventManager) {}

// The script engine's clean-up returns every live object and clears the
// pools before this instance goes, so queued events and objects may already
// be deleted: only those still alive are returned.
DragonBones::~DragonBones() {
    for (EventObject* event : _events)
        if (BaseObject::isLiveObject(event)) event->returnToPool();
    _events.clear();
    _objects.erase(std::remove_if(_objects.begin(), _objects.end(),
                                  [](BaseObject* object) { return !BaseObject::isLiveObject(object); }),
                   _objects.end());
    returnBufferedObjects();
    // Armatures that outlive the instance (its factory destroyed while they
    // were in use) go on without one: disposed at once, events dropped.
    for (BaseObject* object : BaseObject::getAllObjects()) {
        auto* armature = dynamic_cast<Armature*>(object);
        if (armature && armature->getDragonBones() == this) armature->_forgetDragonBones();
    }
    delete _clock;
}

void DragonBones::advanceTime(float passedTime) {
    returnBufferedObjects();
    if (!_events.empty()) {
        // Listeners may raise new events (those wait for the next step),
        // dispose of armatures (the events of theirs still to come here are
        // dropped, dropEventsOf) or advance this instance again (which
        // dispatches a list of its own).
        std::vector<EventObject*> events;
        events.swap(_events);
        _dispatching.push_back(&events);
        for (EventObject*& slot : events) {
            EventObject* const event = slot;
            if (event == nullptr) continue;
            slot = nullptr;  // in use: never dropped while its listeners run
            Armature* armature = event->armature;
            if (armature && armature->getArmatureData()) {
                if (IArmatureProxy* proxy = armature->getProxy()) proxy->dispatchDBEvent(event->type, event);
                if (event->type == EventObject::SOUND_EVENT && _eventManager) {
                    _eventManager->dispatchDBEvent(event->type, event);
                }
            }
            bufferObject(event);
        }
        _dispatching.pop_back();
    }
    _clock->advanceTime(passedTime);
}

void DragonBones::returnBufferedObjects() {
    // Returning an armature disposes its child armatures, which queue
    // themselves here again: take the queue out before walking it, and go on
    // until no object queues another. Child armatures nest only as deep as the
    // factory builds them, so this ends.
    while (!_objects.empty()) {
        std::vector<BaseObject*> objects;
        objects.swap(_objects);
        for (BaseObject* object : objects) object->returnToPool();
    }
}

void DragonBones::render() { _clock->render(); }

void DragonBones::bufferEvent(EventObject* value) {
    if (value && std::find(_events.begin(), _events.end(), value) == _events.end()) _events.push_back(value);
}

void DragonBones::dropEventsOf(const Armature* armature) {
    for (auto it = _events.begin(); it != _events.end();) {
        if ((*it)->armature == armature) {
            (*it)->returnToPool();
            it = _events.erase(it);
        } else {
            ++it;
        }
    }
    for (std::vector<EventObject*>* list : _dispatching) {
        for (EventObject*& event : *list) {
            if (event != nullptr && event->armature == armature) {
                event->returnToPool();
                event = nullptr;
            }
        }
    }
}

void DragonBones::bufferObject(BaseObject* object) {
    if (object && std::find(_objects.begin(), _objects.end(), object) == _objects.end()) _objects.push_back(object);
}

} // namespace dragonBones
