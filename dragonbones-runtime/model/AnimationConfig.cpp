/*
 * Resets and copies the settings of one animation start, and edits the list of bone names it is
 * limited to. An empty boneMask means no limit, so the first name added narrows the animation to
 * that bone, and removing the last one opens it to all bones again.
 */
#include "dragonbones-runtime/model/AnimationConfig.h"

#include <algorithm>

#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/armature/Bone.h"

namespace dragonBones {

// Runs from the constructor and from clear(), so a reused config starts out like a new one. A new
// field needs a line here and in copyFrom(), or it keeps a stale value.
void AnimationConfig::_onClear() {
    pauseFadeOut = true;
    fadeOutMode = AnimationFadeOutMode::All;
    fadeOutTweenType = TweenType::Line;
    fadeOutTime = -1.0f;
    actionEnabled = true;
    additiveBlending = false;
    displayControl = true;
    pauseFadeIn = true;
    resetToPose = true;
    fadeInTweenType = TweenType::Line;
    playTimes = -1;
    layer = 0;
    position = 0.0f;
    duration = -1.0f;
    timeScale = -100.0f;
    weight = 1.0f;
    fadeInTime = -1.0f;
    autoFadeOutTime = -1.0f;
    name.clear();
    animation.clear();
    group.clear();
    boneMask.clear();
}

void AnimationConfig::copyFrom(const AnimationConfig& value) {
    pauseFadeOut = value.pauseFadeOut;
    fadeOutMode = value.fadeOutMode;
    fadeOutTweenType = value.fadeOutTweenType;
    fadeOutTime = value.fadeOutTime;
    actionEnabled = value.actionEnabled;
    additiveBlending = value.additiveBlending;
    displayControl = value.displayControl;
    pauseFadeIn = value.pauseFadeIn;
    resetToPose = value.resetToPose;
    fadeInTweenType = value.fadeInTweenType;
    playTimes = value.playTimes;
    layer = value.layer;
    position = value.position;
    duration = value.duration;
    timeScale = value.timeScale;
    weight = value.weight;
    fadeInTime = value.fadeInTime;
    autoFadeOutTime = value.autoFadeOutTime;
    name = value.name;
    animation = value.animation;
    group = value.group;
    boneMask = value.boneMask;
}

bool AnimationConfig::containsBoneMask(const std::string& boneName) const {
    // Names are matched exactly. With the mask {"arm"}, "arm" passes and "leg" does not; with an
    // empty mask both pass.
    return boneMask.empty() || std::find(boneMask.begin(), boneMask.end(), boneName) != boneMask.end();
}

void AnimationConfig::addBoneMask(const Armature* armature, const std::string& boneName, bool recursive) {
    Bone* root = armature ? armature->getBone(boneName) : nullptr;
    // Without an armature, or with a name it doesn't know, the mask stays as it was.
    if (!root) return;
    if (std::find(boneMask.begin(), boneMask.end(), boneName) == boneMask.end()) boneMask.push_back(boneName);
    if (!recursive) return;
    for (Bone* bone : armature->getBones()) {
        // The root was handled above. The search keeps names unique when a child was already added
        // by an earlier call.
        if (bone != root && root->contains(bone) &&
            std::find(boneMask.begin(), boneMask.end(), bone->getName()) == boneMask.end()) {
            boneMask.push_back(bone->getName());
        }
    }
}

void AnimationConfig::removeBoneMask(const Armature* armature, const std::string& boneName, bool recursive) {
    // Erased before the bone is looked up, so a name can be dropped even when the armature is null
    // or has no such bone. Only the recursive part needs the armature.
    boneMask.erase(std::remove(boneMask.begin(), boneMask.end(), boneName), boneMask.end());
    Bone* root = armature ? armature->getBone(boneName) : nullptr;
    if (!recursive || !root) return;
    for (Bone* bone : armature->getBones()) {
        if (bone != root && root->contains(bone)) {
            boneMask.erase(std::remove(boneMask.begin(), boneMask.end(), bone->getName()), boneMask.end());
        }
    }
}

} // namespace dragonBones
