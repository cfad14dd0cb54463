#pragma once
// The animation controller of one armature and the playback states it runs.
// A state plays one animation: its playhead (time, passes, completion), its fade
// (weight rising on fade-in, falling on fade-out), layer and group, bone mask
// and the events it raises. Each step the controller advances every state and
// blends their sampled timelines into the bones' animation poses and the slots'
// displays, colours and deforms: higher layers claim weight first, and weight
// left over keeps the setup pose.
#include <map>
#include <string>
#include <vector>

#include "dragonbones-runtime/core/BaseObject.h"
#include "dragonbones-runtime/core/DragonBonesEnums.h"

namespace dragonBones {

class AnimationConfig;
class AnimationData;
class Armature;
class Bone;
class Constraint;
class Slot;
class TimelineData;

class AnimationState : public BaseObject {
    DRAGONBONES_TYPE_INDEX(AnimationState)
public:
    bool actionEnabled = true;
    bool additiveBlending = false;
    bool displayControl = true;
    bool resetToPose = true;
    unsigned playTimes = 1;
    int layer = 0;
    float timeScale = 1.0f;
    float weight = 1.0f;
    float autoFadeOutTime = -1.0f;
    float fadeTotalTime = 0.0f;
    std::string name;
    std::string group;

    AnimationState() { _onClear(); }
    ~AnimationState() override { _onClear(); }

    void init(Armature* armature, AnimationData* animationData, AnimationConfig* animationConfig);
    // passedTime in seconds (already scaled by the controller).
    void advanceTime(float passedTime, float cacheFrameRate);
    void play();
    void stop();
    void fadeOut(float fadeOutTime, bool pausePlayhead = true);
    bool containsBoneMask(const std::string& boneName) const;
    void addBoneMask(const std::string& boneName, bool recursive = true);
    void removeBoneMask(const std::string& boneName, bool recursive = true);
    void removeAllBoneMask();

    bool isFadeIn() const { return _fadeState < 0; }
    bool isFadeOut() const { return _fadeState > 0; }
    bool isFadeComplete() const { return _fadeState == 0; }
    bool isPlaying() const { return _playheadActive && !_completed; }
    bool isCompleted() const { return _completed; }
    unsigned getCurrentPlayTimes() const { return _currentPlayTimes; }
    float getTotalTime() const { return _duration; }
    float getCurrentTime() const { return _currentTime; }
    // Moves the playhead within the current pass without raising the events in between.
    void setCurrentTime(float value);
    const std::string& getName() const { return name; }
    AnimationData* getAnimationData() const { return _animationData; }
    // Blend weight of the last step: weight x fade progress.
    float getWeightResult() const { return _weightResult; }
    float getFadeProgress() const { return _fadeProgress; }
    // The playhead in the animation's frames.
    float getFramePosition() const;

    struct BoneTimelines {
        Bone* bone = nullptr;
        const TimelineData* all = nullptr;
        const TimelineData* translate = nullptr;
        const TimelineData* rotate = nullptr;
        const TimelineData* scale = nullptr;
    };
    struct SlotTimelines {
        Slot* slot = nullptr;
        const TimelineData* display = nullptr;
        const TimelineData* color = nullptr;
        const TimelineData* zIndex = nullptr;
        const TimelineData* alpha = nullptr;
        std::vector<const TimelineData*> deforms;
    };
    struct ConstraintTimelines {
        Constraint* constraint = nullptr;
        const TimelineData* ik = nullptr;
    };
    const std::vector<BoneTimelines>& boneTimelines() const { return _boneTimelines; }
    const std::vector<SlotTimelines>& slotTimelines() const { return _slotTimelines; }
    const std::vector<ConstraintTimelines>& constraintTimelines() const { return _constraintTimelines; }
    // Every deform timeline of the animation, whatever its slot: a linked mesh
    // that inherits its source's deform plays the one of its source mesh.
    const std::vector<const TimelineData*>& allDeformTimelines() const { return _allDeforms; }

    int _fadeState = -1;     // -1 fading in, 0 steady, 1 fading out
    int _subFadeState = -1;  // -1 not begun, 0 fading, 1 done

