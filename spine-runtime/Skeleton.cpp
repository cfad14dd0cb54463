/*
 * Builds a posable skeleton from its data, works out the order in which bones and constraints must
 * be computed, and runs that order. The constructor makes bones, then slots, then constraints, and
 * ends with updateCache. That method settles what is active and fills updateCacheList through the
 * sort methods, which share each bone's sorted flag and the sortPending scratch list;
 * updateWorldTransform then just walks the result. A change of skin rebuilds the list, because the
 * skin decides which skin-required bones and constraints take part. The remaining code resets the
 * pose, finds items by name, resolves attachments through the skins and measures bounds.
 */
#include "spine-runtime/Skeleton.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <unordered_set>

#include "spine-runtime/Bone.h"
#include "spine-runtime/BoneData.h"
#include "spine-runtime/ConstraintData.h"
#include "spine-runtime/Constraints.h"
#include "spine-runtime/MeshAttachment.h"
#include "spine-runtime/OtherAttachments.h"
#include "spine-runtime/RegionAttachment.h"
#include "spine-runtime/SkeletonData.h"
#include "spine-runtime/Skin.h"
#include "spine-runtime/Slot.h"
#include "spine-runtime/SlotData.h"

namespace spine {

namespace {

// Linear search that works for anything whose getData() has a name. With duplicate names the first
// item wins.
template <typename T>
T* findByDataName(Vector<T*>& items, const String& name) {
    for (T* item : items)
        if (item->getData().getName() == name) return item;
    return nullptr;
}

// The same search as findByDataName, but it gives the position in the list, or -1 when no item has
// the name.
template <typename T>
int indexByDataName(Vector<T*>& items, const String& name) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]->getData().getName() == name) return static_cast<int>(i);
    return -1;
}

} // namespace

Skeleton::Skeleton(SkeletonData* skeletonData) : data(skeletonData) {
    // Null data leaves an empty skeleton, and updateCache is not run.
    if (data == nullptr) return;
    for (BoneData* boneData : data->getBones()) {
        Bone* parent = nullptr;
        if (BoneData* parentData = boneData->getParent()) {
            const size_t index = static_cast<size_t>(parentData->getIndex());
            // A parent is looked up among the bones made so far, so the data must list parents
            // before children. A parent index that is not there yet leaves the bone without a
            // parent.
            if (index < bones.size()) parent = bones[index];
        }
        auto* bone = new Bone(*boneData, *this, parent);
        // sortReset walks these child lists to find what hangs below a constrained bone.
        if (parent != nullptr) parent->children.push_back(bone);
        bones.push_back(bone);
    }
    for (SlotData* slotData : data->getSlots()) {
        const size_t index = static_cast<size_t>(slotData->getBoneData().getIndex());
        if (index >= bones.size()) continue;  // the readers never let this happen
        auto* slot = new Slot(*slotData, *bones[index]);
        slots.push_back(slot);
        drawOrder.push_back(slot);
    }
    // Constraints are handed the skeleton itself, so they are made once its bones and slots are in
    // place.
    for (IkConstraintData* constraintData : data->getIkConstraints())
        ikConstraints.push_back(new IkConstraint(*constraintData, *this));
    for (TransformConstraintData* constraintData : data->getTransformConstraints())
        transformConstraints.push_back(new TransformConstraint(*constraintData, *this));
    for (PathConstraintData* constraintData : data->getPathConstraints())
        pathConstraints.push_back(new PathConstraint(*constraintData, *this));
    updateCache();
}

Skeleton::~Skeleton() {
    // The skeleton owns its bones, slots and constraints. The draw order points at the same slots,
    // so it is not deleted separately, and the data and the skin are left alone.
    for (Bone* bone : bones) delete bone;
    for (Slot* slot : slots) delete slot;
    for (IkConstraint* constraint : ikConstraints) delete constraint;
    for (TransformConstraint* constraint : transformConstraints) delete constraint;
    for (PathConstraint* constraint : pathConstraints) delete constraint;
}

