/*
 * Stores attachments by slot index and name, counting one reference for each stored entry. Every
 * store goes through setAttachment, which pairs keep for the new attachment with release for the
 * one it replaces; removal and destruction also end in release. Lookups share SlotEntries::find,
 * which scans short lists and builds a name index for long ones. addSkin and copySkin pass another
 * skin's entries through setAttachment, so the same replacing rule applies to them.
 */
#include "spine-runtime/Skin.h"

#include <unordered_set>

#include "spine-runtime/Attachment.h"
#include "spine-runtime/MeshAttachment.h"
#include "spine-runtime/Skeleton.h"
#include "spine-runtime/Slot.h"

namespace spine {

Skin::Skin(const String& name) : name(name) {}

Skin::~Skin() {
    // The members are still alive in the destructor body, so release can find the holds in
    // foreign.
    for (SlotEntries& slot : slots)
        for (Entry& entry : slot.entries) release(entry.attachment);
}

size_t Skin::SlotEntries::find(const String& name) {
    // With 15 entries the list is scanned; from 16 on, the index answers, built by the first
    // lookup that needs it.
    if (entries.size() < indexFrom) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name) return i;
        return npos;
    }
    if (!indexed) {
        byText.clear();
        nullAt = npos;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].name.isNull()) {
                // The first null name wins, just as emplace keeps the first position of a repeated
                // text, so the index agrees with the front-to-back scan.
                if (nullAt == npos) nullAt = i;
            } else {
                byText.emplace(entries[i].name.str(), i);
            }
        }
        indexed = true;
    }
    if (name.isNull()) return nullAt;
    const auto found = byText.find(name.str());
    return found == byText.end() ? npos : found->second;
}

void Skin::SlotEntries::add(const String& name, Attachment* attachment) {
    entries.push_back({name, attachment});
    // Without an index there is nothing to update: the next find that needs one reads this entry
    // from the list.
    if (!indexed) return;
    if (name.isNull()) {
        if (nullAt == npos) nullAt = entries.size() - 1;
    } else {
        byText.emplace(name.str(), entries.size() - 1);
    }
}

void Skin::SlotEntries::erase(size_t position) {
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(position));
    // Later entries moved down a place; the index is rebuilt when next needed.
    indexed = false;
    byText.clear();
}

void Skin::keep(Attachment* attachment) {
    attachment->reference();
    const std::shared_ptr<DataOrigin>& from = attachment->getOrigin();
    // No hold is needed when either side has no origin, the origin has no keeper, or both belong
    // to the same data.
    if (!origin || !from || !from->keeper || from->data == origin->data) return;
    for (ForeignData& data : foreign) {
        if (data.origin == from) {
            // One record serves each foreign origin: three attachments from the same data give one
            // hold with stored at 3, and the third release drops it.
            ++data.stored;
            return;
        }
    }
    ForeignData data{from, 1, std::make_unique<DataHold>()};
    data.hold->holdFor(from, origin->data);
    foreign.push_back(std::move(data));
}

void Skin::release(Attachment* attachment) {
    if (attachment == nullptr) return;
    // The data an attachment came from goes after the attachment.
    std::unique_ptr<DataHold> lastHold;
    // This refers to the attachment's own origin, so it must not be used once the attachment is
    // deleted below.
    const std::shared_ptr<DataOrigin>& from = attachment->getOrigin();
    for (size_t i = 0; from && i < foreign.size(); ++i) {
        if (foreign[i].origin != from) continue;
        if (--foreign[i].stored == 0) {
            lastHold = std::move(foreign[i].hold);
            foreign.erase(foreign.begin() + static_cast<std::ptrdiff_t>(i));
        }
        break;
    }
    attachment->dereference();
    if (attachment->getRefCount() <= 0) delete attachment;
}

void Skin::setAttachment(size_t slotIndex, const String& attachmentName, Attachment* attachment) {
    if (attachment == nullptr || slotIndex >= maxSlots) return;
    // Storing at slot 5 in an empty skin makes six lists, 0 to 5, the first five empty.
    if (slots.size() <= slotIndex) slots.resize(slotIndex + 1);
    SlotEntries& slot = slots[slotIndex];
    const size_t position = slot.find(attachmentName);
    if (position != SlotEntries::npos) {
        Entry& entry = slot.entries[position];
        // Storing the same attachment again must not take a second reference, since the entry
        // gives back only one.
        if (entry.attachment == attachment) return;
        // Keeping the new one first matters when both come from the same foreign data: stored goes
        // 1, 2, 1, so the hold is not dropped in between.
        keep(attachment);
        release(entry.attachment);
        entry.attachment = attachment;
        return;
    }
    keep(attachment);
    slot.add(attachmentName, attachment);
}

Attachment* Skin::getAttachment(size_t slotIndex, const String& attachmentName) {
    if (slotIndex >= slots.size()) return nullptr;
    SlotEntries& slot = slots[slotIndex];
    const size_t position = slot.find(attachmentName);
    return position == SlotEntries::npos ? nullptr : slot.entries[position].attachment;
}

void Skin::removeAttachment(size_t slotIndex, const String& attachmentName) {
    if (slotIndex >= slots.size()) return;
    SlotEntries& slot = slots[slotIndex];
    const size_t position = slot.find(attachmentName);
    if (position == SlotEntries::npos) return;
    Attachment* attachment = slot.entries[position].attachment;
    // The entry goes first, so the skin never points at an attachment that release has freed.
    slot.erase(position);
    release(attachment);
}

void Skin::findNamesForSlot(size_t slotIndex, Vector<String>& names) {
    if (slotIndex >= slots.size()) return;
    for (Entry& entry : slots[slotIndex].entries) names.push_back(entry.name);
}

void Skin::findAttachmentsForSlot(size_t slotIndex, Vector<Attachment*>& attachments) {
    if (slotIndex >= slots.size()) return;
    for (Entry& entry : slots[slotIndex].entries) attachments.push_back(entry.attachment);
}

Vector<Skin::AttachmentEntry> Skin::getAttachments() const {
    Vector<AttachmentEntry> result;
    for (size_t slotIndex = 0; slotIndex < slots.size(); ++slotIndex)
        for (const Entry& entry : slots[slotIndex].entries) result.push_back({slotIndex, entry.name, entry.attachment});
    return result;
}

namespace {

template <typename T>
void appendMissing(Vector<T*>& list, const Vector<T*>& more) {
    // Inserting into the set also catches repeats within more: a, b with b, c, c added gives a, b,
    // c, in that order.
    std::unordered_set<const T*> present(list.begin(), list.end());
    for (T* item : more)
        if (present.insert(item).second) list.push_back(item);
}

} // namespace

void Skin::addListsOf(Skin& other) {
    appendMissing(bones, other.bones);
    appendMissing(constraints, other.constraints);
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
        for (Entry& entry : old.slots[slotIndex].entries) {
            // The match is by pointer, which finds the name old stored the shown attachment under.
            if (slot.getAttachment() != entry.attachment) continue;
            if (Attachment* attachment = getAttachment(slotIndex, entry.name)) slot.setAttachment(attachment);
            // Stops at the first match even if this skin lacks that name; the slot then keeps what
            // it shows, and a second name for the same attachment is not tried.
            break;
        }
    }
}

} // namespace spine
