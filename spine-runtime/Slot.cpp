#include "spine-runtime/Slot.h"

#include "spine-runtime/Attachment.h"
#include "spine-runtime/Bone.h"
#include "spine-runtime/Skeleton.h"
#include "spine-runtime/SlotData.h"

namespace spine {

Slot::Slot(SlotData& data, Bone& bone)
    : data(data), bone(bone), color(1, 1, 1, 1), darkColor(0, 0, 0, 0), darkColorUsed(data.hasDarkColor()) {
    setToSetupPose();
}

Skeleton& Slot::getSkeleton() { return bone.getSkeleton(); }

void Slot::setAttachment(Attachment* value) {
    if (value == attachment) return;
    show(value);
}

void Slot::show(Attachment* value) {
    attachment = value;
    attachmentTime = bone.getSkeleton().getTime();
    deform.clear();
    // After the switch: giving back the previous hold may free the data the
    // previous attachment came from.
    foreignData.holdFor(value != nullptr ? value->getOrigin() : nullptr, bone.getSkeleton().getData());
}

float Slot::getAttachmentTime() const { return bone.getSkeleton().getTime() - attachmentTime; }

void Slot::setAttachmentTime(float time) { attachmentTime = bone.getSkeleton().getTime() - time; }

void Slot::setToSetupPose() {
    color.set(data.getColor());
    if (darkColorUsed) darkColor.set(data.getDarkColor());
    if (data.getAttachmentName().isEmpty()) {
        setAttachment(nullptr);
        return;
    }
    // Finding the same attachment again still counts as a change.
    show(bone.getSkeleton().getAttachment(data.getIndex(), data.getAttachmentName()));
}

} // namespace spine