float Skeleton::getScaleY() const { return Bone::isYDown() ? -scaleY : scaleY; }

// ----- Update cache -----

void Skeleton::updateCache() {
    updateCacheList.clear();
    // Skin-required bones are active only when the skin lists them, and a bone is
    // never active below an inactive parent.
    std::unordered_set<const BoneData*> skinBones;
    // One set serves all three kinds of constraint, since it compares addresses of their common
    // base.
    std::unordered_set<const ConstraintData*> skinConstraints;
    // Without a skin both sets stay empty, so everything marked as skin-required becomes inactive.
    if (skin != nullptr) {
        skinBones.insert(skin->getBones().begin(), skin->getBones().end());
        skinConstraints.insert(skin->getConstraints().begin(), skin->getConstraints().end());
    }
    for (Bone* bone : bones) {
        bone->sorted = false;
        bone->active = !bone->data.isSkinRequired() || skinBones.count(&bone->data) != 0;
        // This reads the parent's final flag, which works because parents stand before their
        // children in the list.
        if (bone->parent != nullptr && !bone->parent->active) bone->active = false;
    }
    auto constraintActive = [&skinConstraints](ConstraintData& constraintData, Vector<Bone*>& constrained,
                                               Bone* target) {
        // A constraint runs as a whole or not at all: a missing entry in the skin, an inactive
        // target or a single inactive constrained bone switches it off. A null target does not.
        if (constraintData.isSkinRequired() && skinConstraints.count(&constraintData) == 0) return false;
        if (target != nullptr && !target->active) return false;
        for (Bone* bone : constrained)
            if (!bone->active) return false;
        return true;
    };
    for (IkConstraint* constraint : ikConstraints)
        constraint->setActive(constraintActive(constraint->getData(), constraint->getBones(), constraint->getTarget()));
    for (TransformConstraint* constraint : transformConstraints)
        constraint->setActive(constraintActive(constraint->getData(), constraint->getBones(), constraint->getTarget()));
    for (PathConstraint* constraint : pathConstraints) {
        // A path constraint targets a slot, so the slot's bone stands for the target in the
        // activity test.
        Bone* slotBone = constraint->getTarget() != nullptr ? &constraint->getTarget()->getBone() : nullptr;
        constraint->setActive(constraintActive(constraint->getData(), constraint->getBones(), slotBone));
    }

    // Constraints in their order across the three kinds (stable within one order).
    struct Entry {
        size_t order;
        // 0 is IK, 1 is transform and 2 is path. The code below branches on these values, so they
        // must agree with the three push loops.
        int kind;
        size_t index;
    };
    Vector<Entry> order;
    for (size_t i = 0; i < ikConstraints.size(); ++i) order.push_back({ikConstraints[i]->getData().getOrder(), 0, i});
    for (size_t i = 0; i < transformConstraints.size(); ++i)
        order.push_back({transformConstraints[i]->getData().getOrder(), 1, i});
    for (size_t i = 0; i < pathConstraints.size(); ++i)
        order.push_back({pathConstraints[i]->getData().getOrder(), 2, i});
    // Entries with equal order keep the sequence in which they were pushed. With IK at order 1,
    // transform at 1 and path at 0, the result is path, IK, transform.
    std::stable_sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
    auto constraintAt = [this](const Entry& entry) -> Updatable* {
        if (entry.kind == 0) return ikConstraints[entry.index];
        if (entry.kind == 1) return transformConstraints[entry.index];
        return pathConstraints[entry.index];
    };
    for (const Entry& entry : order) {
        if (entry.kind == 0)
            sortIkConstraint(ikConstraints[entry.index]);
        else if (entry.kind == 1)
            sortTransformConstraint(transformConstraints[entry.index]);
        else
            sortPathConstraint(pathConstraints[entry.index]);
        // The size is tested after each whole constraint, so the list can pass the limit by what
        // one constraint adds before the simpler order replaces it.
        if (updateCacheList.size() > maxUpdateCache) {
            std::printf("skeleton: the update order passes %zu entries; each bone and constraint is updated once\n",
                        maxUpdateCache);
            updateCacheList.clear();
            // sortBone skips marked bones, so the flags must be cleared along with the list or
            // bones would be missing from the new order.
            for (Bone* bone : bones) bone->sorted = false;
            for (Bone* bone : bones) sortBone(bone);
            for (const Entry& other : order) {
                Updatable* constraint = constraintAt(other);
                // The sort methods normally drop inactive constraints; they are bypassed here, so
                // the test is repeated.
                if (constraint->isActive()) updateCacheList.push_back(constraint);
            }
            return;
        }
    }
    // Picks up the bones that no constraint asked for and those whose flag a constraint cleared.
    // With root, arm below it, hand below arm, and a target bone below root, IK on arm gives root,
    // target, arm, constraint, hand.
    for (Bone* bone : bones) sortBone(bone);
}

