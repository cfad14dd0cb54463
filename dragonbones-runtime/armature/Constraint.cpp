/*
 * Turns bones towards a target by changing their global matrices directly, after the normal bone
 * pass. update picks a one-bone or a two-bone solution, and both go through rotateGlobal, which
 * also flags the bone as moved. invalidUpdate has to run before each bone pass so that solving
 * starts from the unconstrained pose.
 */
#include "dragonbones-runtime/armature/Constraint.h"

#include <algorithm>
#include <cmath>

#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/armature/Bone.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/ConstraintData.h"

namespace dragonBones {

namespace {

// Turns a bone's global axes by delta radians and its origin about the pivot.
void rotateGlobal(Bone* bone, float delta, float pivotX, float pivotY) {
    if (delta == 0.0f) return;
    Matrix& m = bone->globalTransformMatrix;
    const float cosine = std::cos(delta), sine = std::sin(delta);
    // Old values are copied first, since each new component needs two of them.
    const float a = m.a, b = m.b, c = m.c, d = m.d;
    m.a = cosine * a - sine * b;
    m.b = sine * a + cosine * b;
    m.c = cosine * c - sine * d;
    m.d = sine * c + cosine * d;
    const float x = m.tx - pivotX, y = m.ty - pivotY;
    m.tx = pivotX + cosine * x - sine * y;
    m.ty = pivotY + sine * x + cosine * y;
    bone->updateByConstraintFlags();
}

float axisAngle(const Bone* bone) {
    return std::atan2(bone->globalTransformMatrix.b, bone->globalTransformMatrix.a);
}

} // namespace

void IKConstraint::init(const ConstraintData* constraintData, Armature* armature) {
    if (_constraintData) return;
    _constraintData = constraintData;
    _armature = armature;
    // Bones are looked up by name, so they must be in the armature before this runs. A missing
    // target or bone disables the constraint; a missing root leaves the one-bone solution.
    _target = constraintData->target ? armature->getBone(constraintData->target->name) : nullptr;
    _bone = constraintData->bone ? armature->getBone(constraintData->bone->name) : nullptr;
    _root = constraintData->root ? armature->getBone(constraintData->root->name) : nullptr;
    const auto* ik = static_cast<const IKConstraintData*>(constraintData);
    _bendPositive = ik->bendPositive;
    _weight = ik->weight;
}

void IKConstraint::invalidUpdate() {
    if (_bone) _bone->invalidUpdate();
    if (_root) _root->invalidUpdate();
}

void IKConstraint::update() {
    if (!_target || !_bone || _weight <= 0.0f) return;
    if (!_root || _root == _bone) {
        _computeA();
    } else {
        _computeB();
    }
}

void IKConstraint::_computeA() {
    const Matrix& bone = _bone->globalTransformMatrix;
    const Matrix& target = _target->globalTransformMatrix;
    const float toTarget = std::atan2(target.ty - bone.ty, target.tx - bone.tx);
    // The angle is wrapped so the bone turns the short way. An axis at 0 degrees, a target at 90
    // and a weight of 0.5 turn it by 45.
    const float delta = Transform::normalizeRadian(toTarget - axisAngle(_bone)) * std::min(_weight, 1.0f);
    rotateGlobal(_bone, delta, bone.tx, bone.ty);
}

void IKConstraint::_computeB() {
    const float weight = std::min(_weight, 1.0f);
    const Matrix& parentMatrix = _root->globalTransformMatrix;
    const Matrix& childMatrix = _bone->globalTransformMatrix;
    const Matrix& targetMatrix = _target->globalTransformMatrix;
    const float pX = parentMatrix.tx, pY = parentMatrix.ty;
    const float tX = targetMatrix.tx, tY = targetMatrix.ty;
    const float l1 = std::hypot(childMatrix.tx - pX, childMatrix.ty - pY);
    const float childScale = std::hypot(childMatrix.a, childMatrix.b);
    const float l2 = (_bone->getBoneData() ? _bone->getBoneData()->length : 0.0f) * childScale;
    const float distance = std::hypot(tX - pX, tY - pY);
    const float toTarget = std::atan2(tY - pY, tX - pX);
    float elbowDirection = toTarget;
    // Only lengths that form a triangle allow a bend. Otherwise the root simply points at the
    // target.
    if (l1 > 0.0f && l2 > 0.0f && distance > 0.0f && distance < l1 + l2 && distance > std::fabs(l1 - l2)) {
        // Law of cosines for the angle at the root: with l1, l2 and distance all 10, the cosine is
        // 0.5 and the bend is 60 degrees.
        const float cosine = std::clamp((l1 * l1 + distance * distance - l2 * l2) / (2.0f * l1 * distance), -1.0f, 1.0f);
        const float angle = std::acos(cosine);
        elbowDirection = _bendPositive ? toTarget + angle : toTarget - angle;
    }
    const float currentDirection = std::atan2(childMatrix.ty - pY, childMatrix.tx - pX);
    const float parentDelta = Transform::normalizeRadian(elbowDirection - currentDirection) * weight;
    rotateGlobal(_root, parentDelta, pX, pY);
    // The child is carried along rigidly about the same pivot, so the joint stays attached to the
    // root.
    rotateGlobal(_bone, parentDelta, pX, pY);
    const Matrix& moved = _bone->globalTransformMatrix;
    // Measured from the joint's new position, so it has to follow both rotations.
    const float childToTarget = std::atan2(tY - moved.ty, tX - moved.tx);
    const float childDelta = Transform::normalizeRadian(childToTarget - axisAngle(_bone)) * weight;
    rotateGlobal(_bone, childDelta, moved.tx, moved.ty);
}

} // namespace dragonBones
