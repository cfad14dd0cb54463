#pragma once
// Constraints at run time. IKConstraint turns a chain of one or two bones so
// that its end reaches the target bone's origin, mixed with the forward pose by
// its weight; an animation may key the weight and the bend direction.
#include "dragonbones-runtime/core/BaseObject.h"

namespace dragonBones {

class Armature;
class Bone;
class ConstraintData;

class Constraint : public BaseObject {
public:
    virtual void init(const ConstraintData* constraintData, Armature* armature) = 0;
    virtual void update() = 0;
    virtual void invalidUpdate() = 0;
    const ConstraintData* getConstraintData() const { return _constraintData; }
    Bone* getTarget() const { return _target; }
    Bone* getBone() const { return _bone; }
    Bone* getRoot() const { return _root; }

protected:
    const ConstraintData* _constraintData = nullptr;
    Armature* _armature = nullptr;
    Bone* _target = nullptr;
    Bone* _bone = nullptr;
    Bone* _root = nullptr;

    void _onClear() override {
        _constraintData = nullptr;
        _armature = nullptr;
        _target = _bone = _root = nullptr;
    }
};

class IKConstraint : public Constraint {
    DRAGONBONES_TYPE_INDEX(IKConstraint)
public:
    bool _bendPositive = true;
    float _weight = 1.0f;

    IKConstraint() { _onClear(); }
    ~IKConstraint() override { _onClear(); }

    void init(const ConstraintData* constraintData, Armature* armature) override;
    void update() override;
    void invalidUpdate() override;

protected:
    void _onClear() override {
        Constraint::_onClear();
        _bendPositive = true;
        _weight = 1.0f;
    }

private:
    void _computeA();
    void _computeB();
};

} // namespace dragonBones
