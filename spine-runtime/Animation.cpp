/*
 * Owns a list of timelines and poses a skeleton by running them in list order at one time.
 */
#include "spine-runtime/Animation.h"

#include <cmath>

#include "spine-runtime/Timeline.h"

namespace spine {

Animation::Animation(const String& name, Vector<Timeline*> timelines, float duration)
    : name(name), timelines(std::move(timelines)), duration(duration) {}

bool Animation::hasTimeline(int propertyId) const {
    for (Timeline* timeline : timelines)
        if (timeline->getPropertyId() == propertyId) return true;
    return false;
}

Animation::~Animation() {
    for (Timeline* timeline : timelines) delete timeline;
}

void Animation::apply(Skeleton& skeleton, float lastTime, float time, bool loop, Vector<Event*>* events, float alpha,
                      MixBlend blend, MixDirection direction) {
    // A duration of 0 skips the wrap, as fmod by 0 gives NaN. With duration 2, time 5 becomes 1.
    if (loop && duration > 0) {
        time = std::fmod(time, duration);
        // A negative lastTime, such as the -1 of an entry not yet applied, passes through
        // unwrapped.
        if (lastTime > 0) lastTime = std::fmod(lastTime, duration);
    }
    for (Timeline* timeline : timelines) timeline->apply(skeleton, lastTime, time, events, alpha, blend, direction);
}

} // namespace spine
