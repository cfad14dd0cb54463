/*
 * Poses a skeleton's bones by IK, transform and path constraints. The constructors match setup
 * data to this skeleton's bones or slot, and each update() then changes those bones in place. IK
 * and the local transform modes work on applied local values and rebuild the world transform from
 * them. The world transform modes and paths edit the world matrix directly and mark the applied
 * values invalid, so a solver that needs local values refreshes them first. Because each
 * constraint starts from what the previous one left in the bones, the order of solving affects the
 * pose.
 */
#include "spine-runtime/Constraints.h"

#include <algorithm>
#include <cmath>

#include "spine-runtime/Bone.h"
#include "spine-runtime/BoneData.h"
#include "spine-runtime/ConstraintData.h"
#include "spine-runtime/MathUtil.h"
#include "spine-runtime/OtherAttachments.h"
#include "spine-runtime/Skeleton.h"
#include "spine-runtime/Slot.h"
#include "spine-runtime/SlotData.h"

namespace spine {

namespace {

// Lengths and scales below this count as zero, which keeps them out of divisors; it is also the
// tolerance for comparing the parent's shears.
constexpr float epsilon = 0.0001f;

// Maps setup bones to posed ones by index, keeping their order. An index out of range is skipped,
// and so is a negative one, which the cast turns into a huge value. The result can therefore be
// shorter than the data: an IK pair with one bone skipped is solved as a single bone.
Vector<Bone*> bonesOf(Vector<BoneData*>& data, Skeleton& skeleton) {
    Vector<Bone*> result;
    for (BoneData* boneData : data) {
        const size_t index = static_cast<size_t>(boneData->getIndex());
        if (index < skeleton.getBones().size()) result.push_back(skeleton.getBones()[index]);
    }
    return result;
}

// The same mapping for a single bone; null means no target, which the IK and transform updates
// check for.
Bone* boneOf(BoneData* data, Skeleton& skeleton) {
    if (data == nullptr) return nullptr;
    const size_t index = static_cast<size_t>(data->getIndex());
    return index < skeleton.getBones().size() ? skeleton.getBones()[index] : nullptr;
}

// Turns the bone's world axes by the angle in degrees.
void rotateAxes(Bone& bone, float degrees) {
    // a and c are the world X axis, b and d the Y axis. All four are read before the first write
    // because the new c and d need the old a and b.
    const float cosine = MathUtil::cosDeg(degrees), sine = MathUtil::sinDeg(degrees);
    const float a = bone.getA(), b = bone.getB(), c = bone.getC(), d = bone.getD();
    bone.setA(cosine * a - sine * c);
    bone.setB(cosine * b - sine * d);
    bone.setC(sine * a + cosine * c);
    bone.setD(sine * b + cosine * d);
}

// Sets the direction of the bone's world Y axis, keeping its length.
void setAxisYAngle(Bone& bone, float degrees) {
    // An axis of zero length stays zero whatever the angle.
    const float length = std::sqrt(bone.getB() * bone.getB() + bone.getD() * bone.getD());
    bone.setB(MathUtil::cosDeg(degrees) * length);
    bone.setD(MathUtil::sinDeg(degrees) * length);
}

// The target's world position relative to the bone, in the basis the bone's
// local transform is expressed in. False when that basis is degenerate.
bool targetInBasis(const Bone& bone, float targetX, float targetY, float& x, float& y) {
    float ma, mb, mc, md;
    bone.getParentBasis(ma, mb, mc, md);
    // Solves the 2x2 system by its determinant. With ma = 2, md = 1, mb = mc = 0 and an offset of
    // (4, 3), det is 2 and the result is (2, 3). On failure x and y are left unset, so callers
    // must not read them.
    const float det = ma * md - mb * mc;
    if (det == 0 || !std::isfinite(det)) return false;
    const float dx = targetX - bone.getWorldX(), dy = targetY - bone.getWorldY();
    x = (md * dx - mb * dy) / det;
    y = (ma * dy - mc * dx) / det;
    return true;
}

} // namespace

// ----- IK -----

IkConstraint::IkConstraint(IkConstraintData& data, Skeleton& skeleton)
    : data(data), bones(bonesOf(data.getBones(), skeleton)), target(boneOf(data.getTarget(), skeleton)),
      bendDirection(data.getBendDirection()), compress(data.getCompress()), stretch(data.getStretch()),
      mix(data.getMix()), softness(data.getSoftness()) {}

int IkConstraint::getOrder() { return static_cast<int>(data.getOrder()); }

// Does nothing for a chain of other than one or two bones. Only the one-bone solve takes compress
// and uniform; only the two-bone solve takes the bend direction and softness.
void IkConstraint::update() {
    if (mix == 0 || target == nullptr) return;
    if (bones.size() == 1)
        apply(*bones[0], target->getWorldX(), target->getWorldY(), compress, stretch, data.getUniform(), mix);
    else if (bones.size() == 2)
        apply(*bones[0], *bones[1], target->getWorldX(), target->getWorldY(), bendDirection, stretch, softness, mix);
}

// Turns the bone so its X axis points at the target and, if asked, scales it to reach. The target
// is brought into the basis of the bone's local values, so angles and lengths can be compared
// directly.
void IkConstraint::apply(Bone& bone, float targetX, float targetY, bool compress, bool stretch, bool uniform,
                         float alpha) {
    // An earlier constraint may have edited the world matrix, leaving the local values out of
    // date.
    if (!bone.isAppliedValid()) bone.updateAppliedTransform();
    float tx, ty;
    if (!targetInBasis(bone, targetX, targetY, tx, ty)) return;
    float scaleX = bone.getAScaleX(), scaleY = bone.getAScaleY();
    // Shear turns the X axis on top of the rotation, so it is taken off to leave the rotation
    // alone.
    float rotation = MathUtil::atan2Deg(ty, tx) - bone.getAShearX();
    // A negative x scale makes the axis point backwards; half a turn brings it round to the
    // target.
    if (scaleX < 0) rotation += 180;
    // Wrapping the difference takes the shorter way round: from 170 to -170 the difference -340
    // becomes 20, so a mix of 0.5 gives 180.
    rotation = bone.getAppliedRotation() + MathUtil::wrap180(rotation - bone.getAppliedRotation()) * alpha;
    if (compress || stretch) {
        const float length = bone.getData().getLength() * std::fabs(scaleX);
        const float distance = std::sqrt(tx * tx + ty * ty);
        if (length > epsilon && ((compress && distance < length) || (stretch && distance > length))) {
            // Blends the factor, not the length: for length 100, distance 150 and a mix of 0.5, s
            // is (1.5 - 1) * 0.5 + 1 = 1.25. The length test above keeps the division finite.
            const float s = (distance / length - 1) * alpha + 1;
            scaleX *= s;
            if (uniform) scaleY *= s;
        }
    }
    bone.updateWorldTransform(bone.getAX(), bone.getAY(), rotation, scaleX, scaleY, bone.getAShearX(),
                              bone.getAShearY());
}

// Solves parent and child as a triangle: the law of cosines gives the bend at the child from the
// two lengths and the target's distance, then the parent is turned so the child's tip lies in the
// target's direction. Both results are mixed with the current rotations by alpha.
void IkConstraint::apply(Bone& parent, Bone& child, float targetX, float targetY, int bendDirection, bool stretch,
                         float softness, float alpha) {
    // update() has already dropped a zero mix; this covers direct calls.
    if (alpha == 0) return;
    if (!parent.isAppliedValid()) parent.updateAppliedTransform();
    if (!child.isAppliedValid()) child.updateAppliedTransform();
    float tx, ty;
    if (!targetInBasis(parent, targetX, targetY, tx, ty)) return;

    const float parentScaleX = parent.getAScaleX(), parentScaleY = parent.getAScaleY();
    const float parentShearX = parent.getAShearX(), parentShearY = parent.getAShearY();
    const float parentRotation = parent.getAppliedRotation();
    // Distances are divided by this scale below, so a parent squashed to almost nothing is left as
    // it is.
    const float k = std::fabs(parentScaleX);
    if (k < epsilon) return;
    // The parent's scale and shear as k x rotation x reflection (exact when the
    // parent scales uniformly without shear; otherwise the child's y offset is
    // dropped and only the x scale is kept).
    const bool uniformParent = std::fabs(std::fabs(parentScaleX) - std::fabs(parentScaleY)) <= epsilon * k &&
                               std::fabs(MathUtil::wrap180(parentShearX - parentShearY)) < epsilon;
    // -1 when exactly one of the parent's axes is negative; a mirrored parent turns its child the
    // opposite way.
    const float reflect = parentScaleX * parentScaleY < 0 ? -1.0f : 1.0f;
    const float baseAngle = parentShearX + (parentScaleX < 0 ? 180.0f : 0.0f);
    const float childX = child.getAX(), childY = uniformParent ? child.getAY() : 0;
    // Keeps the sign of the child's x scale; the angles treat a negative length as half a turn,
    // while l2 takes its size.
    const float childLength = child.getData().getLength() * child.getAScaleX();
    const float childShearX = child.getAShearX();

    // In the parent's unscaled, unreflected space the child's origin is at
    // (childX, reflect * childY); that space is the parent's parent space turned
    // by the parent's rotation, so a bend there looks the same in world space.
    const float offsetY = reflect * childY;
    // The two sides of the triangle: parent origin to child origin, and child origin to its tip.
    const float l1 = std::sqrt(childX * childX + offsetY * offsetY);
    const float l2 = std::fabs(childLength);
    const float targetAngle = MathUtil::atan2Deg(ty, tx);
    // Brings the distance into the same unscaled units as l1 and l2: 100 away under a parent scale
    // of 2 counts as 50.
    const float rawDistance = std::sqrt(tx * tx + ty * ty) / k;
    float distance = rawDistance;

    // Softness is given in world units; measure it along the target direction.
    float soft = 0;
    // (ux, uy) is the unit direction to the target, and its length in world space times k is the
    // world size of one unscaled unit. If that is 2, a softness of 10 becomes 5. A zero distance
    // has no direction, so softness is left out.
    if (softness > 0 && rawDistance > 0) {
        float ma, mb, mc, md;
        parent.getParentBasis(ma, mb, mc, md);
        const float ux = tx / (rawDistance * k), uy = ty / (rawDistance * k);
        const float worldUnit = std::sqrt((ma * ux + mb * uy) * (ma * ux + mb * uy) + (mc * ux + md * uy) * (mc * ux + md * uy)) * k;
        if (worldUnit > 0) soft = softness / worldUnit;
    }

    float stretchScale = 1;
    float childAngle;  // direction of the child bone in the parent's unscaled space
    float newParentRotation;
    const float childOffsetAngle = MathUtil::atan2Deg(offsetY, childX);
    // The child's present direction with the parent's mirroring applied; newChildRotation below
    // undoes these same steps.
    const float currentChildAngle = reflect * (child.getAppliedRotation() + childShearX) + (childLength < 0 ? 180.0f : 0.0f);
    if (l1 < epsilon || l2 < epsilon) {
        // Nothing to bend: turn the parent so the child's tip points at the target.
        childAngle = currentChildAngle;
        // (vx, vy) is the child's tip seen from the parent's origin. Taking its angle from the
        // target's gives the parent rotation that lines the two up.
        const float vx = childX + l2 * MathUtil::cosDeg(childAngle), vy = offsetY + l2 * MathUtil::sinDeg(childAngle);
        newParentRotation = targetAngle - baseAngle - MathUtil::atan2Deg(vy, vx);
    } else {
        const float reach = l1 + l2;
        // Eases the chain straight instead of snapping. Distances from reach - soft to reach +
        // soft are squeezed into reach - soft to reach. With reach 100 and soft 10, a distance of
        // 100 gives p = 0.5 and becomes 90 + 10 * 0.75 = 97.5; at 110 it becomes 100 and the chain
        // is straight.
        if (soft > 0 && distance > reach - soft) {
            const float p = std::fmin(1.0f, (distance - (reach - soft)) / (2 * soft));
            distance = reach - soft + soft * (1 - (1 - p) * (1 - p));
        }
        // Stretching starts where the softness ends, and taking off soft makes the scale start at
        // exactly 1 there. With reach 100, soft 10 and a raw distance of 160, a full mix gives
        // 1.5. Setting the distance to reach keeps the chain straight.
        if (stretch && uniformParent && rawDistance > reach + soft && reach > 0) {
            stretchScale = ((rawDistance - soft) / reach - 1) * alpha + 1;
            distance = reach;
        }
        // Cosine of the turn away from a straight line, not of the inner angle: two sides of 50
        // give 1 (straight) at distance 100 and 0 (a right angle) at about 70.7.
        float cosine = (distance * distance - l1 * l1 - l2 * l2) / (2 * l1 * l2);
        // A target too far or too near gives a value outside -1..1, for which acos returns NaN;
        // clamped, the chain is fully straight or fully folded.
        cosine = MathUtil::clamp(cosine, -1, 1);
        // The triangle has two mirrored solutions; the sign picks one, and a direction of 0 counts
        // as positive.
        const float bend = std::acos(cosine) * MathUtil::RadDeg * static_cast<float>(bendDirection < 0 ? -1 : 1);
        childAngle = childOffsetAngle + bend;
        const float vx = childX + l2 * MathUtil::cosDeg(childAngle), vy = offsetY + l2 * MathUtil::sinDeg(childAngle);
        newParentRotation = targetAngle - baseAngle - MathUtil::atan2Deg(vy, vx);
    }
    // The reverse of currentChildAngle: takes off the half turn, the mirroring and the shear to
    // get back to a local rotation.
    const float newChildRotation = reflect * (childAngle - (childLength < 0 ? 180.0f : 0.0f)) - childShearX;

    const float rotation = parentRotation + MathUtil::wrap180(newParentRotation - parentRotation) * alpha;
    // The parent goes first because the child's world transform builds on it. The stretch is
    // applied to its x scale only.
    parent.updateWorldTransform(parent.getAX(), parent.getAY(), rotation, parentScaleX * stretchScale, parentScaleY,
                                parentShearX, parentShearY);
    const float childRotation = child.getAppliedRotation() +
                                MathUtil::wrap180(newChildRotation - child.getAppliedRotation()) * alpha;
    // Uses the child's real y offset, even where the solve above treated it as 0.
    child.updateWorldTransform(child.getAX(), child.getAY(), childRotation, child.getAScaleX(), child.getAScaleY(),
                               childShearX, child.getAShearY());
}

// ----- Transform -----

TransformConstraint::TransformConstraint(TransformConstraintData& data, Skeleton& skeleton)
    : data(data), bones(bonesOf(data.getBones(), skeleton)), target(boneOf(data.getTarget(), skeleton)),
      rotateMix(data.getRotateMix()), translateMix(data.getTranslateMix()), scaleMix(data.getScaleMix()),
      shearMix(data.getShearMix()) {}

int TransformConstraint::getOrder() { return static_cast<int>(data.getOrder()); }

// Picks one of four ways of applying. Local modes combine applied local values, world modes the
// matrices; absolute modes move a bone towards the target's value, relative modes add the target's
// value to the bone's own.
void TransformConstraint::update() {
    if (target == nullptr) return;
    if (data.isLocal()) {
        if (data.isRelative())
            applyRelativeLocal();
        else
            applyAbsoluteLocal();
    } else {
        if (data.isRelative())
            applyRelativeWorld();
        else
            applyAbsoluteWorld();
    }
}

namespace {

// The target's world angles, and the rotation and shear offsets, which a
// reflected target turns the other way.
struct TargetAngles {
    // axes is the angle from the X axis to the Y axis, 90 without shear or mirroring.
    float rotation, axes, offsetRotation, offsetShearY;
    TargetAngles(const Bone& t, const TransformConstraintData& data) {
        // The determinant is negative for a mirrored target; a zero one is treated the same way.
        const float sign = t.getA() * t.getD() - t.getB() * t.getC() > 0 ? 1.0f : -1.0f;
        offsetRotation = data.getOffsetRotation() * sign;
        offsetShearY = data.getOffsetShearY() * sign;
        rotation = MathUtil::atan2Deg(t.getC(), t.getA());
        // Not wrapped: an X axis at 170 and a Y axis at -100 give -270, which means 90. The users
        // wrap the value after adding or subtracting.
        axes = MathUtil::atan2Deg(t.getD(), t.getB()) - rotation;
    }
};

} // namespace

// Moves each bone's world matrix towards the target's. The steps run in order on the live matrix,
// so scale and shear see the rotation already applied. The target's angles are taken once, before
// the loop.
void TransformConstraint::applyAbsoluteWorld() {
    const Bone& t = *target;
    const TargetAngles angles(t, data);
    const float offsetRotation = angles.offsetRotation, offsetShearY = angles.offsetShearY;
    const float targetRotation = angles.rotation, targetAxes = angles.axes;
    for (Bone* bone : bones) {
        bool modified = false;
        if (rotateMix != 0) {
            // Measured from the bone's current direction, so a mix of 1 puts its X axis at the
            // target's angle plus the offset.
            const float r = MathUtil::wrap180(targetRotation + offsetRotation - bone->getWorldRotationX());
            rotateAxes(*bone, r * rotateMix);
            modified = true;
        }
        if (translateMix != 0) {
            float x, y;
            // The offset goes through the target's transform, so it turns and scales with the
            // target.
            t.localToWorld(data.getOffsetX(), data.getOffsetY(), x, y);
            bone->setWorldX(bone->getWorldX() + (x - bone->getWorldX()) * translateMix);
            bone->setWorldY(bone->getWorldY() + (y - bone->getWorldY()) * translateMix);
            modified = true;
        }
        if (scaleMix != 0) {
            const float sx = bone->getWorldScaleX(), sy = bone->getWorldScaleY();
            // An axis of zero length cannot be scaled to a new length, and its length is the
            // divisor, so it is skipped. From 2 towards 3 with a mix of 0.5, s is 2.5 / 2 = 1.25.
            if (sx > 0) {
                const float s = (sx + (t.getWorldScaleX() - sx + data.getOffsetScaleX()) * scaleMix) / sx;
                bone->setA(bone->getA() * s);
                bone->setC(bone->getC() * s);
            }
            if (sy > 0) {
                const float s = (sy + (t.getWorldScaleY() - sy + data.getOffsetScaleY()) * scaleMix) / sy;
                bone->setB(bone->getB() * s);
                bone->setD(bone->getD() * s);
            }
            modified = true;
        }
        if (shearMix != 0) {
            const float rotationX = bone->getWorldRotationX();
            const float axes = MathUtil::atan2Deg(bone->getD(), bone->getB()) - rotationX;
            const float r = MathUtil::wrap180(targetAxes + offsetShearY - axes);
            // rotationX + axes is the Y axis's present angle. Only that axis turns, so the
            // rotation set above is kept.
            setAxisYAngle(*bone, rotationX + axes + r * shearMix);
            modified = true;
        }
        // The matrix no longer matches the applied local values. The flag makes the next solver
        // that needs them work them out again.
        if (modified) bone->setAppliedValid(false);
    }
}

// Adds the target's world values on top of the bone's own instead of closing the gap between them,
// so the bone keeps its own motion.
void TransformConstraint::applyRelativeWorld() {
    const Bone& t = *target;
    const TargetAngles angles(t, data);
    const float offsetRotation = angles.offsetRotation, offsetShearY = angles.offsetShearY;
    // Taking off 90 leaves 0 for a target with square axes, so an unsheared target adds no shear.
    const float targetRotation = angles.rotation, targetShear = angles.axes - 90;
    for (Bone* bone : bones) {
        bool modified = false;
        if (rotateMix != 0) {
            // Wrapped before mixing: a sum of 350 counts as -10, and a mix of 0.5 turns the bone
            // by -5.
            rotateAxes(*bone, MathUtil::wrap180(targetRotation + offsetRotation) * rotateMix);
            modified = true;
        }
        if (translateMix != 0) {
            float x, y;
            t.localToWorld(data.getOffsetX(), data.getOffsetY(), x, y);
            bone->setWorldX(bone->getWorldX() + x * translateMix);
            bone->setWorldY(bone->getWorldY() + y * translateMix);
            modified = true;
        }
        if (scaleMix != 0) {
            // Scale is neutral at 1, so only the part beyond 1 is mixed: a target scale of 1.5
            // with a mix of 0.5 multiplies the axis by 1.25.
            const float sx = (t.getWorldScaleX() - 1 + data.getOffsetScaleX()) * scaleMix + 1;
            const float sy = (t.getWorldScaleY() - 1 + data.getOffsetScaleY()) * scaleMix + 1;
            bone->setA(bone->getA() * sx);
            bone->setC(bone->getC() * sx);
            bone->setB(bone->getB() * sy);
            bone->setD(bone->getD() * sy);
            modified = true;
        }
        if (shearMix != 0) {
            const float axisY = MathUtil::atan2Deg(bone->getD(), bone->getB());
            setAxisYAngle(*bone, axisY + MathUtil::wrap180(targetShear + offsetShearY) * shearMix);
            modified = true;
        }
        if (modified) bone->setAppliedValid(false);
    }
}

// Works on applied local values, so neither bone's parent enters the mixing. The values must be
// refreshed first in case an earlier constraint changed the matrix. Shear x is passed on as it
// was.
void TransformConstraint::applyAbsoluteLocal() {
    Bone& t = *target;
    if (!t.isAppliedValid()) t.updateAppliedTransform();
    for (Bone* bone : bones) {
        if (!bone->isAppliedValid()) bone->updateAppliedTransform();
        float rotation = bone->getAppliedRotation();
        if (rotateMix != 0) rotation += (t.getAppliedRotation() + data.getOffsetRotation() - rotation) * rotateMix;
        float x = bone->getAX(), y = bone->getAY();
        if (translateMix != 0) {
            x += (t.getAX() + data.getOffsetX() - x) * translateMix;
            y += (t.getAY() + data.getOffsetY() - y) * translateMix;
        }
        float scaleX = bone->getAScaleX(), scaleY = bone->getAScaleY();
        if (scaleMix != 0) {
            scaleX += (t.getAScaleX() + data.getOffsetScaleX() - scaleX) * scaleMix;
            scaleY += (t.getAScaleY() + data.getOffsetScaleY() - scaleY) * scaleMix;
        }
        float shearY = bone->getAShearY();
        if (shearMix != 0) shearY += (t.getAShearY() + data.getOffsetShearY() - shearY) * shearMix;
        bone->updateWorldTransform(x, y, rotation, scaleX, scaleY, bone->getAShearX(), shearY);
    }
}

// Needs no tests for a zero mix: each sum then adds 0 and each scale factor becomes 1.
void TransformConstraint::applyRelativeLocal() {
    Bone& t = *target;
    if (!t.isAppliedValid()) t.updateAppliedTransform();
    for (Bone* bone : bones) {
        if (!bone->isAppliedValid()) bone->updateAppliedTransform();
        const float rotation = bone->getAppliedRotation() + (t.getAppliedRotation() + data.getOffsetRotation()) * rotateMix;
        const float x = bone->getAX() + (t.getAX() + data.getOffsetX()) * translateMix;
        const float y = bone->getAY() + (t.getAY() + data.getOffsetY()) * translateMix;
        const float scaleX = bone->getAScaleX() * ((t.getAScaleX() - 1 + data.getOffsetScaleX()) * scaleMix + 1);
        const float scaleY = bone->getAScaleY() * ((t.getAScaleY() - 1 + data.getOffsetScaleY()) * scaleMix + 1);
        const float shearY = bone->getAShearY() + (t.getAShearY() + data.getOffsetShearY()) * shearMix;
        bone->updateWorldTransform(x, y, rotation, scaleX, scaleY, bone->getAShearX(), shearY);
    }
}

// ----- Path -----

namespace {

// A curve's length is measured along chords: the path's length over four
// chords per curve (quarter steps of the curve parameter), a place within a
// curve over ten (tenth steps), as the editor measures them.
constexpr size_t lengthChords = 4;
// Also the width of one curve's row in arcTable, so filling and reading must use the same count.
constexpr size_t arcSamples = 10;

// The length of the curve over chords between the points at steps of 1 / chords.
template <typename C>
float chordLength(const C& curve, size_t chords) {
    // Straight chords cut corners, so the sum is at most the true length; more chords come closer.
    float px = curve.x0, py = curve.y0, length = 0;
    for (size_t j = 1; j <= chords; ++j) {
        float x, y;
        curve.at(static_cast<float>(j) / static_cast<float>(chords), x, y);
        length += std::sqrt((x - px) * (x - px) + (y - py) * (y - py));
        px = x;
        py = y;
    }
    return length;
}

// A cubic Bezier curve: (x0, y0) and (x3, y3) are its ends, the two points between them its
// handles.
struct Curve {
    float x0, y0, x1, y1, x2, y2, x3, y3;

