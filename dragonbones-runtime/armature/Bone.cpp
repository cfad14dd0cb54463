/*
 * Computes a bone's global matrix from its local pose and its parent, and spreads changes down the
 * skeleton with two flags. _transformDirty asks for this bone to be recomputed;
 * _childrenTransformDirty tells its children that its matrix has just changed. Both work only if
 * parents are updated before children.
 */
#include "dragonbones-runtime/armature/Bone.h"

#include <cmath>

#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/armature/Slot.h"
#include "dragonbones-runtime/model/ArmatureData.h"

namespace dragonBones {

void Bone::_onClear() {
    TransformObject::_onClear();
    offsetMode = OffsetMode::Additive;
    animationPose.identity();
    _transformDirty = false;
    _childrenTransformDirty = false;
    _parent = nullptr;
    _visible = true;
    _boneData = nullptr;
}

void Bone::init(const BoneData* boneData, Armature* armature) {
    if (_boneData) return;
    _boneData = boneData;
    _armature = armature;
    // Points into the data instead of copying it, so the data has to outlive the bone.
    origin = &boneData->transform;
    userData = boneData->userData;
    _transformDirty = true;
}

const std::string& Bone::getName() const {
    static const std::string empty;
    return _boneData ? _boneData->name : empty;
}

void Bone::setVisible(bool value) {
    if (_visible == value) return;
    _visible = value;
    if (!_armature) return;
    for (Slot* slot : _armature->getSlots()) {
        if (slot->getParent() == this) slot->_visibleDirty = true;
    }
}

void Bone::_updateGlobalTransformMatrix() {
    Transform local = origin ? *origin : Transform();
    // With x of 10 in the setup pose, 5 from the animation and 2 as offset, Additive gives 17,
    // Override 12 and None 15.
    if (offsetMode != OffsetMode::Override) local.add(animationPose);
    if (offsetMode != OffsetMode::None) local.add(offset);
    if (_parent && _boneData) {
        _boneData->globalFromLocal(local, &_parent->globalTransformMatrix, globalTransformMatrix);
    } else if (_parent) {
        local.toMatrix(globalTransformMatrix);
        globalTransformMatrix.concat(_parent->globalTransformMatrix);
    } else {
        // A root bone takes the armature's flips.
        Matrix flip;
        flip.a = _armature && _armature->getFlipX() ? -1.0f : 1.0f;
        flip.d = _armature && _armature->getFlipY() ? -1.0f : 1.0f;
        local.toMatrix(globalTransformMatrix);
        globalTransformMatrix.concat(flip);
    }
    _globalTransformMatrixChanged();
}

void Bone::update(int cacheFrameIndex) {
    (void)cacheFrameIndex;
    // If only the root is marked, its child and grandchild still recompute in the same pass, as
    // each raises the flag for the next.
    if (_transformDirty || (_parent && _parent->_childrenTransformDirty)) {
        _transformDirty = false;
        _childrenTransformDirty = true;
        _updateGlobalTransformMatrix();
    } else {
        _childrenTransformDirty = false;
    }
}

void Bone::_setCachedPose(const float* m) {
    Matrix& g = globalTransformMatrix;
    // An unchanged matrix leaves the children flag down, so a held pose causes no further work.
    const bool changed = g.a != m[0] || g.b != m[1] || g.c != m[2] || g.d != m[3] || g.tx != m[4] || g.ty != m[5];
    _transformDirty = false;
    _childrenTransformDirty = changed;
    if (!changed) return;
    g.a = m[0];
    g.b = m[1];
    g.c = m[2];
    g.d = m[3];
    g.tx = m[4];
    g.ty = m[5];
    _globalTransformMatrixChanged();
}

// Ignores the dirty flags, because the parent's matrix moved after the normal pass had finished.
void Bone::updateByConstraint() {
    _updateGlobalTransformMatrix();
    _childrenTransformDirty = true;
}

void Bone::invalidUpdate() { _transformDirty = true; }

bool Bone::contains(const Bone* value) const {
    if (value == this) return true;
    size_t steps = 0;
    for (const Bone* ancestor = value ? value->_parent : nullptr; ancestor; ancestor = ancestor->_parent) {
        if (ancestor == this) return true;
        // Bounds the walk, so a loop in the parent chain cannot hang it.
        if (++steps > 100000) break;
    }
    return false;
}

} // namespace dragonBones
