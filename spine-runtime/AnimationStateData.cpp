/*
 * Stores each duration under the ordered pair of animations, so A to B and B to A are separate
 * settings, and a missing pair reads the default mix at lookup time.
 */
#include "spine-runtime/AnimationStateData.h"

#include "spine-runtime/SkeletonData.h"

namespace spine {

void AnimationStateData::setMix(const String& fromName, const String& toName, float duration) {
    if (skeletonData == nullptr) return;
    setMix(skeletonData->findAnimation(fromName), skeletonData->findAnimation(toName), duration);
}

void AnimationStateData::setMix(Animation* from, Animation* to, float duration) {
    if (from == nullptr || to == nullptr) return;
    // Replaces any duration the pair already had.
    mixes[{from, to}] = duration;
}

float AnimationStateData::getMix(Animation* from, Animation* to) const {
    const auto found = mixes.find({from, to});
    return found != mixes.end() ? found->second : defaultMix;
}

} // namespace spine
