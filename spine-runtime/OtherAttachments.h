#pragma once
// The untextured attachment kinds: bounding boxes (hit-test polygons), paths
// (composite Bézier curves followed by path constraints), points (a position and
// direction on a bone) and clipping polygons (mask the slots drawn after theirs
// up to an end slot).
#include "spine-runtime/Attachment.h"
#include "spine-runtime/Color.h"

namespace spine {

class Bone;
class SlotData;

class BoundingBoxAttachment : public VertexAttachment {
public:
    explicit BoundingBoxAttachment(const String& name);
    Color& getColor() { return color; }
    Attachment* makeCopy() override;

private:
    Color color{0x60 / 255.0f, 0xf0 / 255.0f, 0, 1};
};

class PathAttachment : public VertexAttachment {
public:
    explicit PathAttachment(const String& name);
    // Setup-pose length from the path start to the end of each curve.
    Vector<float>& getLengths() { return lengths; }
    bool isClosed() const { return closed; }
    void setClosed(bool value) { closed = value; }
    bool isConstantSpeed() const { return constantSpeed; }
    void setConstantSpeed(bool value) { constantSpeed = value; }
    Color& getColor() { return color; }
    Attachment* makeCopy() override;

private:
    Vector<float> lengths;
    bool closed = false;
    bool constantSpeed = true;
    Color color{1, 0x7f / 255.0f, 0, 1};
};

class PointAttachment : public Attachment {
public:
    explicit PointAttachment(const String& name);
    float getX() const { return x; }
    void setX(float value) { x = value; }
    float getY() const { return y; }
    void setY(float value) { y = value; }
    float getRotation() const { return rotation; }
    void setRotation(float value) { rotation = value; }
    Color& getColor() { return color; }
    void computeWorldPosition(Bone& bone, float& worldX, float& worldY) const;
    // The world angle of the point's direction, in degrees.
    float computeWorldRotation(Bone& bone) const;
    Attachment* makeCopy() override;

private:
    float x = 0, y = 0, rotation = 0;
    Color color{0xf1 / 255.0f, 0xf1 / 255.0f, 0, 1};
};

class ClippingAttachment : public VertexAttachment {
public:
    explicit ClippingAttachment(const String& name);
    // The slot after which clipping stops; null clips to the end of the draw order.
    SlotData* getEndSlot() const { return endSlot; }
    void setEndSlot(SlotData* value) { endSlot = value; }
    Color& getColor() { return color; }
    Attachment* makeCopy() override;

private:
    SlotData* endSlot = nullptr;
    Color color{0xce / 255.0f, 0x3a / 255.0f, 0x3a / 255.0f, 1};
};

} // namespace spine
