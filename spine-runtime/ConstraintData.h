/*
 * Stores what a skeleton's constraints are built from: plain values behind getters and setters,
 * with no range checks. The runtime constraints in Constraints.cpp resolve the bone and target
 * pointers to posed bones or slots and copy the mixes when they are constructed, so later changes
 * to those do not reach them. They read other values, such as the offsets, modes and the local,
 * relative and uniform flags, from here during each update, so changes to those take effect at
 * once. The bone and slot pointers are not deleted here.
 */
#pragma once
// The setup data of the three constraint kinds. All share a name, an order (the
// position among all constraints in which they are solved) and the skin-required
// flag; each kind adds its bones, target and setup values.
#include "spine-runtime/Enums.h"
#include "spine-runtime/Extension.h"
#include "spine-runtime/String.h"
#include "spine-runtime/Vector.h"

namespace spine {

// Only pointers to these two are stored, so declaring them is enough and their headers stay out.
class BoneData;
class SlotData;

class ConstraintData : public SpineObject {
public:
    explicit ConstraintData(const String& name) : name(name) {}

    const String& getName() const { return name; }
    size_t getOrder() const { return order; }
    // The runtime constraints return this as an int, so it has to fit one.
    void setOrder(size_t value) { order = value; }
    bool isSkinRequired() const { return skinRequired; }
    void setSkinRequired(bool value) { skinRequired = value; }

private:
    String name;
    size_t order = 0;
    bool skinRequired = false;
};

class IkConstraintData : public ConstraintData {
public:
    explicit IkConstraintData(const String& name) : ConstraintData(name) {}

    // A changeable reference, so the list is filled in place. The solver acts on one bone or on a
    // parent followed by its child; other counts have no effect.
    Vector<BoneData*>& getBones() { return bones; }
    BoneData* getTarget() const { return target; }
    void setTarget(BoneData* value) { target = value; }
    // Only the sign counts: a negative value bends one way, zero or above the other.
    int getBendDirection() const { return bendDirection; }
    void setBendDirection(int value) { bendDirection = value; }
    // Used by the one-bone solve only: lets the bone shorten when the target is nearer than its
    // length.
    bool getCompress() const { return compress; }
    void setCompress(bool value) { compress = value; }
    bool getStretch() const { return stretch; }
    void setStretch(bool value) { stretch = value; }
    // Used by the one-bone solve only: the y scale then takes the same factor as the x scale.
    bool getUniform() const { return uniform; }
    void setUniform(bool value) { uniform = value; }
    float getMix() const { return mix; }
    void setMix(float value) { mix = value; }
    // In world units and used by the two-bone solve only; 0 turns it off.
    float getSoftness() const { return softness; }
    void setSoftness(float value) { softness = value; }

private:
    Vector<BoneData*> bones;
    BoneData* target = nullptr;
    int bendDirection = 1;
    bool compress = false, stretch = false, uniform = false;
    float mix = 1, softness = 0;
};

class TransformConstraintData : public ConstraintData {
public:
    explicit TransformConstraintData(const String& name) : ConstraintData(name) {}

    Vector<BoneData*>& getBones() { return bones; }
    BoneData* getTarget() const { return target; }
    void setTarget(BoneData* value) { target = value; }
    // In all four mixes 0 leaves that part of the bone alone and 1 applies it in full.
    float getRotateMix() const { return rotateMix; }
    void setRotateMix(float value) { rotateMix = value; }
    float getTranslateMix() const { return translateMix; }
    void setTranslateMix(float value) { translateMix = value; }
    float getScaleMix() const { return scaleMix; }
    void setScaleMix(float value) { scaleMix = value; }
    float getShearMix() const { return shearMix; }
    void setShearMix(float value) { shearMix = value; }
    float getOffsetRotation() const { return offsetRotation; }
    void setOffsetRotation(float value) { offsetRotation = value; }
    // In world mode x and y are a point in the target's local space; in local mode they are added
    // to the target's own translation.
    float getOffsetX() const { return offsetX; }
    void setOffsetX(float value) { offsetX = value; }
    float getOffsetY() const { return offsetY; }
    void setOffsetY(float value) { offsetY = value; }
    // Added to the target's scale rather than multiplied, so 0 is neutral.
    float getOffsetScaleX() const { return offsetScaleX; }
    void setOffsetScaleX(float value) { offsetScaleX = value; }
    float getOffsetScaleY() const { return offsetScaleY; }
    void setOffsetScaleY(float value) { offsetScaleY = value; }
    float getOffsetShearY() const { return offsetShearY; }
    void setOffsetShearY(float value) { offsetShearY = value; }
    bool isRelative() const { return relative; }
    void setRelative(bool value) { relative = value; }
    bool isLocal() const { return local; }
    void setLocal(bool value) { local = value; }

private:
    Vector<BoneData*> bones;
    BoneData* target = nullptr;
    float rotateMix = 1, translateMix = 1, scaleMix = 1, shearMix = 1;
    float offsetRotation = 0, offsetX = 0, offsetY = 0, offsetScaleX = 0, offsetScaleY = 0, offsetShearY = 0;
    bool relative = false, local = false;
};

class PathConstraintData : public ConstraintData {
public:
    explicit PathConstraintData(const String& name) : ConstraintData(name) {}

    Vector<BoneData*>& getBones() { return bones; }
    // The slot whose path attachment the bones follow.
    SlotData* getTarget() const { return target; }
    void setTarget(SlotData* value) { target = value; }
    PositionMode getPositionMode() const { return positionMode; }
    void setPositionMode(PositionMode value) { positionMode = value; }
    SpacingMode getSpacingMode() const { return spacingMode; }
    void setSpacingMode(SpacingMode value) { spacingMode = value; }
    RotateMode getRotateMode() const { return rotateMode; }
    void setRotateMode(RotateMode value) { rotateMode = value; }
    float getOffsetRotation() const { return offsetRotation; }
    void setOffsetRotation(float value) { offsetRotation = value; }
    // A share of the path's length in percent mode (0.5 is halfway), otherwise a distance along
    // it.
    float getPosition() const { return position; }
    void setPosition(float value) { position = value; }
    // A distance in fixed mode, a share of the path's length in percent mode, and otherwise an
    // extra added to each bone's own length.
    float getSpacing() const { return spacing; }
    void setSpacing(float value) { spacing = value; }
    float getRotateMix() const { return rotateMix; }
    void setRotateMix(float value) { rotateMix = value; }
    float getTranslateMix() const { return translateMix; }
    void setTranslateMix(float value) { translateMix = value; }

private:
    Vector<BoneData*> bones;
    SlotData* target = nullptr;
    PositionMode positionMode = PositionMode_Percent;
    SpacingMode spacingMode = SpacingMode_Length;
    RotateMode rotateMode = RotateMode_Tangent;
    float offsetRotation = 0, position = 0, spacing = 0, rotateMix = 1, translateMix = 1;
};

} // namespace spine
