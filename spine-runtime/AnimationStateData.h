#pragma once
// Crossfade durations between animations of one skeleton data: one per (from,
// to) pair that was set, and a default for every other pair.
#include <map>
#include <utility>

#include "spine-runtime/Extension.h"
#include "spine-runtime/String.h"

namespace spine {

class Animation;
class SkeletonData;

class AnimationStateData : public SpineObject {
public:
    explicit AnimationStateData(SkeletonData* skeletonData) : skeletonData(skeletonData) {}

    SkeletonData* getSkeletonData() { return skeletonData; }
    float getDefaultMix() const { return defaultMix; }
    void setDefaultMix(float value) { defaultMix = value; }

    // By names of the skeleton data's animations; unknown names change nothing.
    void setMix(const String& fromName, const String& toName, float duration);
    void setMix(Animation* from, Animation* to, float duration);
    // The pair's duration, else the default mix.
    float getMix(Animation* from, Animation* to) const;
    void clear() { mixes.clear(); }

private:
    SkeletonData* skeletonData;
    float defaultMix = 0;
    std::map<std::pair<const Animation*, const Animation*>, float> mixes;
};

} // namespace spine
