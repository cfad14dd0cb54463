#pragma once
// The setup data of one bone: its place in the tree, its setup transform, how it
// inherits its parent's transform and whether only skins that list it use it.
#include "spine-runtime/Color.h"
#include "spine-runtime/Enums.h"
#include "spine-runtime/Extension.h"
#include "spine-runtime/String.h"

namespace spine {

class BoneData : public SpineObject {
public:
    BoneData(int index, const String& name, BoneData* parent);

    int getIndex() const { return index; }
    const String& getName() const { return name; }
    BoneData* getParent() const { return parent; }

    float getLength() const { return length; }
    void setLength(float value) { length = value; }
    float getX() const { return x; }
    void setX(float value) { x = value; }
    float getY() const { return y; }
    void setY(float value) { y = value; }
    float getRotation() const { return rotation; }
    void setRotation(float value) { rotation = value; }
    float getScaleX() const { return scaleX; }
    void setScaleX(float value) { scaleX = value; }
    float getScaleY() const { return scaleY; }
    void setScaleY(float value) { scaleY = value; }
    float getShearX() const { return shearX; }
    void setShearX(float value) { shearX = value; }
    float getShearY() const { return shearY; }
    void setShearY(float value) { shearY = value; }
    TransformMode getTransformMode() const { return transformMode; }
    void setTransformMode(TransformMode value) { transformMode = value; }
    bool isSkinRequired() const { return skinRequired; }
    void setSkinRequired(bool value) { skinRequired = value; }
    // The editor's colour of the bone (nonessential data).
    Color& getColor() { return color; }

private:
    int index;
    String name;
    BoneData* parent;
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    TransformMode transformMode = TransformMode_Normal;
    bool skinRequired = false;
    Color color{155 / 255.0f, 155 / 255.0f, 155 / 255.0f, 1.0f};
};

} // namespace spine
