#pragma once
// A posed bone of a skeleton. It keeps three transforms: the local one that
// animations write, the applied one from which the world transform was last
// computed (constraints change it), and the world matrix a b / c d with the world
// position. The world transform follows the parent's as the bone's transform mode
// says; the root's parent is the skeleton's position and scale.
#include "spine-runtime/Updatable.h"
#include "spine-runtime/Vector.h"

namespace spine {

class BoneData;
class Skeleton;

class Bone : public Updatable {
public:
    Bone(BoneData& data, Skeleton& skeleton, Bone* parent);

    // The process-wide y-down mode: skeletons then count their y scale negated.
    static bool isYDown();
    static void setYDown(bool yDown);

    void update() override;
    bool isActive() override { return active; }
    void setActive(bool value) override { active = value; }

    // From the local transform.
    void updateWorldTransform();
    // From the given transform, which becomes the applied transform.
    void updateWorldTransform(float x, float y, float rotation, float scaleX, float scaleY, float shearX, float shearY);
    // Recomputes the applied transform from the world transform (after a constraint
    // wrote the world transform directly).
    void updateAppliedTransform();
    void setToSetupPose();

    void worldToLocal(float worldX, float worldY, float& localX, float& localY) const;
    void localToWorld(float localX, float localY, float& worldX, float& worldY) const;
    float worldToLocalRotation(float worldRotation) const;
    float localToWorldRotation(float localRotation) const;
    // Turns the world matrix by the angle and marks the applied transform stale.
    void rotateWorld(float degrees);

    // The 2x2 matrix M with world matrix = M x local matrix for this bone's
    // transform mode; for the root, the skeleton's scale.
    void getParentBasis(float& ma, float& mb, float& mc, float& md) const;
    // The basis of a bone that does not inherit scale, for its rotation.
    void noScaleBasis(float rotation, float& ma, float& mb, float& mc, float& md) const;

    BoneData& getData() { return data; }
    const BoneData& getData() const { return data; }
    Skeleton& getSkeleton() { return skeleton; }
    Bone* getParent() { return parent; }
    Vector<Bone*>& getChildren() { return children; }

    float getX() const { return x; }
    void setX(float value) { x = value; }
    float getY() const { return y; }
    void setY(float value) { y = value; }
    float getRotation() const { return rotation; }
    void setRotation(float value) { rotation = value; }
    float getScaleX() const { return scaleX; }
    void setScaleX(float value) { scaleX = value; }
    float getScaleY() const { return scaleY; }
    void setScaleY(float value) { scaleY = value; }
    float getShearX() const { return shearX; }
    void setShearX(float value) { shearX = value; }
    float getShearY() const { return shearY; }
    void setShearY(float value) { shearY = value; }

    float getAX() const { return ax; }
    void setAX(float value) { ax = value; }
    float getAY() const { return ay; }
    void setAY(float value) { ay = value; }
    float getAppliedRotation() const { return arotation; }
    void setAppliedRotation(float value) { arotation = value; }
    float getAScaleX() const { return ascaleX; }
    void setAScaleX(float value) { ascaleX = value; }
    float getAScaleY() const { return ascaleY; }
    void setAScaleY(float value) { ascaleY = value; }
    float getAShearX() const { return ashearX; }
    void setAShearX(float value) { ashearX = value; }
    float getAShearY() const { return ashearY; }
    void setAShearY(float value) { ashearY = value; }
    bool isAppliedValid() const { return appliedValid; }
    void setAppliedValid(bool value) { appliedValid = value; }

    float getA() const { return a; }
    void setA(float value) { a = value; }
    float getB() const { return b; }
    void setB(float value) { b = value; }
    float getC() const { return c; }
    void setC(float value) { c = value; }
    float getD() const { return d; }
    void setD(float value) { d = value; }
    float getWorldX() const { return worldX; }
    void setWorldX(float value) { worldX = value; }
    float getWorldY() const { return worldY; }
    void setWorldY(float value) { worldY = value; }

    float getWorldRotationX() const;
    float getWorldRotationY() const;
    float getWorldScaleX() const;
    float getWorldScaleY() const;
    // The world rotation of the X (Y) axis expressed in the parent's space; the
    // applied rotation for the root.
    float getWorldToLocalRotationX() const;
    float getWorldToLocalRotationY() const;

private:
    friend class Skeleton;

    BoneData& data;
    Skeleton& skeleton;
    Bone* parent;
    Vector<Bone*> children;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    float ax = 0, ay = 0, arotation = 0, ascaleX = 1, ascaleY = 1, ashearX = 0, ashearY = 0;
    bool appliedValid = false;
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
    bool sorted = false;
    bool active = false;
};

} // namespace spine
