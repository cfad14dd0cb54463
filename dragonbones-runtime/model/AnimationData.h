#pragma once
// One parsed animation: its length, play count and default fade-in, and the
// timelines that drive bones, slots, constraints, z-order and actions. A
// timeline is only a reference to its record in the packed timeline array of the
// DragonBones data; the animation's offsets are the bases that its records'
// value and keyframe indices are relative to.
#include <map>
#include <string>
#include <vector>

#include "dragonbones-runtime/core/BaseObject.h"
#include "dragonbones-runtime/core/DragonBonesEnums.h"

namespace dragonBones {

class ArmatureData;
class ConstraintData;

class TimelineData : public BaseObject {
    DRAGONBONES_TYPE_INDEX(TimelineData)
public:
    TimelineType type = TimelineType::BoneAll;
    unsigned offset = 0;          // index of the record in the timeline array
    int frameIndicesOffset = -1;  // start of its frame-to-keyframe table in DragonBonesData::frameIndices

    TimelineData() { _onClear(); }
    ~TimelineData() override = default;

protected:
    void _onClear() override {
        type = TimelineType::BoneAll;
        offset = 0;
        frameIndicesOffset = -1;
    }
};

class AnimationData : public BaseObject {
    DRAGONBONES_TYPE_INDEX(AnimationData)
public:
    unsigned frameIntOffset = 0;
    unsigned frameFloatOffset = 0;
    unsigned frameOffset = 0;
    unsigned frameCount = 0;  // length in the data's frames
    unsigned playTimes = 1;   // 0 = forever
    float duration = 0.0f;    // seconds
    float scale = 1.0f;       // duration multiplier of the data
    float fadeInTime = 0.0f;
    float cacheFrameRate = 0.0f;
    std::string name;
    std::vector<bool> cachedFrames;
    std::map<std::string, std::vector<TimelineData*>> boneTimelines;  // timelines are owned
    std::map<std::string, std::vector<TimelineData*>> slotTimelines;
    std::map<std::string, std::vector<TimelineData*>> constraintTimelines;
    std::map<std::string, std::vector<int>> boneCachedFrameIndices;
    std::map<std::string, std::vector<int>> slotCachedFrameIndices;
    TimelineData* actionTimeline = nullptr;
    TimelineData* zOrderTimeline = nullptr;
    ArmatureData* parent = nullptr;

    AnimationData() { _onClear(); }
    ~AnimationData() override { _onClear(); }

    // Makes one cache-frame index table per bone and slot for the given rate.
    void cacheFrames(float frameRate);
    void addBoneTimeline(const std::string& boneName, TimelineData* value);
    void addSlotTimeline(const std::string& slotName, TimelineData* value);
    void addConstraintTimeline(ConstraintData* constraint, TimelineData* value);
    std::vector<TimelineData*>* getBoneTimelines(const std::string& boneName);
    std::vector<TimelineData*>* getSlotTimelines(const std::string& slotName);
    std::vector<TimelineData*>* getConstraintTimelines(const std::string& constraintName);
    std::vector<int>* getBoneCachedFrameIndices(const std::string& boneName);
    std::vector<int>* getSlotCachedFrameIndices(const std::string& slotName);

    TimelineData* getActionTimeline() const { return actionTimeline; }
    void setActionTimeline(TimelineData* value) { actionTimeline = value; }
    TimelineData* getZOrderTimeline() const { return zOrderTimeline; }
    void setZOrderTimeline(TimelineData* value) { zOrderTimeline = value; }
    ArmatureData* getParent() const { return parent; }
    void setParent(ArmatureData* value) { parent = value; }

protected:
    void _onClear() override;
};

} // namespace dragonBones
