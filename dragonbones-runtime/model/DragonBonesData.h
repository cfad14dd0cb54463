#pragma once
// One parsed skeleton file: its armatures and the packed arrays that hold its
// geometry and animation (meshes, weights and colours in the int and float
// arrays; keyframes in the frame arrays; timeline records in the timeline
// array). Both parsers fill the arrays in the same layout, and every offset and
// count in them is checked before the data is handed out, so readers index them
// without further checks.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dragonbones-runtime/core/BaseObject.h"

namespace dragonBones {

class ArmatureData;
class UserData;

class DragonBonesData : public BaseObject {
    DRAGONBONES_TYPE_INDEX(DragonBonesData)
public:
    bool autoSearch = false;
    unsigned frameRate = 0;
    std::string version;
    std::string name;
    std::vector<unsigned> frameIndices;
    std::vector<float> cachedFrames;
    std::vector<std::string> armatureNames;
    std::map<std::string, ArmatureData*> armatures;  // owned
    std::vector<int16_t> intArray;
    std::vector<float> floatArray;
    std::vector<int16_t> frameIntArray;
    std::vector<float> frameFloatArray;
    std::vector<int16_t> frameArray;
    std::vector<uint16_t> timelineArray;
    UserData* userData = nullptr;  // owned

    DragonBonesData() { _onClear(); }
    ~DragonBonesData() override { _onClear(); }

    void addArmature(ArmatureData* value);
    ArmatureData* getArmature(const std::string& armatureName) const;
    std::vector<unsigned>* getFrameIndices() { return &frameIndices; }
    const std::vector<std::string>& getArmatureNames() const { return armatureNames; }
    UserData* getUserData() const { return userData; }
    void setUserData(UserData* value) { userData = value; }

protected:
    void _onClear() override;
};

} // namespace dragonBones
