#pragma once
// The posed constraints of a skeleton. Each copies its setup values from its data
// when the skeleton is made (timelines then change the copies) and is solved in
// the skeleton's update cache after its inputs. A constraint without a target (or
// path) does nothing.
#include "spine-runtime/Enums.h"
#include "spine-runtime/Updatable.h"
#include "spine-runtime/Vector.h"

namespace spine {

class Bone;
class IkConstraintData;
class PathAttachment;
class PathConstraintData;
class Skeleton;
class Slot;
class TransformConstraintData;

class IkConstraint : public Updatable {
public:
    IkConstraint(IkConstraintData& data, Skeleton& skeleton);

    // Turns one bone toward the target (world position), optionally scaling it to reach.
    static void apply(Bone& bone, float targetX, float targetY, bool compress, bool stretch, bool uniform,
                      float alpha);
    // Turns a parent and its child so that the child's tip reaches the target.
    static void apply(Bone& parent, Bone& child, float targetX, float targetY, int bendDirection, bool stretch,
                      float softness, float alpha);

    void update() override;
    bool isActive() override { return active; }
    void setActive(bool value) override { active = value; }
    int getOrder();

    IkConstraintData& getData() { return data; }
    Vector<Bone*>& getBones() { return bones; }
    Bone* getTarget() { return target; }
    void setTarget(Bone* value) { target = value; }
    int getBendDirection() const { return bendDirection; }
    void setBendDirection(int value) { bendDirection = value; }
    bool getCompress() const { return compress; }
    void setCompress(bool value) { compress = value; }
    bool getStretch() const { return stretch; }
    void setStretch(bool value) { stretch = value; }
    float getMix() const { return mix; }
    void setMix(float value) { mix = value; }
    float getSoftness() const { return softness; }
    void setSoftness(float value) { softness = value; }

private:
    IkConstraintData& data;
    Vector<Bone*> bones;
    Bone* target;
    int bendDirection;
    bool compress, stretch;
    float mix, softness;
    bool active = false;
};

class TransformConstraint : public Updatable {
public:
    TransformConstraint(TransformConstraintData& data, Skeleton& skeleton);

    void apply() { update(); }
    void update() override;
    bool isActive() override { return active; }
    void setActive(bool value) override { active = value; }
    int getOrder();

    TransformConstraintData& getData() { return data; }
    Vector<Bone*>& getBones() { return bones; }
    Bone* getTarget() { return target; }
    void setTarget(Bone* value) { target = value; }
    float getRotateMix() const { return rotateMix; }
    void setRotateMix(float value) { rotateMix = value; }
    float getTranslateMix() const { return translateMix; }
    void setTranslateMix(float value) { translateMix = value; }
    float getScaleMix() const { return scaleMix; }
    void setScaleMix(float value) { scaleMix = value; }
    float getShearMix() const { return shearMix; }
    void setShearMix(float value) { shearMix = value; }

private:
    void applyAbsoluteWorld();
    void applyRelativeWorld();
    void applyAbsoluteLocal();
    void applyRelativeLocal();

    TransformConstraintData& data;
    Vector<Bone*> bones;
    Bone* target;
    float rotateMix, translateMix, scaleMix, shearMix;
    bool active = false;
};

class PathConstraint : public Updatable {
public:
    PathConstraint(PathConstraintData& data, Skeleton& skeleton);

    void apply() { update(); }
    void update() override;
    bool isActive() override { return active; }
    void setActive(bool value) override { active = value; }
    int getOrder();

    PathConstraintData& getData() { return data; }
    Vector<Bone*>& getBones() { return bones; }
    Slot* getTarget() { return target; }
    void setTarget(Slot* value) { target = value; }
    float getPosition() const { return position; }
    void setPosition(float value) { position = value; }
    float getSpacing() const { return spacing; }
    void setSpacing(float value) { spacing = value; }
    float getRotateMix() const { return rotateMix; }
    void setRotateMix(float value) { rotateMix = value; }
    float getTranslateMix() const { return translateMix; }
    void setTranslateMix(float value) { translateMix = value; }

private:
    // One position on the path: point and tangent angle (degrees).
    struct PathPoint {
        float x, y, angle;
    };
    bool computeCurves(PathAttachment& path);
    PathPoint pointAt(float distance) const;

    PathConstraintData& data;
    Vector<Bone*> bones;
    Slot* target;
    float position, spacing, rotateMix, translateMix;
    bool active = false;

    // Scratch of one update: the path's world vertices and per-curve lengths.
    Vector<float> world;
    Vector<float> curveLengths;  // cumulative, one per curve
    Vector<float> curveReach;    // the longest of curveLengths up to each curve: searched by halving
    Vector<float> arcTable;      // per curve, cumulative length at each sample
    Vector<float> spaces;       // distance along the path from each point to the next
    Vector<float> boneLengths;  // world length of each bone before it is scaled
    Vector<PathPoint> points;
    size_t curveCount = 0;
    bool closed = false;
    bool constantSpeed = true;
};

} // namespace spine
