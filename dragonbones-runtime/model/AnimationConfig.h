#pragma once
// How Animation::playConfig starts an animation state: which animation, where,
// how many times, with which fade-in, layer and group, and what to fade out.
#include <string>
#include <vector>

#include "dragonbones-runtime/core/BaseObject.h"
#include "dragonbones-runtime/core/DragonBonesEnums.h"

namespace dragonBones {

class Armature;

class AnimationConfig : public BaseObject {
    DRAGONBONES_TYPE_INDEX(AnimationConfig)
public:
    bool pauseFadeOut = true;
    AnimationFadeOutMode fadeOutMode = AnimationFadeOutMode::All;
    TweenType fadeOutTweenType = TweenType::Line;
    float fadeOutTime = -1.0f;
    bool actionEnabled = true;
    bool additiveBlending = false;
    bool displayControl = true;
    bool pauseFadeIn = true;
    bool resetToPose = true;
    TweenType fadeInTweenType = TweenType::Line;
    int playTimes = -1;   // -1: the data's
    int layer = 0;
    float position = 0.0f;  // seconds
    float duration = -1.0f;  // seconds; -1: the data's, 0: one pose
    float timeScale = -100.0f;  // -100: keep 1
    float weight = 1.0f;
    float fadeInTime = -1.0f;  // -1: the data's
    float autoFadeOutTime = -1.0f;
    std::string name;
    std::string animation;
    std::string group;
    std::vector<std::string> boneMask;

    AnimationConfig() { _onClear(); }
    ~AnimationConfig() override = default;

    void clear() { _onClear(); }
    void copyFrom(const AnimationConfig& value);
    bool containsBoneMask(const std::string& boneName) const;
    void addBoneMask(const Armature* armature, const std::string& boneName, bool recursive);
    void removeBoneMask(const Armature* armature, const std::string& boneName, bool recursive);

protected:
    void _onClear() override;
};

} // namespace dragonBones
