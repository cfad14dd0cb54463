#pragma once
// A posable instance of skeleton data: bones, slots in setup and current draw
// order, constraints, the current skin, a colour, a position and scale, and a
// clock. updateCache orders bones and constraints so that every input of a
// constraint is computed before it; updateWorldTransform runs that order.
#include "spine-runtime/Color.h"
#include "spine-runtime/DataOrigin.h"
#include "spine-runtime/Extension.h"
#include "spine-runtime/String.h"
#include "spine-runtime/Vector.h"

namespace spine {

class Attachment;
class Bone;
class IkConstraint;
class PathConstraint;
class SkeletonData;
class Skin;
class Slot;
class TransformConstraint;
class Updatable;

class Skeleton : public SpineObject {
public:
    explicit Skeleton(SkeletonData* data);
    ~Skeleton() override;
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;

    // Rebuilds the order of bones and constraints; after a change of skin or of
    // the constraint and bone lists. Each constraint puts the bones below the ones
    // it changes in the order again, so many constraints over a deep hierarchy
    // make an order of constraints times bones entries. Past maxUpdateCache
    // entries the order holds each bone once, then each constraint once (a notice
    // is printed): descendants of constrained bones then lag a frame behind.
    void updateCache();
    static constexpr size_t maxUpdateCache = 1u << 20;
    // One line per update-cache entry on standard output.
    void printUpdateCache();
    void updateWorldTransform();

    void setToSetupPose();
    void setBonesToSetupPose();
    void setSlotsToSetupPose();

    SkeletonData* getData() { return data; }
    Vector<Bone*>& getBones() { return bones; }
    Vector<Updatable*>& getUpdateCacheList() { return updateCacheList; }
    Bone* getRootBone() { return bones.empty() ? nullptr : bones[0]; }
    Bone* findBone(const String& name);
    int findBoneIndex(const String& name);
    Vector<Slot*>& getSlots() { return slots; }
    Slot* findSlot(const String& name);
    int findSlotIndex(const String& name);
    Vector<Slot*>& getDrawOrder() { return drawOrder; }
    Vector<IkConstraint*>& getIkConstraints() { return ikConstraints; }
    Vector<TransformConstraint*>& getTransformConstraints() { return transformConstraints; }
    Vector<PathConstraint*>& getPathConstraints() { return pathConstraints; }
    IkConstraint* findIkConstraint(const String& name);
    TransformConstraint* findTransformConstraint(const String& name);
    PathConstraint* findPathConstraint(const String& name);

    Skin* getSkin() { return skin; }
    // Shows the new skin's attachments where the old skin's were shown (or, when
    // no skin was set, the setup attachments the new skin has); null for none.
    // A skin of other data keeps that data alive while it is the skin.
    void setSkin(Skin* newSkin);
    // The skin of that name; no skin when the data has none of the name.
    void setSkin(const String& skinName);

    // From the current skin, else from the data's default skin; null when neither has it.
    Attachment* getAttachment(const String& slotName, const String& attachmentName);
    Attachment* getAttachment(int slotIndex, const String& attachmentName);
    // An empty name, or one no skin holds for the slot, leaves the slot without attachment.
    void setAttachment(const String& slotName, const String& attachmentName);

    // The world-space box of every region and mesh attachment shown.
    void getBounds(float& x, float& y, float& width, float& height, Vector<float>& vertexBuffer);

    Color& getColor() { return color; }
    float getTime() const { return time; }
    void setTime(float value) { time = value; }
    // Advances the clock that slots count their attachment time on.
    void update(float delta) { time += delta; }
    float getX() const { return x; }
    void setX(float value) { x = value; }
    float getY() const { return y; }
    void setY(float value) { y = value; }
    void setPosition(float newX, float newY) {
        x = newX;
        y = newY;
    }
    float getScaleX() const { return scaleX; }
    void setScaleX(float value) { scaleX = value; }
    // Negated while the y-down mode is on.
    float getScaleY() const;
    void setScaleY(float value) { scaleY = value; }

private:
    void sortBone(Bone* bone);
    void sortReset(Vector<Bone*>& children);
    void sortIkConstraint(IkConstraint* constraint);
    void sortTransformConstraint(TransformConstraint* constraint);
    void sortPathConstraint(PathConstraint* constraint);
    void sortPathConstraintAttachment(Skin* skin, size_t slotIndex, Bone& slotBone);
    void sortPathConstraintAttachment(Attachment* attachment, Bone& slotBone);
    void finishConstrainedBones(Vector<Bone*>& constrained);

    SkeletonData* data;
    Vector<Bone*> bones;
    Vector<Slot*> slots;
    Vector<Slot*> drawOrder;
    Vector<IkConstraint*> ikConstraints;
    Vector<TransformConstraint*> transformConstraints;
    Vector<PathConstraint*> pathConstraints;
    Vector<Updatable*> updateCacheList;
    Vector<Bone*> sortPending;  // kept between calls: sorting allocates nothing once grown
    Skin* skin = nullptr;
    DataHold foreignSkinData;  // the data of a skin of other data, while it is the skin
    Color color{1, 1, 1, 1};
    float time = 0;
    float scaleX = 1, scaleY = 1;
    float x = 0, y = 0;
};

} // namespace spine
