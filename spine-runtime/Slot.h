#pragma once
// A posed slot: its colours, the attachment it shows and since when (counted on
// the skeleton's clock), and the deform values of vertex attachments, which the
// deform timelines write and changing the attachment empties.
#include "spine-runtime/Color.h"
#include "spine-runtime/DataOrigin.h"
#include "spine-runtime/Extension.h"
#include "spine-runtime/Vector.h"

namespace spine {

class Attachment;
class Bone;
class Skeleton;
class SlotData;

class Slot : public SpineObject {
public:
    Slot(SlotData& data, Bone& bone);

    SlotData& getData() { return data; }
    Bone& getBone() { return bone; }
    Skeleton& getSkeleton();
    Color& getColor() { return color; }
    Color& getDarkColor() { return darkColor; }
    bool hasDarkColor() const { return darkColorUsed; }

    Attachment* getAttachment() const { return attachment; }
    // A different attachment restarts the attachment time and empties the deform
    // values. An attachment of other skeleton data keeps that data alive while
    // the slot shows it.
    void setAttachment(Attachment* value);
    float getAttachmentTime() const;
    void setAttachmentTime(float time);
    // Unweighted attachments: the deformed vertex positions; weighted: offsets per influence.
    Vector<float>& getDeform() { return deform; }

    // Setup colours and the setup attachment (looked up through the skeleton's skins).
    void setToSetupPose();

private:
    void show(Attachment* value);

    SlotData& data;
    Bone& bone;
    Color color;
    Color darkColor;
    bool darkColorUsed;
    Attachment* attachment = nullptr;
    float attachmentTime = 0;
    Vector<float> deform;
    DataHold foreignData;  // the data of a shown attachment of other data
};

} // namespace spine
