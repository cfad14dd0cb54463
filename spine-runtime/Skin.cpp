#include "spine-runtime/Skin.h"

#include "spine-runtime/Attachment.h"
#include "spine-runtime/MeshAttachment.h"
#include "spine-runtime/Skeleton.h"
#include "spine-runtime/Slot.h"

namespace spine {

Skin::Skin(const String& name) : name(name) {}

Skin::~Skin() {
    for (Vector<Entry>& entries : slots)
        for (Entry& entry : entries) release(entry.attachment);
}

void Skin::release(Attachment* attachment) {
    if (attachment == nullptr) return;
    attachment->dereference();
    if (attachment->getRefCount() <= 0) delete attachment;
}

void Skin::setAttachment(size_t slotIndex, const String& attachmentName, Attachment* attachment) {
    if (attachment == nullptr || slotIndex >= maxSlots) return;
    if (slots.size() <= slotIndex) slots.resize(slotIndex + 1);
    for (Entry& entry : slots[slotIndex]) {
        if (entry.name != attachmentName) continue;
        if (entry.attachment == attachment) return;
        attachment->reference();
        release(entry.attachment);
        entry.attachment = attachment;
        return;
    }
    attachment->reference();
    slots[slotIndex].push_back({attachmentName, attachment});
}

Attachment* Skin::getAttachment(size_t slotIndex, const String& attachmentName) {
    if (slotIndex >= slots.size()) return nullptr;
    for (Entry& entry : slots[slotIndex])
        if (entry.name == attachmentName) return entry.attachment;
    return nullptr;
}

void Skin::removeAttachment(size_t slotIndex, const String& attachmentName) {
    if (slotIndex >= slots.size()) return;
    Vector<Entry>& entries = slots[slotIndex];
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name != attachmentName) continue;
        Attachment* attachment = entries[i].attachment;
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        release(attachment);
        return;
    }
}

void Skin::findNamesForSlot(size_t slotIndex, Vector<String>& names) {
    if (slotIndex >= slots.size()) return;
    for (Entry& entry : slots[slotIndex]) names.push_back(entry.name);
}

void Skin::findAttachmentsForSlot(size_t slotIndex, Vector<Attachment*>& attachments) {
    if (slotIndex >= slots.size()) return;
    for (Entry& entry : slots[slotIndex]) attachments.push_back(entry.attachment);
}

Vector<Skin::AttachmentEntry> Skin::getAttachments() const {
    Vector<AttachmentEntry> result;
    for (size_t slotIndex = 0; slotIndex < slots.size(); ++slotIndex)
        for (const Entry& entry : slots[slotIndex]) result.push_back({slotIndex, entry.name, entry.attachment});
    return result;
}

void Skin::addListsOf(Skin& other) {
    for (BoneData* bone : other.bones)
        if (!contains(bones, bone)) bones.push_back(bone);
    for (ConstraintData* constraint : other.constraints)
        if (!contains(constraints, constraint)) constraints.push_back(constraint);
}

void Skin::addSkin(Skin* other) {
    if (other == nullptr || other == this) return;
    addListsOf(*other);
    for (const AttachmentEntry& entry : other->getAttachments())
        setAttachment(entry.slotIndex, entry.name, entry.attachment);
}

void Skin::copySkin(Skin* other) {
    if (other == nullptr || other == this) return;
    addListsOf(*other);
    for (const AttachmentEntry& entry : other->getAttachments()) {
        auto* mesh = dynamic_cast<MeshAttachment*>(entry.attachment);
        Attachment* copy = mesh != nullptr ? mesh->newLinkedMesh() : entry.attachment->copy();
        setAttachment(entry.slotIndex, entry.name, copy);
        if (copy->getRefCount() == 0) delete copy;  // not stored (slot index out of reach)
    }
}

void Skin::attachAll(Skeleton& skeleton, Skin& old) {
    Vector<Slot*>& skeletonSlots = skeleton.getSlots();
    for (size_t slotIndex = 0; slotIndex < old.slots.size() && slotIndex < skeletonSlots.size(); ++slotIndex) {
        Slot& slot = *skeletonSlots[slotIndex];
        for (Entry& entry : old.slots[slotIndex]) {
            if (slot.getAttachment() != entry.attachment) continue;
            if (Attachment* attachment = getAttachment(slotIndex, entry.name)) slot.setAttachment(attachment);
            break;
        }
    }
}

} // namespace spine
