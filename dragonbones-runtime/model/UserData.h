#pragma once
// Custom data that skeleton files attach to their objects and events (integer,
// float and string lists), and the action records of timelines and default
// actions: play an animation, a frame event or a sound event.
#include <string>
#include <vector>

#include "dragonbones-runtime/core/BaseObject.h"
#include "dragonbones-runtime/core/DragonBonesEnums.h"

namespace dragonBones {

class BoneData;
class SlotData;

class UserData : public BaseObject {
    DRAGONBONES_TYPE_INDEX(UserData)
public:
    std::vector<int> ints;
    std::vector<float> floats;
    std::vector<std::string> strings;

    UserData() { _onClear(); }
    ~UserData() override { _onClear(); }

    void addInt(int value) { ints.push_back(value); }
    void addFloat(float value) { floats.push_back(value); }
    void addString(std::string value) { strings.push_back(std::move(value)); }
    int getInt(unsigned index = 0) const { return index < ints.size() ? ints[index] : 0; }
    float getFloat(unsigned index = 0) const { return index < floats.size() ? floats[index] : 0.0f; }
    std::string getString(unsigned index = 0) const { return index < strings.size() ? strings[index] : std::string(); }
    const std::vector<int>& getInts() const { return ints; }
    const std::vector<float>& getFloats() const { return floats; }
    const std::vector<std::string>& getStrings() const { return strings; }

protected:
    void _onClear() override {
        ints.clear();
        floats.clear();
        strings.clear();
    }
};

class ActionData : public BaseObject {
    DRAGONBONES_TYPE_INDEX(ActionData)
public:
    ActionType type = ActionType::Play;
    std::string name;
    const BoneData* bone = nullptr;
    const SlotData* slot = nullptr;
    UserData* data = nullptr;  // owned

    ActionData() { _onClear(); }
    ~ActionData() override { _onClear(); }

protected:
    void _onClear() override {
        if (data) data->returnToPool();
        type = ActionType::Play;
        name.clear();
        bone = nullptr;
        slot = nullptr;
        data = nullptr;
    }
};

} // namespace dragonBones
