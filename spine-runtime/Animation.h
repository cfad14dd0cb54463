#pragma once
// A named set of timelines with a duration (the last key time). apply poses a
// skeleton at a time, looping the time when asked.
#include "spine-runtime/Enums.h"
#include "spine-runtime/Extension.h"
#include "spine-runtime/String.h"
#include "spine-runtime/Vector.h"

namespace spine {

class Event;
class Skeleton;
class Timeline;

class Animation : public SpineObject {
public:
    // Takes the timelines.
    Animation(const String& name, Vector<Timeline*> timelines, float duration);
    ~Animation() override;
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    void apply(Skeleton& skeleton, float lastTime, float time, bool loop, Vector<Event*>* events, float alpha,
               MixBlend blend, MixDirection direction);

    const String& getName() const { return name; }
    Vector<Timeline*>& getTimelines() { return timelines; }
    // Whether a timeline with that property id is among the timelines.
    // (Asked of the timelines themselves, whose targets scripts may change.)
    bool hasTimeline(int propertyId) const;
    float getDuration() const { return duration; }
    void setDuration(float value) { duration = value; }

private:
    String name;
    Vector<Timeline*> timelines;
    float duration;
};

} // namespace spine
