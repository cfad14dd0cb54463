#pragma once
// One bone of an armature. Its local pose is the setup pose from the data plus
// the blended animation pose plus the user's offset (added, or replacing the
// animation with OffsetMode::Override); the global pose follows the parent
// according to the bone's inherit flags.
#include <string>

#include "dragonbones-runtime/armature/TransformObject.h"
#include "dragonbones-runtime/core/DragonBonesEnums.h"

namespace dragonBones {

class BoneData;

class Bone : public TransformObject {
    DRAGONBONES_TYPE_INDEX(Bone)
public:
    OffsetMode offsetMode = OffsetMode::Additive;
    Transform animationPose;  // deltas against the setup pose, written by the animation

    Bone() { _onClear(); }
    ~Bone() override { _onClear(); }

    void init(const BoneData* boneData, Armature* armature);
    // Recomputes the global pose when this bone, its parent or the armature changed.
    void update(int cacheFrameIndex);
    // Recomputes the global pose after a constraint moved this bone's parent chain.
    void updateByConstraint();
    // Asks for the global pose to be recomputed at the next update.
    void invalidUpdate();
    // True when value is this bone or one of its descendants.
    bool contains(const Bone* value) const;

    const BoneData* getBoneData() const { return _boneData; }
    bool getVisible() const { return _visible; }
    void setVisible(bool value);
    const std::string& getName() const;
    Bone* getParent() const { return _parent; }
    int getOffsetMode() const { return static_cast<int>(offsetMode); }
    void setOffsetMode(int value) { offsetMode = static_cast<OffsetMode>(value); }

    bool _transformDirty = false;  // local pose changed
    bool _childrenTransformDirty = false;  // global pose changed in the last update
    Bone* _parent = nullptr;

    // Writes the global pose from the local one and the parent's global pose.
    void _updateGlobalTransformMatrix();
    // Takes the global matrix (a, b, c, d, tx, ty) from the animation cache.
    void _setCachedPose(const float* matrix);
    // Marks a global pose that a constraint wrote directly.
    void updateByConstraintFlags() {
        _globalTransformMatrixChanged();
        _childrenTransformDirty = true;
    }

protected:
    void _onClear() override;

private:
    bool _visible = true;
    const BoneData* _boneData = nullptr;
};

} // namespace dragonBones