    // An event that names the state holds it until the event is cleared, so
    // its listeners read the state as it was when the event was raised.
    void _holdForEvent() { ++_eventHolds; }
    void _releaseFromEvent();
    // The state leaves its animation: back to the pool now, or when the last
    // event that holds it is cleared.
    void _retire();

protected:
    void _onClear() override;

private:
    unsigned _eventHolds = 0;
    bool _retired = false;
    bool _playheadActive = true;
    bool _started = false;
    bool _completed = false;
    bool _seeked = false;
    unsigned _currentPlayTimes = 0;
    float _position = 0.0f;
    float _duration = 0.0f;
    float _time = 0.0f;
    float _currentTime = 0.0f;
    float _fadeTime = 0.0f;
    float _fadeProgress = 0.0f;
    float _fadeStartProgress = 0.0f;
    float _weightResult = 0.0f;
    std::vector<std::string> _boneMask;
    AnimationData* _animationData = nullptr;
    Armature* _armature = nullptr;
    std::vector<BoneTimelines> _boneTimelines;
    std::vector<SlotTimelines> _slotTimelines;
    std::vector<ConstraintTimelines> _constraintTimelines;
    std::vector<const TimelineData*> _allDeforms;

    void _updateTimelines();
    void _advanceFadeTime(float passedTime);
    void _advancePlayhead(float previousTime, float currentTime, bool firstUpdate);
    void _raise(const char* type);
    void _raiseActions(float fromLocal, float toLocal, bool includeStart);
};

class Animation : public BaseObject {
    DRAGONBONES_TYPE_INDEX(Animation)
public:
    float timeScale = 1.0f;

    Animation() { _onClear(); }
    ~Animation() override { _onClear(); }

    void init(Armature* armature);
    void advanceTime(float passedTime);
    // Removes every state.
    void reset();
    // Pauses the named state (every state for an empty name).
    void stop(const std::string& animationName);
    AnimationState* playConfig(AnimationConfig* animationConfig);
    // Plays at once, replacing every other state; an empty name resumes the last
    // state or plays the default animation.
    AnimationState* play(const std::string& animationName = "", int playTimes = -1);
    AnimationState* fadeIn(const std::string& animationName, float fadeInTime = -1.0f, int playTimes = -1,
                           int layer = 0, const std::string& group = "",
                           AnimationFadeOutMode fadeOutMode = AnimationFadeOutMode::SameLayerAndGroup);
    AnimationState* gotoAndPlayByTime(const std::string& animationName, float time = 0.0f, int playTimes = -1);
    AnimationState* gotoAndPlayByFrame(const std::string& animationName, unsigned frame = 0, int playTimes = -1);
    AnimationState* gotoAndPlayByProgress(const std::string& animationName, float progress = 0.0f, int playTimes = -1);
    AnimationState* gotoAndStopByTime(const std::string& animationName, float time = 0.0f);
    AnimationState* gotoAndStopByFrame(const std::string& animationName, unsigned frame = 0);
    AnimationState* gotoAndStopByProgress(const std::string& animationName, float progress = 0.0f);
    AnimationState* getState(const std::string& animationName) const;
    bool hasAnimation(const std::string& animationName) const;
    const std::vector<AnimationState*>& getStates() const { return _animationStates; }
    bool isPlaying() const;
    bool isCompleted() const;
    const std::string& getLastAnimationName() const;
    // The animations this armature plays: its data's, unless replaced.
    const std::vector<std::string>& getAnimationNames() const { return _animationNames; }
    const std::map<std::string, AnimationData*>& getAnimations() const { return _animations; }
    AnimationData* getAnimationData(const std::string& animationName) const;
    // Plays these in place of the armature data's (names in the given order).
    void setAnimations(const std::map<std::string, AnimationData*>& animations, const std::vector<std::string>& names);
    // The frame of the animation cache (armature data cached at a frame rate)
    // the last step posed the bones from or into; -1 when it did not use the cache.
    int getCacheFrameIndex() const { return _cacheFrameIndex; }
    AnimationData* getCachedAnimation() const { return _cachedAnimation; }
    AnimationConfig* getAnimationConfig();
    AnimationState* getLastAnimationState() const { return _lastAnimationState; }

protected:
    void _onClear() override;

private:
    bool _zOrderApplied = false;
    int _cacheFrameIndex = -1;
    AnimationData* _cachedAnimation = nullptr;
    Armature* _armature = nullptr;
    std::map<std::string, AnimationData*> _animations;  // not owned
    std::vector<std::string> _animationNames;
    AnimationConfig* _animationConfig = nullptr;
    AnimationState* _lastAnimationState = nullptr;
    std::vector<AnimationState*> _animationStates;  // owned; higher layers first

    void _fadeOut(AnimationConfig* animationConfig);
    // cachedPosition >= 0: the one state is posed at that frame position and,
    // with skipBones, its bone timelines are left to the animation cache.
    void _blend(float cachedPosition, bool skipBones);
    void _chooseCacheFrame();
};

} // namespace dragonBones
