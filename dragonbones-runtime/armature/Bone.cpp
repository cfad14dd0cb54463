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
    if (offsetMode != OffsetMode::Override) local.add(animationPose);
    if (offsetMode != OffsetMode::None) local.add(offset);
    Matrix localMatrix;
    local.toMatrix(localMatrix);

    Matrix parentMatrix;
    const bool flipX = _armature && _armature->getFlipX();
    const bool flipY = _armature && _armature->getFlipY();
    const BoneData* data = _boneData;
    const bool inheritAll = !data || (data->inheritTranslation && data->inheritRotation && data->inheritScale &&
                                      data->inheritReflection);
    if (!_parent) {
        parentMatrix.a = flipX ? -1.0f : 1.0f;
        parentMatrix.d = flipY ? -1.0f : 1.0f;
        globalTransformMatrix = localMatrix;
        globalTransformMatrix.concat(parentMatrix);
    } else if (inheritAll) {
        globalTransformMatrix = localMatrix;
        globalTransformMatrix.concat(_parent->globalTransformMatrix);
    } else {
        const Matrix& parentGlobal = _parent->globalTransformMatrix;
        Transform parentPose;
        parentPose.fromMatrix(parentGlobal);
        Transform inherited;
        if (data->inheritRotation) {
            inherited.rotation = parentPose.rotation;
            inherited.skew = parentPose.skew;
        }
        const bool mirrored = parentPose.scaleY < 0.0f;
        inherited.scaleX = data->inheritScale ? parentPose.scaleX : 1.0f;
        inherited.scaleY = data->inheritScale ? std::fabs(parentPose.scaleY) : 1.0f;
        if (mirrored && data->inheritReflection) inherited.scaleY = -inherited.scaleY;
        Matrix axes;
        inherited.toMatrix(axes);
        Point position;
        if (data->inheritTranslation) {
            parentGlobal.transformPoint(local.x, local.y, position);
        } else {
            position.x = local.x;
            position.y = local.y;
        }
        globalTransformMatrix = localMatrix;
        globalTransformMatrix.tx = 0.0f;
        globalTransformMatrix.ty = 0.0f;
        globalTransformMatrix.concat(axes);
        globalTransformMatrix.tx = position.x;
        globalTransformMatrix.ty = position.y;
    }
    _globalDirty = true;
}

void Bone::update(int cacheFrameIndex) {
    (void)cacheFrameIndex;
    if (_transformDirty || (_parent && _parent->_childrenTransformDirty)) {
        _transformDirty = false;
        _childrenTransformDirty = true;
        _updateGlobalTransformMatrix();
    } else {
        _childrenTransformDirty = false;
    }
}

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
        if (++steps > 100000) break;
    }
    return false;
}

} // namespace dragonBones
