#pragma once
// Loaded setup data of a skeleton, shared by every skeleton made from it: bones,
// slots, skins, events, animations and constraints, and the values the editor
// wrote with them. It owns everything it lists.
#include <memory>

#include "spine-runtime/DataOrigin.h"
#include "spine-runtime/Extension.h"
#include "spine-runtime/String.h"
#include "spine-runtime/Vector.h"

namespace spine {

class Animation;
class BoneData;
class EventData;
class IkConstraintData;
class PathConstraintData;
class Skin;
class SlotData;
class TransformConstraintData;

class SkeletonData : public SpineObject {
public:
    SkeletonData();
    // Empties the origin first: copies of its attachments that outlive it
    // learn that it is gone.
    ~SkeletonData() override;
    SkeletonData(const SkeletonData&) = delete;
    SkeletonData& operator=(const SkeletonData&) = delete;

    BoneData* findBone(const String& name);
    int findBoneIndex(const String& name);
    SlotData* findSlot(const String& name);
    int findSlotIndex(const String& name);
    Skin* findSkin(const String& name);
    EventData* findEvent(const String& name);
    Animation* findAnimation(const String& name);
    IkConstraintData* findIkConstraint(const String& name);
    TransformConstraintData* findTransformConstraint(const String& name);
    PathConstraintData* findPathConstraint(const String& name);
    int findPathConstraintIndex(const String& name);

    Vector<BoneData*>& getBones() { return bones; }
    Vector<SlotData*>& getSlots() { return slots; }
    // Every skin, the default skin (when there is one) first.
    Vector<Skin*>& getSkins() { return skins; }
    Vector<EventData*>& getEvents() { return events; }
    Vector<Animation*>& getAnimations() { return animations; }
    Vector<IkConstraintData*>& getIkConstraints() { return ikConstraints; }
    Vector<TransformConstraintData*>& getTransformConstraints() { return transformConstraints; }
    Vector<PathConstraintData*>& getPathConstraints() { return pathConstraints; }

    // The skin skeletons fall back on for attachments their skin lacks; may be
    // null. A skin of other data keeps that data alive while it is the default.
    Skin* getDefaultSkin() { return defaultSkin; }
    void setDefaultSkin(Skin* skin);

    const String& getName() const { return name; }
    void setName(const String& value) { name = value; }
    const String& getVersion() const { return version; }
    void setVersion(const String& value) { version = value; }
    const String& getHash() const { return hash; }
    void setHash(const String& value) { hash = value; }
    const String& getImagesPath() const { return imagesPath; }
    void setImagesPath(const String& value) { imagesPath = value; }
    const String& getAudioPath() const { return audioPath; }
    void setAudioPath(const String& value) { audioPath = value; }
    float getX() const { return x; }
    void setX(float value) { x = value; }
    float getY() const { return y; }
    void setY(float value) { y = value; }
    float getWidth() const { return width; }
    void setWidth(float value) { width = value; }
    float getHeight() const { return height; }
    void setHeight(float value) { height = value; }
    float getFps() const { return fps; }
    void setFps(float value) { fps = value; }

    // What its skins and attachments point back to.
    const std::shared_ptr<DataOrigin>& getOrigin() const { return origin; }
    // The holder skeletons of other data ask to keep this data while they show
    // its attachments or skins; null (the default) takes no holds.
    void setKeeper(SkeletonDataKeeper* keeper) { origin->keeper = keeper; }
    // Marks every skin, and every attachment of a skin that has no origin yet,
    // as this data's; the readers call it once the data is complete.
    void claimContents();

private:
    std::shared_ptr<DataOrigin> origin;
    Vector<BoneData*> bones;
    Vector<SlotData*> slots;
    Vector<Skin*> skins;
    Skin* defaultSkin = nullptr;
    DataHold foreignDefaultSkin;
    Vector<EventData*> events;
    Vector<Animation*> animations;
    Vector<IkConstraintData*> ikConstraints;
    Vector<TransformConstraintData*> transformConstraints;
    Vector<PathConstraintData*> pathConstraints;
    String name, version, hash, imagesPath, audioPath;
    float x = 0, y = 0, width = 0, height = 0, fps = 30;
};

} // namespace spine