    void at(float t, float& x, float& y) const {
        // The weights sum to 1; at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
        const float u = 1 - t;
        const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        x = a * x0 + b * x1 + c * x2 + d * x3;
        y = a * y0 + b * y1 + c * y2 + d * y3;
    }
    float angleAt(float t) const {
        const float u = 1 - t;
        float dx = 3 * u * u * (x1 - x0) + 6 * u * t * (x2 - x1) + 3 * t * t * (x3 - x2);
        float dy = 3 * u * u * (y1 - y0) + 6 * u * t * (y2 - y1) + 3 * t * t * (y3 - y2);
        // A handle lying on its knot can make the derivative zero at an end; the line between the
        // ends then gives the direction.
        if (dx == 0 && dy == 0) {
            dx = x3 - x0;
            dy = y3 - y0;
        }
        return MathUtil::atan2Deg(dy, dx);
    }
};

// Curve k of a path: from knot k through its out-handle and the next knot's in-handle.
Curve curveOf(const Vector<float>& world, size_t k, size_t knots) {
    // Wraps to the first knot for the closing curve. Open paths have one curve fewer than knots
    // and do not get there.
    const size_t next = (k + 1) % knots;
    return {world[(3 * k + 1) * 2],    world[(3 * k + 1) * 2 + 1], world[(3 * k + 2) * 2],    world[(3 * k + 2) * 2 + 1],
            world[(3 * next) * 2],     world[(3 * next) * 2 + 1],  world[(3 * next + 1) * 2], world[(3 * next + 1) * 2 + 1]};
}

} // namespace

PathConstraint::PathConstraint(PathConstraintData& data, Skeleton& skeleton)
    : data(data), bones(bonesOf(data.getBones(), skeleton)), target(nullptr), position(data.getPosition()),
      spacing(data.getSpacing()), rotateMix(data.getRotateMix()), translateMix(data.getTranslateMix()) {
    // Without a target slot, or with an index out of range, target stays null and update() does
    // nothing.
    if (SlotData* slotData = data.getTarget()) {
        const size_t index = static_cast<size_t>(slotData->getIndex());
        if (index < skeleton.getSlots().size()) target = skeleton.getSlots()[index];
    }
}

int PathConstraint::getOrder() { return static_cast<int>(data.getOrder()); }

// Refills the world points and length tables that pointAt() reads, so it must succeed before that
// is called. It runs in each update because the slot's bones may have moved.
bool PathConstraint::computeCurves(PathAttachment& path) {
    const size_t length = path.getUsableWorldVerticesLength();
    const size_t vertexCount = length / 2;
    // Three vertices per knot: in-handle, knot, out-handle. A length of 36 is 18 vertices and 6
    // knots, which make 6 curves when closed and 5 when open. The test for zero knots keeps the
    // unsigned subtraction from wrapping.
    const size_t knots = vertexCount / 3;
    closed = path.isClosed();
    constantSpeed = path.isConstantSpeed();
    curveCount = closed ? knots : (knots > 0 ? knots - 1 : 0);
    if (curveCount == 0) return false;
    world.assign(length, 0.0f);
    path.computeWorldVertices(*target, 0, length, world.data(), 0, 2);
    curveLengths.assign(curveCount, 0.0f);
    curveReach.assign(curveCount, 0.0f);
    arcTable.assign(curveCount * arcSamples, 0.0f);
    // Read as running totals, one per curve. With fewer entries than curves, the measured lengths
    // are used instead.
    Vector<float>& setup = path.getLengths();
    float total = 0;
    for (size_t k = 0; k < curveCount; ++k) {
        const Curve curve = curveOf(world, k, knots);
        float px = curve.x0, py = curve.y0, arc = 0;
        for (size_t j = 1; j <= arcSamples; ++j) {
            float x, y;
            curve.at(static_cast<float>(j) / arcSamples, x, y);
            arc += std::sqrt((x - px) * (x - px) + (y - py) * (y - py));
            // Row k holds the length from the curve's start to each tenth step, so its last entry
            // is the whole curve.
            arcTable[k * arcSamples + j - 1] = arc;
            px = x;
            py = y;
        }
        // Without constant speed the setup lengths choose the curve, as documented.
        total = constantSpeed || setup.size() < curveCount ? total + chordLength(curve, lengthChords) : setup[k];
        curveLengths[k] = total;
        // Setup lengths need not grow; the first curve whose length reaches a
        // distance is the first whose reach does, and reach never shrinks.
        const float previous = k > 0 ? curveReach[k - 1] : -INFINITY;
        // Lengths of 30, 20, 50 give a reach of 30, 30, 50. This sorted order is what the binary
        // search in pointAt() depends on.
        curveReach[k] = total > previous ? total : previous;
    }
    // pointAt() divides by the total, so an empty or non-finite path stops the update here.
    return total > 0 && std::isfinite(total);
}

// Turns a distance along the path into a place and a direction: it finds the curve, then the
// parameter t within it.
PathConstraint::PathPoint PathConstraint::pointAt(float distance) const {
    const size_t knots = world.size() / 6;
    const float total = curveLengths.back();
    if (closed) {
        // fmod keeps the sign, so on a path of length 100 a distance of -10 stays -10 and the next
        // line makes it 90.
        distance = std::fmod(distance, total);
        if (distance < 0) distance += total;
    } else if (distance < 0 || distance > total) {
        // Beyond an open path's ends the path goes on along its end directions.
        const bool before = distance < 0;
        const Curve curve = curveOf(world, before ? 0 : curveCount - 1, knots);
        float dx = before ? curve.x1 - curve.x0 : curve.x3 - curve.x2;
        float dy = before ? curve.y1 - curve.y0 : curve.y3 - curve.y2;
        // A handle on its knot gives no direction, so the line between the curve's ends is used;
        // if that is zero too, the direction becomes the X axis.
        if (dx == 0 && dy == 0) {
            dx = curve.x3 - curve.x0;
            dy = curve.y3 - curve.y0;
        }
        const float length = std::sqrt(dx * dx + dy * dy);
        // Negative before the start, so the point runs backwards from the first knot while the
        // angle still faces along the path.
        const float along = before ? distance : distance - total;
        const float ux = length > 0 ? dx / length : 1, uy = length > 0 ? dy / length : 0;
        const float baseX = before ? curve.x0 : curve.x3, baseY = before ? curve.y0 : curve.y3;
        return {baseX + ux * along, baseY + uy * along, MathUtil::atan2Deg(uy, ux)};
    }
    // The first curve (the last at most) whose length reaches the distance.
    const auto reached = std::partition_point(curveReach.begin(), curveReach.begin() + static_cast<std::ptrdiff_t>(curveCount - 1),
                                              [distance](float reach) { return !(reach >= distance); });
    // The search leaves out the last curve, so k stays in range even if rounding puts the distance
    // past the end.
    const size_t k = static_cast<size_t>(reached - curveReach.begin());
    const float start = k > 0 ? curveLengths[k - 1] : 0;
    float local = distance - start;
    float t = 0;
    if (constantSpeed) {
        const float* arcs = &arcTable[k * arcSamples];
        // The share of the curve's length, over its finer chords.
        const float span4 = curveLengths[k] - start;
        // Curve lengths come from 4 chords but the table from 10, so the distance is rescaled to
        // match: 50 of 100 becomes 51 when the table's total is 102.
        if (span4 > 0) local = local / span4 * arcs[arcSamples - 1];
        // Finds the first step whose length reaches the distance, stopping at the last one.
        size_t j = 0;
        while (j + 1 < arcSamples && !(arcs[j] >= local)) ++j;
        const float before = j > 0 ? arcs[j - 1] : 0;
        const float span = arcs[j] - before;
        const float within = span > 0 ? (local - before) / span : 0;
        // Interpolates within the step: j = 3 and halfway gives t = 0.35.
        t = (static_cast<float>(j) + MathUtil::clamp(within, 0, 1)) / arcSamples;
    } else {
        // Here t simply follows the share of the length, so equal distances need not give evenly
        // spaced points on the curve.
        const float span = curveLengths[k] - start;
        t = span > 0 ? MathUtil::clamp(local / span, 0, 1) : 0;
    }
    const Curve curve = curveOf(world, k, knots);
    PathPoint point;
    curve.at(t, point.x, point.y);
    point.angle = curve.angleAt(t);
    return point;
}

// Works in three passes: spacings from the bones' current lengths, then points on the path, then
// the bones themselves. The lengths have to be read before the last pass because it changes the
// bones' scales.
void PathConstraint::update() {
    if (target == nullptr || bones.empty()) return;
    // Looked up in each update because the slot's attachment can change; with none, or one of
    // another kind, the bones are left alone.
    auto* path = dynamic_cast<PathAttachment*>(target->getAttachment());
    if (path == nullptr || (rotateMix == 0 && translateMix == 0)) return;
    if (!computeCurves(*path)) return;
    const float total = curveLengths.back();
    const size_t boneCount = bones.size();
    const RotateMode rotateMode = data.getRotateMode();
    const bool tangents = rotateMode == RotateMode_Tangent;
    const bool scale = rotateMode == RotateMode_ChainScale;
    // The chain modes aim each bone at the next bone's point; in chain-scale
    // mode the last one aims at (and is scaled to reach) the point where its
    // own tip lies along the path, one point more than bones.
    const size_t pointCount = scale ? boneCount + 1 : boneCount;
    // The first space stays 0, so the first bone sits at the position itself.
    spaces.assign(pointCount, 0.0f);
    boneLengths.assign(boneCount, 0.0f);
    // Covers the last bone only in chain-scale mode. In the other modes its length stays 0, which
    // is harmless as only chain-scale reads the lengths later.
    for (size_t i = 0; i + 1 < pointCount; ++i) {
        Bone& bone = *bones[i];
        // The bone's length as posed: its setup length along its world X axis.
        boneLengths[i] = bone.getData().getLength() * bone.getWorldScaleX();
        switch (data.getSpacingMode()) {
        case SpacingMode_Fixed: spaces[i + 1] = spacing; break;
        case SpacingMode_Percent: spaces[i + 1] = spacing * total; break;
        default: spaces[i + 1] = boneLengths[i] + spacing; break;
        }
    }
    points.resize(pointCount);
    // In percent mode 0.25 on a path of 400 starts at 100.
    float distance = data.getPositionMode() == PositionMode_Percent ? position * total : position;
    for (size_t i = 0; i < pointCount; ++i) {
        // Spaces add up along the path: a start of 100 with spaces 0, 50, 50 gives points at 100,
        // 150 and 200.
        distance += spaces[i];
        points[i] = pointAt(distance);
    }

    for (size_t i = 0; i < boneCount; ++i) {
        Bone& bone = *bones[i];
        const PathPoint& point = points[i];
        if (translateMix != 0) {
            bone.setWorldX(bone.getWorldX() + (point.x - bone.getWorldX()) * translateMix);
            bone.setWorldY(bone.getWorldY() + (point.y - bone.getWorldY()) * translateMix);
        }
        float angle = point.angle;
        // In chain mode the last bone has no next point and keeps the path's own direction at its
        // place.
        if (!tangents && i + 1 < pointCount) {
            const PathPoint& next = points[i + 1];
            const float dx = next.x - point.x, dy = next.y - point.y;
            if (scale && boneLengths[i] > epsilon) {
                // Scales the X axis so the bone spans the gap to the next point, mixed by
                // rotateMix: a gap of 120 for a length of 100 with a mix of 0.5 gives 1.1. The
                // test above avoids dividing by a tiny length.
                const float s = (std::sqrt(dx * dx + dy * dy) / boneLengths[i] - 1) * rotateMix + 1;
                bone.setA(bone.getA() * s);
                bone.setC(bone.getC() * s);
            }
            // Two points at one place give no direction: the path's there.
            angle = dx == 0 && dy == 0 ? next.angle : MathUtil::atan2Deg(dy, dx);
        }
        if (rotateMix != 0) {
            // The turn left from the bone's present direction, taken the shorter way, so a mix of
            // 1 lands on the angle plus the offset.
            const float r = MathUtil::wrap180(angle + data.getOffsetRotation() - bone.getWorldRotationX());
            rotateAxes(bone, r * rotateMix);
        }
        bone.setAppliedValid(false);
    }
}

} // namespace spine
