#pragma once
// A skin: attachments keyed by slot index and placeholder name, plus the
// skin-required bones and constraints it switches on. A skin holds one reference
// to each attachment it stores and frees an attachment when the last goes; it
// keeps alive the other skeleton data whose attachments it stores.
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "spine-runtime/DataOrigin.h"
#include "spine-runtime/Extension.h"
#include "spine-runtime/String.h"
#include "spine-runtime/Vector.h"

namespace spine {

class Attachment;
class BoneData;
class ConstraintData;
class Skeleton;

class Skin : public SpineObject {
public:
    // The slots a skin can address; setAttachment ignores slot indices past this.
    static constexpr size_t maxSlots = 1u << 16;

    struct AttachmentEntry {
        size_t slotIndex;
        String name;
        Attachment* attachment;
    };

    explicit Skin(const String& name);
    ~Skin() override;
    Skin(const Skin&) = delete;
    Skin& operator=(const Skin&) = delete;

    const String& getName() const { return name; }
    // The data this skin belongs to; null for one made outside any data.
    const std::shared_ptr<DataOrigin>& getOrigin() const { return origin; }
    void setOrigin(const std::shared_ptr<DataOrigin>& value) { origin = value; }

    // Replaces an attachment stored under the same slot index and name.
    void setAttachment(size_t slotIndex, const String& name, Attachment* attachment);
    Attachment* getAttachment(size_t slotIndex, const String& name);
    void removeAttachment(size_t slotIndex, const String& name);
    // Append what is stored for the slot.
    void findNamesForSlot(size_t slotIndex, Vector<String>& names);
    void findAttachmentsForSlot(size_t slotIndex, Vector<Attachment*>& attachments);
    // Every entry, slot by slot.
    Vector<AttachmentEntry> getAttachments() const;

    // Adds the other skin's bones, constraints and attachments (shared) to this one.
    void addSkin(Skin* other);
    // The same with copies of the attachments; a mesh becomes a linked mesh of
    // the source mesh (or of its parent), sharing its geometry and deform keys.
    void copySkin(Skin* other);

    Vector<BoneData*>& getBones() { return bones; }
    Vector<ConstraintData*>& getConstraints() { return constraints; }

    // For each slot showing one of old's attachments, shows this skin's attachment
    // of the same slot and name when this skin has one.
    void attachAll(Skeleton& skeleton, Skin& old);

private:
    struct Entry {
        String name;
        Attachment* attachment;
    };
    // One slot's entries. A slot with many entries also keeps them by name, so a
    // file storing thousands of attachments in one slot reads in linear time.
    struct SlotEntries {
        Vector<Entry> entries;
        std::unordered_map<std::string, size_t> byText;  // names with text
        size_t nullAt = npos;                           // the entry without a name
        bool indexed = false;

        static constexpr size_t npos = static_cast<size_t>(-1);
        static constexpr size_t indexFrom = 16;
        size_t find(const String& name);
        void add(const String& name, Attachment* attachment);
        void erase(size_t position);
    };
    // What it stores of other data: that data, held while an attachment of it is stored.
    struct ForeignData {
        std::shared_ptr<DataOrigin> origin;
        size_t stored = 0;
        std::unique_ptr<DataHold> hold;
    };
    // Takes and gives back a reference to a stored attachment (freeing it at
    // the last), with the hold on its data when that is other data.
    void keep(Attachment* attachment);
    void release(Attachment* attachment);
    void addListsOf(Skin& other);

    String name;
    Vector<SlotEntries> slots;
    Vector<BoneData*> bones;
    Vector<ConstraintData*> constraints;
    std::shared_ptr<DataOrigin> origin;
    Vector<ForeignData> foreign;
};

} // namespace spine