void Skeleton::sortBone(Bone* bone) {
    // Ancestors first; iterative, since bone chains may be deep.
    if (bone->sorted || !bone->active) return;
    // The scratch list is shared with sortReset. That works because neither method calls the other
    // while it is using the list.
    Vector<Bone*>& pending = sortPending;
    pending.clear();
    // The climb ends at the first ancestor already marked, so only the missing part of the chain
    // is collected, from the bone upwards.
    for (Bone* b = bone; b != nullptr && !b->sorted && b->active; b = b->parent) pending.push_back(b);
    // Walking the list backwards puts parents first: for a sorted root with a below it and b below
    // a, pending holds b, a and the order gains a, b.
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        (*it)->sorted = true;
        updateCacheList.push_back(*it);
    }
}

void Skeleton::sortReset(Vector<Bone*>& children) {
    Vector<Bone*>& pending = sortPending;
    // The children are copied into the scratch list, so the bones' own child lists stay unchanged
    // while it is consumed.
    pending.assign(children.begin(), children.end());
    while (!pending.empty()) {
        Bone* bone = pending.back();
        pending.pop_back();
        // Nothing below an inactive bone is active, so its whole branch can be left out.
        if (!bone->active) continue;
        // The flag is tested before it is cleared: a marked bone passes the walk on to its
        // children, an unmarked one ends it. Swapping this with the next line would stop the walk
        // at the first level.
        if (bone->sorted) pending.insert(pending.end(), bone->children.begin(), bone->children.end());
        bone->sorted = false;
    }
}

// After a constraint: its bones are computed, their descendants must be again.
void Skeleton::finishConstrainedBones(Vector<Bone*>& constrained) {
    // Two separate passes, because one constrained bone may be a descendant of another. In a
    // single pass, resetting below the parent could clear the flag of a child that had already
    // been marked.
    for (Bone* bone : constrained) sortReset(bone->children);
    for (Bone* bone : constrained) bone->sorted = true;
}

void Skeleton::sortIkConstraint(IkConstraint* constraint) {
    if (!constraint->isActive()) return;
    // The target and its ancestors go in first, so the constraint reads a world position that is
    // already computed.
    if (constraint->getTarget() != nullptr) sortBone(constraint->getTarget());
    // If an earlier constraint cleared the flag of one of these bones, sortBone lists it a second
    // time, so this constraint starts from the adjusted parents.
    for (Bone* bone : constraint->getBones()) sortBone(bone);
    updateCacheList.push_back(constraint);
    finishConstrainedBones(constraint->getBones());
}

