/*
 * Builds, searches and tears down the setup data of a skeleton. Lookups walk a list in order and
 * compare names, so the first of two equal names wins and a miss gives null or -1. The constructor
 * makes the origin that skins and attachments share, claimContents hands it out once the lists are
 * filled, and the destructor empties it before it deletes what the lists own.
 */
#include "spine-runtime/SkeletonData.h"

#include "spine-runtime/Animation.h"
#include "spine-runtime/Attachment.h"
#include "spine-runtime/BoneData.h"
#include "spine-runtime/ConstraintData.h"
#include "spine-runtime/Event.h"
#include "spine-runtime/Skin.h"
#include "spine-runtime/SlotData.h"

namespace spine {

namespace {

template <typename T>
T* findByName(Vector<T*>& items, const String& name) {
    for (T* item : items)
        if (item->getName() == name) return item;
    return nullptr;
}

template <typename T>
int indexByName(Vector<T*>& items, const String& name) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]->getName() == name) return static_cast<int>(i);
    return -1;
}

template <typename T>
void deleteAll(Vector<T*>& items) {
    for (T* item : items) delete item;
    items.clear();
}

} // namespace

// The origin keeps a plain pointer back to this object, so the object must stay at its address
// until the destructor clears that pointer.
SkeletonData::SkeletonData() : origin(std::make_shared<DataOrigin>()) { origin->data = this; }

SkeletonData::~SkeletonData() {
    origin->data = nullptr;
    origin->keeper = nullptr;
    foreignDefaultSkin.holdFor(nullptr, nullptr);
    // Skins first: their attachments may point at slot data.
    deleteAll(skins);
    // A default skin from the list is already freed here, so the pointer is dropped and not
    // deleted.
    defaultSkin = nullptr;
    deleteAll(animations);
    deleteAll(events);
    deleteAll(ikConstraints);
    deleteAll(transformConstraints);
    deleteAll(pathConstraints);
    deleteAll(slots);
    deleteAll(bones);
}

void SkeletonData::setDefaultSkin(Skin* skin) {
    defaultSkin = skin;
    // Called for a null skin too, with a null origin, so the hold is set anew whenever the default
    // changes.
    foreignDefaultSkin.holdFor(skin != nullptr ? skin->getOrigin() : nullptr, this);
}

void SkeletonData::claimContents() {
    for (Skin* skin : skins) {
        skin->setOrigin(origin);
        for (const Skin::AttachmentEntry& entry : skin->getAttachments())
            if (!entry.attachment->getOrigin()) entry.attachment->setOrigin(origin);
    }
}

BoneData* SkeletonData::findBone(const String& name) { return findByName(bones, name); }
int SkeletonData::findBoneIndex(const String& name) { return indexByName(bones, name); }
SlotData* SkeletonData::findSlot(const String& name) { return findByName(slots, name); }
int SkeletonData::findSlotIndex(const String& name) { return indexByName(slots, name); }
Skin* SkeletonData::findSkin(const String& name) { return findByName(skins, name); }
EventData* SkeletonData::findEvent(const String& name) { return findByName(events, name); }
Animation* SkeletonData::findAnimation(const String& name) { return findByName(animations, name); }
IkConstraintData* SkeletonData::findIkConstraint(const String& name) { return findByName(ikConstraints, name); }
TransformConstraintData* SkeletonData::findTransformConstraint(const String& name) {
    return findByName(transformConstraints, name);
}
PathConstraintData* SkeletonData::findPathConstraint(const String& name) { return findByName(pathConstraints, name); }
int SkeletonData::findPathConstraintIndex(const String& name) { return indexByName(pathConstraints, name); }

} // namespace spine
