/*
 * Computes a bone's world matrix and position from a local transform and its parent's world
 * values, and goes the other way to recover the applied transform from the world one. Both
 * directions take their basis from getParentBasis or noScaleBasis by the same choice of mode, so
 * that one undoes the other. The parent's world values are read as they stand, so a parent has to
 * be updated before its children. rotateWorld turns the matrix alone and leaves the applied values
 * stale until one of the update methods runs.
 */
#include "spine-runtime/Bone.h"

#include <atomic>
#include <cmath>

#include "spine-runtime/BoneData.h"
#include "spine-runtime/MathUtil.h"
#include "spine-runtime/Skeleton.h"

namespace spine {

namespace {

// Shared by all skeletons in the process. Relaxed access is enough because no other data is
// published through the flag.
std::atomic<bool> yDownMode{false};

// Splits a local 2x2 matrix into rotation, scales and shear Y (shear X stays 0).
void decompose(float la, float lb, float lc, float ld, float& rotation, float& scaleX, float& scaleY,
               float& shearY) {
    // The X axis is the first column (la, lc) and the Y axis the second (lb, ld); their lengths
    // give the scales.
    scaleX = std::sqrt(la * la + lc * lc);
    const float det = la * ld - lb * lc;
    const float lengthY = std::sqrt(lb * lb + ld * ld);
    if (scaleX > 0.0001f) {
        rotation = MathUtil::atan2Deg(lc, la);
        // A reflection is put into scaleY, and scaleX stays positive. For the matrix 1 0 / 0 -1
        // the determinant is -1, so the Y axis is read turned round, at 90 degrees: rotation 0,
        // scaleY -1, shearY 0.
        const float axisY = det < 0 ? MathUtil::atan2Deg(-ld, -lb) : MathUtil::atan2Deg(ld, lb);
        scaleY = det < 0 ? -lengthY : lengthY;
        shearY = MathUtil::wrap180(axisY - rotation - 90);
    } else {
        // An X axis this short has no usable direction, so the rotation comes from the Y axis less
        // its usual 90 degrees, or is 0 when that has no length either.
        scaleX = 0;
        scaleY = lengthY;
        rotation = lengthY > 0 ? MathUtil::atan2Deg(ld, lb) - 90 : 0;
        shearY = 0;
    }
}

} // namespace

Bone::Bone(BoneData& data, Skeleton& skeleton, Bone* parent) : data(data), skeleton(skeleton), parent(parent) {
    setToSetupPose();
}

bool Bone::isYDown() { return yDownMode.load(std::memory_order_relaxed); }

void Bone::setYDown(bool yDown) { yDownMode.store(yDown, std::memory_order_relaxed); }

// Starts again from the local transform, so applied values that a constraint left behind are
// overwritten.
void Bone::update() { updateWorldTransform(x, y, rotation, scaleX, scaleY, shearX, shearY); }

void Bone::updateWorldTransform() { updateWorldTransform(x, y, rotation, scaleX, scaleY, shearX, shearY); }

void Bone::getParentBasis(float& ma, float& mb, float& mc, float& md) const {
    const float sx = skeleton.getScaleX(), sy = skeleton.getScaleY();
    if (parent == nullptr) {
        ma = sx;
        mb = 0;
        mc = 0;
        md = sy;
        return;
    }
    const float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
    const TransformMode mode = data.getTransformMode();
    if (mode == TransformMode_OnlyTranslation) {
        // The matrix takes nothing from the parent, only the skeleton's scale as for a root. The
        // position still goes through the parent in updateWorldTransform.
        ma = sx;
        mb = 0;
        mc = 0;
        md = sy;
        return;
    }
    if (mode != TransformMode_NoRotationOrReflection && mode != TransformMode_NoScale &&
        mode != TransformMode_NoScaleOrReflection) {
        // The parent's world matrix already contains the skeleton's scale, so it must not be
        // multiplied in again.
        ma = pa;
        mb = pb;
        mc = pc;
        md = pd;
        return;
    }
    // The parent's matrix without the skeleton's scale, which is put back last so
    // that a flipped or scaled skeleton flips and scales every bone alike.
    const float qa = sx != 0 ? pa / sx : pa, qb = sx != 0 ? pb / sx : pb;
    // A zero skeleton scale is not divided by; the multiplication at the end turns that row to 0
    // anyway.
    const float qc = sy != 0 ? pc / sy : pc, qd = sy != 0 ? pd / sy : pd;
    const float length = std::sqrt(qa * qa + qc * qc);
    // A parent whose X axis has no length counts as unrotated, which avoids dividing by zero.
    const float cosine = length > 0 ? qa / length : 1, sine = length > 0 ? qc / length : 0;
    const bool reflected = qa * qd - qb * qc < 0;
    float na, nb, nc, nd;
    if (mode == TransformMode_NoRotationOrReflection) {
        // Turn the parent back by its rotation: its scale and shear stay.
        na = length;
        nc = 0;
        // For a parent rotated by 90 and scaled by 2 and 3, the matrix is 0 -3 / 2 0: length 2,
        // cosine 0, sine 1, so nb = 0 and nd = 3. The basis 2 0 / 0 3 keeps the scales without the
        // turn.
        nb = cosine * qb + sine * qd;
        nd = -sine * qb + cosine * qd;
        // At this point nd is the determinant divided by length, hence negative for a reflected
        // parent. Negating the Y column takes the reflection out.
        if (reflected) {
            nb = -nb;
            nd = -nd;
        }
    } else {
        // Only the direction of the parent's X axis stays.
        na = cosine;
        nc = sine;
        nb = -sine;
        nd = cosine;
        // The pure rotation above has lost any reflection, so NoScale puts it back on the Y axis.
        // The update methods use noScaleBasis for these two modes instead, because this basis
        // ignores the bone's own rotation.
        if (mode == TransformMode_NoScale && reflected) {
            nb = -nb;
            nd = -nd;
        }
    }
    ma = sx * na;
    mb = sx * nb;
    mc = sy * nc;
    md = sy * nd;
}

// Reads the parent without a null check, so it may be called only for a bone that has one. The
// basis holds for the given rotation alone.
void Bone::noScaleBasis(float rotation, float& ma, float& mb, float& mc, float& md) const {
    // The bone's own direction is carried through the parent's matrix (so a
    // parent scaled unevenly still bends it) and only its length is dropped.
    const float sx = skeleton.getScaleX(), sy = skeleton.getScaleY();
    const float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
    const float cosine = MathUtil::cosDeg(rotation), sine = MathUtil::sinDeg(rotation);
    float za = (pa * cosine + pb * sine) / (sx != 0 ? sx : 1);
    float zc = (pc * cosine + pd * sine) / (sy != 0 ? sy : 1);
    const float length = std::sqrt(za * za + zc * zc);
    if (length > 0.00001f) {
        za /= length;
        zc /= length;
    } else {
        // The parent flattens this direction to nothing, so the bone's own direction is used
        // instead.
        za = cosine;
        zc = sine;
    }
    const bool parentReflected = pa * pd - pb * pc < 0;
    // A skeleton flipped on exactly one axis reflects every parent matrix. Comparing the two flags
    // leaves only reflections that come from the bones: with sy = -1 and no flipped bone both are
    // true, and side stays 1.
    const bool skeletonReflected = (sx < 0) != (sy < 0);
    const float side = data.getTransformMode() == TransformMode_NoScale && parentReflected != skeletonReflected ? -1.0f : 1.0f;
    // World = [z, side * perpendicular(z)] x unrotated local; as a basis for the
    // rotated local matrix that is the same turned back by the rotation.
    const float zb = -zc * side, zd = za * side;
    // With an identity parent and rotation 90, z is (0, 1), zb is -1 and zd is 0, which gives the
    // identity basis. The rotation then enters once, through the local matrix.
    ma = sx * (za * cosine - zb * sine);
    mb = sx * (za * sine + zb * cosine);
    mc = sy * (zc * cosine - zd * sine);
    md = sy * (zc * sine + zd * cosine);
}

void Bone::updateWorldTransform(float x, float y, float rotation, float scaleX, float scaleY, float shearX,
                                float shearY) {
    // The parameters hide the members of the same names, so the local pose is left alone and only
    // the applied values change.
    ax = x;
    ay = y;
    arotation = rotation;
    ascaleX = scaleX;
    ascaleY = scaleY;
    ashearX = shearX;
    ashearY = shearY;
    appliedValid = true;

    const float rotationX = (rotation + shearX) * MathUtil::DegRad;
    // Each axis has its own angle, which is how shear arises: rotation 30 with shearY 10 puts the
    // X axis at 30 and the Y axis at 130 degrees.
    const float rotationY = (rotation + 90 + shearY) * MathUtil::DegRad;
    const float la = std::cos(rotationX) * scaleX, lb = std::cos(rotationY) * scaleY;
    const float lc = std::sin(rotationX) * scaleX, ld = std::sin(rotationY) * scaleY;
    if (parent == nullptr) {
        const float sx = skeleton.getScaleX(), sy = skeleton.getScaleY();
        a = la * sx;
        b = lb * sx;
        c = lc * sy;
        d = ld * sy;
        // The skeleton's position is added at the root only; children receive it through their
        // parent's world position.
        worldX = x * sx + skeleton.getX();
        worldY = y * sy + skeleton.getY();
        return;
    }
    // The position goes through the parent's full matrix in every transform mode; the mode affects
    // only a, b, c and d.
    worldX = parent->a * x + parent->b * y + parent->worldX;
    worldY = parent->c * x + parent->d * y + parent->worldY;
    float ma, mb, mc, md;
    const TransformMode mode = data.getTransformMode();
    if (mode == TransformMode_NoScale || mode == TransformMode_NoScaleOrReflection) {
        noScaleBasis(rotation, ma, mb, mc, md);
    } else {
        getParentBasis(ma, mb, mc, md);
    }
    a = ma * la + mb * lc;
    b = ma * lb + mb * ld;
    c = mc * la + md * lc;
    d = mc * lb + md * ld;
}

// Inverts updateWorldTransform in two parts: the position through the parent's full matrix, then
// the axes through the basis of the mode. The parent's world transform must be current. The local
// pose is not touched.
void Bone::updateAppliedTransform() {
    appliedValid = true;
    if (parent == nullptr) {
        const float sx = skeleton.getScaleX(), sy = skeleton.getScaleY();
        ax = sx != 0 ? (worldX - skeleton.getX()) / sx : 0;
        ay = sy != 0 ? (worldY - skeleton.getY()) / sy : 0;
    } else {
        const float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
        const float det = pa * pd - pb * pc;
        const float dx = worldX - parent->worldX, dy = worldY - parent->worldY;
        // A parent matrix with determinant 0 cannot be inverted, so the position falls back to 0.
        ax = det != 0 ? (dx * pd - dy * pb) / det : 0;
        ay = det != 0 ? (dy * pa - dx * pc) / det : 0;
    }
    float ma, mb, mc, md;
    const TransformMode mode = data.getTransformMode();
    if (parent != nullptr && (mode == TransformMode_NoScale || mode == TransformMode_NoScaleOrReflection)) {
        // The rotation whose direction through the parent is the world X axis.
        const float sx = skeleton.getScaleX() != 0 ? skeleton.getScaleX() : 1;
        const float sy = skeleton.getScaleY() != 0 ? skeleton.getScaleY() : 1;
        const float qa = parent->a / sx, qb = parent->b / sx, qc = parent->c / sy, qd = parent->d / sy;
        const float wx = a / sx, wy = c / sy;
        const float parentDet = qa * qd - qb * qc;
        // noScaleBasis needs a rotation that is not known yet, so it is found from the world X
        // axis first. For a parent turned by 90 (0 -1 / 1 0) and a world X axis of (-1, 0), this
        // is atan2Deg(1, 0), or 90.
        const float rotationX = parentDet != 0 ? MathUtil::atan2Deg((qa * wy - qc * wx) / parentDet,
                                                                    (qd * wx - qb * wy) / parentDet)
                                               : MathUtil::atan2Deg(wy, wx);
        noScaleBasis(rotationX, ma, mb, mc, md);
    } else {
        getParentBasis(ma, mb, mc, md);
    }
    const float det = ma * md - mb * mc;
    // These world values remain as the local matrix when the basis cannot be inverted.
    float la = a, lb = b, lc = c, ld = d;
    if (det != 0) {
        la = (md * a - mb * c) / det;
        lb = (md * b - mb * d) / det;
        lc = (ma * c - mc * a) / det;
        ld = (ma * d - mc * b) / det;
    }
    // Rotation and shear X both turn the X axis and cannot be told apart afterwards, so rotation
    // takes both. Rotation 30 with shearX 10 comes back as rotation 40, shearX 0 and shearY -10,
    // which is the same matrix.
    ashearX = 0;
    decompose(la, lb, lc, ld, arotation, ascaleX, ascaleY, ashearY);
}

// Resets the local transform only; the world matrix follows at the next world update.
void Bone::setToSetupPose() {
    x = data.getX();
    y = data.getY();
    rotation = data.getRotation();
    scaleX = data.getScaleX();
    scaleY = data.getScaleY();
    shearX = data.getShearX();
    shearY = data.getShearY();
}

void Bone::worldToLocal(float wx, float wy, float& localX, float& localY) const {
    const float det = a * d - b * c;
    const float dx = wx - worldX, dy = wy - worldY;
    // Multiplies by the inverse of the world matrix, or gives 0 if there is none. With scale 2 and
    // the bone at (10, 0), the point (14, 0) becomes (4 * 2) / 4 = 2 on X.
    localX = det != 0 ? (dx * d - dy * b) / det : 0;
    localY = det != 0 ? (dy * a - dx * c) / det : 0;
}

void Bone::localToWorld(float localX, float localY, float& wx, float& wy) const {
    wx = localX * a + localY * b + worldX;
    wy = localX * c + localY * d + worldY;
}

float Bone::worldToLocalRotation(float worldRotation) const {
    // The direction's angle after the inverse of the world matrix; a reflected
    // matrix has a negative determinant, which the division would carry.
    const float cosine = MathUtil::cosDeg(worldRotation), sine = MathUtil::sinDeg(worldRotation);
    const float sign = a * d - b * c < 0 ? -1.0f : 1.0f;
    return MathUtil::atan2Deg((a * sine - c * cosine) * sign, (d * cosine - b * sine) * sign);
}

float Bone::localToWorldRotation(float localRotation) const {
    const float cosine = MathUtil::cosDeg(localRotation), sine = MathUtil::sinDeg(localRotation);
    return MathUtil::atan2Deg(cosine * c + sine * d, cosine * a + sine * b);
}

void Bone::rotateWorld(float degrees) {
    const float cosine = MathUtil::cosDeg(degrees), sine = MathUtil::sinDeg(degrees);
    // All four products need the old matrix, so they are finished before any member is
    // overwritten. The world position stays, so the bone turns about its own origin.
    const float na = cosine * a - sine * c, nb = cosine * b - sine * d;
    const float nc = sine * a + cosine * c, nd = sine * b + cosine * d;
    a = na;
    b = nb;
    c = nc;
    d = nd;
    appliedValid = false;
}

float Bone::getWorldRotationX() const { return MathUtil::atan2Deg(c, a); }
float Bone::getWorldRotationY() const { return MathUtil::atan2Deg(d, b); }
// A length, so it is never negative and does not show a reflection.
float Bone::getWorldScaleX() const { return std::sqrt(a * a + c * c); }
float Bone::getWorldScaleY() const { return std::sqrt(b * b + d * d); }

float Bone::getWorldToLocalRotationX() const {
    if (parent == nullptr) return arotation;
    const float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
    // Only the determinant's sign matters to an angle, so there is no division and a determinant
    // of 0 needs no special case.
    const float sign = pa * pd - pb * pc < 0 ? -1.0f : 1.0f;
    return MathUtil::atan2Deg((pa * c - pc * a) * sign, (pd * a - pb * c) * sign);
}

float Bone::getWorldToLocalRotationY() const {
    if (parent == nullptr) return arotation;
    const float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
    const float sign = pa * pd - pb * pc < 0 ? -1.0f : 1.0f;
    return MathUtil::atan2Deg((pa * d - pc * b) * sign, (pd * b - pb * d) * sign);
}

} // namespace spine