void Skeleton::sortTransformConstraint(TransformConstraint* constraint) {
    if (!constraint->isActive()) return;
    if (constraint->getTarget() != nullptr) sortBone(constraint->getTarget());
    // The same scheme as for IK, with a list of bones that need not follow the hierarchy; sortBone
    // adds any ancestors that are still missing.
    for (Bone* bone : constraint->getBones()) sortBone(bone);
    updateCacheList.push_back(constraint);
    finishConstrainedBones(constraint->getBones());
}

void Skeleton::sortPathConstraintAttachment(Attachment* attachment, Bone& slotBone) {
    // Attachments other than paths, and null, add nothing to the order.
    auto* path = dynamic_cast<PathAttachment*>(attachment);
    if (path == nullptr) return;
    Vector<int>& pathBones = path->getBones();
    // A path without a bone list has no weights and moves with the slot's bone alone.
    if (pathBones.empty()) {
        sortBone(&slotBone);
        return;
    }
    // The list holds, for each vertex, a count followed by that many bone indices. For {2, 0, 3,
    // 1, 4} the first vertex uses bones 0 and 3, the second bone 4.
    for (size_t i = 0; i < pathBones.size();) {
        const size_t count = static_cast<size_t>(pathBones[i++]);
        // The minimum keeps a count that is too large from running past the end of the list.
        for (size_t end = std::min(pathBones.size(), i + count); i < end; ++i) {
            const size_t index = static_cast<size_t>(pathBones[i]);
            // A negative index becomes a huge size_t in the cast, so this one comparison rejects
            // it too.
            if (index < bones.size()) sortBone(bones[index]);
        }
    }
}

void Skeleton::sortPathConstraintAttachment(Skin* from, size_t slotIndex, Bone& slotBone) {
    if (from == nullptr) return;
    Vector<Attachment*> attachments;
    // Takes all attachments the skin has for the slot, not just the one shown, so the order needs
    // no rebuild when the slot switches between them.
    from->findAttachmentsForSlot(slotIndex, attachments);
    for (Attachment* attachment : attachments) sortPathConstraintAttachment(attachment, slotBone);
}

void Skeleton::sortPathConstraint(PathConstraint* constraint) {
    if (!constraint->isActive() || constraint->getTarget() == nullptr) return;
    Slot& slot = *constraint->getTarget();
    const size_t slotIndex = static_cast<size_t>(slot.getData().getIndex());
    Bone& slotBone = slot.getBone();
    sortBone(&slotBone);
    // Every path the slot may show: its weights' bones must be computed first.
    sortPathConstraintAttachment(skin, slotIndex, slotBone);
    // getAttachment falls back to the default skin, so its paths count too. The second test avoids
    // doing the same skin twice.
    if (data->getDefaultSkin() != nullptr && data->getDefaultSkin() != skin)
        sortPathConstraintAttachment(data->getDefaultSkin(), slotIndex, slotBone);
    // The slot may hold an attachment that was set directly and is in neither skin.
    sortPathConstraintAttachment(slot.getAttachment(), slotBone);
    for (Bone* bone : constraint->getBones()) sortBone(bone);
    updateCacheList.push_back(constraint);
    finishConstrainedBones(constraint->getBones());
}

void Skeleton::printUpdateCache() {
    for (Updatable* updatable : updateCacheList) {
        // The casts tell the kinds apart. The buffer of a name may be null, and %s needs a pointer
        // to text, so an empty string is printed in that case.
        if (auto* bone = dynamic_cast<Bone*>(updatable))
            std::printf("bone %s\n", bone->getData().getName().buffer() ? bone->getData().getName().buffer() : "");
        else if (auto* ik = dynamic_cast<IkConstraint*>(updatable))
            std::printf("ik constraint %s\n", ik->getData().getName().buffer() ? ik->getData().getName().buffer() : "");
        else if (auto* transform = dynamic_cast<TransformConstraint*>(updatable))
            std::printf("transform constraint %s\n",
                        transform->getData().getName().buffer() ? transform->getData().getName().buffer() : "");
        else if (auto* path = dynamic_cast<PathConstraint*>(updatable))
            std::printf("path constraint %s\n", path->getData().getName().buffer() ? path->getData().getName().buffer() : "");
    }
}

