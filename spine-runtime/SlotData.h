#pragma once
// The setup data of one slot: its bone, setup colours, setup attachment name and
// blend mode. The index is the slot's place in the setup draw order.
#include "spine-runtime/Color.h"
#include "spine-runtime/Enums.h"
#include "spine-runtime/Extension.h"
#include "spine-runtime/String.h"

namespace spine {

class BoneData;

class SlotData : public SpineObject {
public:
    SlotData(int index, const String& name, BoneData& boneData);

    int getIndex() const { return index; }
    const String& getName() const { return name; }
    BoneData& getBoneData() const { return boneData; }
    Color& getColor() { return color; }
    Color& getDarkColor() { return darkColor; }
    bool hasDarkColor() const { return darkColorUsed; }
    void setHasDarkColor(bool value) { darkColorUsed = value; }
    // No text when the slot shows nothing in the setup pose.
    const String& getAttachmentName() const { return attachmentName; }
    void setAttachmentName(const String& value) { attachmentName = value; }
    BlendMode getBlendMode() const { return blendMode; }
    void setBlendMode(BlendMode value) { blendMode = value; }

private:
    int index;
    String name;
    BoneData& boneData;
    Color color{1, 1, 1, 1};
    Color darkColor{0, 0, 0, 0};
    bool darkColorUsed = false;
    String attachmentName;
    BlendMode blendMode = BlendMode_Normal;
};

} // namespace spine
