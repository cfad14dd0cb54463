#pragma once
// Constraints that armature data defines over its bones. The 5.x formats have
// one kind, two-bone (or one-bone) inverse kinematics: `bone` is the end of the
// chain, `root` its first bone (the same bone for a chain of one) and `target`
// the bone whose origin the chain reaches for.
#include <string>

#include "dragonbones-runtime/core/BaseObject.h"
#include "dragonbones-runtime/core/DragonBonesEnums.h"

namespace dragonBones {

class BoneData;

class ConstraintData : public BaseObject {
public:
    int order = 0;
    std::string name;
    const BoneData* target = nullptr;
    const BoneData* root = nullptr;
    const BoneData* bone = nullptr;

    virtual ConstraintType getConstraintType() const = 0;

protected:
    void _onClear() override {
        order = 0;
        name.clear();
        target = nullptr;
        root = nullptr;
        bone = nullptr;
    }
};

class IKConstraintData : public ConstraintData {
    DRAGONBONES_TYPE_INDEX(IKConstraintData)
public:
    bool scaleEnabled = false;
    bool bendPositive = true;
    float weight = 1.0f;

    IKConstraintData() { _onClear(); }
    ~IKConstraintData() override { _onClear(); }
    ConstraintType getConstraintType() const override { return ConstraintType::IK; }

protected:
    void _onClear() override {
        ConstraintData::_onClear();
        scaleEnabled = false;
        bendPositive = true;
        weight = 1.0f;
    }
};

} // namespace dragonBones