void Skeleton::updateWorldTransform() {
    // A bone may appear more than once; a later entry recomputes it from what the constraints
    // before it have changed.
    for (Updatable* updatable : updateCacheList) updatable->update();
}

// ----- Setup pose -----

void Skeleton::setToSetupPose() {
    setBonesToSetupPose();
    setSlotsToSetupPose();
}

void Skeleton::setBonesToSetupPose() {
    for (Bone* bone : bones) bone->setToSetupPose();
    // Constraint settings count as part of the bone pose, so mixes, bend direction, position and
    // spacing changed since setup return to the values in the data. World transforms are not
    // recomputed here.
    for (IkConstraint* constraint : ikConstraints) {
        IkConstraintData& constraintData = constraint->getData();
        constraint->setMix(constraintData.getMix());
        constraint->setSoftness(constraintData.getSoftness());
        constraint->setBendDirection(constraintData.getBendDirection());
        constraint->setCompress(constraintData.getCompress());
        constraint->setStretch(constraintData.getStretch());
    }
    for (TransformConstraint* constraint : transformConstraints) {
        TransformConstraintData& constraintData = constraint->getData();
        constraint->setRotateMix(constraintData.getRotateMix());
        constraint->setTranslateMix(constraintData.getTranslateMix());
        constraint->setScaleMix(constraintData.getScaleMix());
        constraint->setShearMix(constraintData.getShearMix());
    }
    for (PathConstraint* constraint : pathConstraints) {
        PathConstraintData& constraintData = constraint->getData();
        constraint->setPosition(constraintData.getPosition());
        constraint->setSpacing(constraintData.getSpacing());
        constraint->setRotateMix(constraintData.getRotateMix());
        constraint->setTranslateMix(constraintData.getTranslateMix());
    }
}

void Skeleton::setSlotsToSetupPose() {
    // Undoes any reordering of the draw list; slots itself keeps the setup order.
    drawOrder = slots;
    for (Slot* slot : slots) slot->setToSetupPose();
}

// ----- Look-ups -----

Bone* Skeleton::findBone(const String& name) { return findByDataName(bones, name); }
int Skeleton::findBoneIndex(const String& name) { return indexByDataName(bones, name); }
Slot* Skeleton::findSlot(const String& name) { return findByDataName(slots, name); }
int Skeleton::findSlotIndex(const String& name) { return indexByDataName(slots, name); }
IkConstraint* Skeleton::findIkConstraint(const String& name) { return findByDataName(ikConstraints, name); }
TransformConstraint* Skeleton::findTransformConstraint(const String& name) {
    return findByDataName(transformConstraints, name);
}
PathConstraint* Skeleton::findPathConstraint(const String& name) { return findByDataName(pathConstraints, name); }

// ----- Skins and attachments -----

void Skeleton::setSkin(const String& skinName) { setSkin(data != nullptr ? data->findSkin(skinName) : nullptr); }

void Skeleton::setSkin(Skin* newSkin) {
    // Setting the current skin again does nothing, not even a rebuild. After changing the contents
    // of the current skin, call updateCache directly.
    if (newSkin == skin) return;
    if (newSkin != nullptr) {
        if (skin != nullptr) {
            newSkin->attachAll(*this, *skin);
        } else {
            // The position in slots doubles as the slot index that the skin is asked with.
            for (size_t i = 0; i < slots.size(); ++i) {
                const String& name = slots[i]->getData().getAttachmentName();
                if (name.isEmpty()) continue;
                // A slot whose setup attachment the new skin lacks keeps what it shows.
                if (Attachment* attachment = newSkin->getAttachment(i, name)) slots[i]->setAttachment(attachment);
            }
        }
    }
    skin = newSkin;
    // This follows attachAll, which still reads the old skin, as the hold being replaced may be
    // what keeps that skin's data alive.
    foreignSkinData.holdFor(newSkin != nullptr ? newSkin->getOrigin() : nullptr, data);
    // The new skin can switch bones and constraints on or off, so the old order no longer fits.
    updateCache();
}

Attachment* Skeleton::getAttachment(const String& slotName, const String& attachmentName) {
    // An index of -1, for null data or an unknown slot, ends as null in the bounds test of the
    // other overload.
    return getAttachment(data != nullptr ? data->findSlotIndex(slotName) : -1, attachmentName);
}

Attachment* Skeleton::getAttachment(int slotIndex, const String& attachmentName) {
    // Bounded by the data's slots: slots look their setup attachment up while the
    // skeleton is still being made.
    if (data == nullptr || slotIndex < 0 || static_cast<size_t>(slotIndex) >= data->getSlots().size() ||
        attachmentName.isEmpty())
        return nullptr;
    // A miss in the current skin is not final; the search goes on in the default skin.
    if (skin != nullptr)
        if (Attachment* attachment = skin->getAttachment(static_cast<size_t>(slotIndex), attachmentName))
            return attachment;
    if (data->getDefaultSkin() != nullptr)
        return data->getDefaultSkin()->getAttachment(static_cast<size_t>(slotIndex), attachmentName);
    return nullptr;
}

void Skeleton::setAttachment(const String& slotName, const String& attachmentName) {
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i]->getData().getName() != slotName) continue;
        // Only the first slot with the name is changed. A lookup that finds nothing passes null
        // on, which clears the slot.
        slots[i]->setAttachment(attachmentName.isEmpty() ? nullptr : getAttachment(static_cast<int>(i), attachmentName));
        return;
    }
    std::printf("Skeleton::setAttachment: no slot named %s\n", slotName.buffer() ? slotName.buffer() : "");
}

void Skeleton::getBounds(float& outX, float& outY, float& outWidth, float& outHeight, Vector<float>& vertexBuffer) {
    // The limits start inside out, so the first vertex replaces all four.
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    for (Slot* slot : drawOrder) {
        if (!slot->getBone().isActive()) continue;
        // Attachments that are neither region nor mesh leave the count at 0, so the vertex loop
        // skips them.
        size_t count = 0;
        Attachment* attachment = slot->getAttachment();
        if (auto* region = dynamic_cast<RegionAttachment*>(attachment)) {
            count = 8;
            // The caller's buffer is scratch space, resized for each attachment; afterwards it
            // holds the vertices of the last one measured. Positions come from the bones' world
            // transforms, so updateWorldTransform has to run first.
            vertexBuffer.resize(8);
            region->computeWorldVertices(slot->getBone(), vertexBuffer.data(), 0, 2);
        } else if (auto* mesh = dynamic_cast<MeshAttachment*>(attachment)) {
            count = mesh->getUsableWorldVerticesLength();
            vertexBuffer.resize(count);
            mesh->computeWorldVertices(*slot, 0, count, vertexBuffer.data(), 0, 2);
        }
        // Testing i + 1 keeps the read of y inside the buffer even for an odd count.
        for (size_t i = 0; i + 1 < count; i += 2) {
            minX = std::min(minX, vertexBuffer[i]);
            minY = std::min(minY, vertexBuffer[i + 1]);
            maxX = std::max(maxX, vertexBuffer[i]);
            maxY = std::max(maxY, vertexBuffer[i + 1]);
        }
    }
    // No vertex was seen, so the box is reported as zeros rather than as the inverted starting
    // limits.
    if (minX == FLT_MAX) {
        outX = outY = outWidth = outHeight = 0;
        return;
    }
    outX = minX;
    outY = minY;
    outWidth = maxX - minX;
    outHeight = maxY - minY;
}

} // namespace spine
