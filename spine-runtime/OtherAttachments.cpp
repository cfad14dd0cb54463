/*
 * Makes and copies four kinds of attachment and works out where a point lies and which way it
 * faces. Each makeCopy allocates an object of its own type under the same name, calls copyTo for
 * the vertex-based kinds, then assigns the fields that the type declares itself. A field added to
 * one of these classes has to be added to its makeCopy too, or copies keep the default.
 */
#include "spine-runtime/OtherAttachments.h"

#include "spine-runtime/Bone.h"
#include "spine-runtime/MathUtil.h"

namespace spine {

BoundingBoxAttachment::BoundingBoxAttachment(const String& name) : VertexAttachment(name) {}

Attachment* BoundingBoxAttachment::makeCopy() {
    auto* result = new BoundingBoxAttachment(getName());
    copyTo(result);
    result->color = color;
    return result;
}

PathAttachment::PathAttachment(const String& name) : VertexAttachment(name) {}

Attachment* PathAttachment::makeCopy() {
    auto* result = new PathAttachment(getName());
    copyTo(result);
    result->lengths = lengths;
    result->closed = closed;
    result->constantSpeed = constantSpeed;
    result->color = color;
    return result;
}

PointAttachment::PointAttachment(const String& name) : Attachment(name) {}

void PointAttachment::computeWorldPosition(Bone& bone, float& worldX, float& worldY) const {
    bone.localToWorld(x, y, worldX, worldY);
}

float PointAttachment::computeWorldRotation(Bone& bone) const {
    const float cosine = MathUtil::cosDeg(rotation), sine = MathUtil::sinDeg(rotation);
    // Turns the unit vector (cosine, sine) by the bone's matrix, leaving out its translation
    // because a direction has no position. Rotation 90 gives (B, D), which is 90 degrees on an
    // unturned, unscaled bone.
    const float wx = cosine * bone.getA() + sine * bone.getB();
    const float wy = cosine * bone.getC() + sine * bone.getD();
    return MathUtil::atan2Deg(wy, wx);
}

Attachment* PointAttachment::makeCopy() {
    auto* result = new PointAttachment(getName());
    result->x = x;
    result->y = y;
    result->rotation = rotation;
    result->color = color;
    return result;
}

ClippingAttachment::ClippingAttachment(const String& name) : VertexAttachment(name) {}

Attachment* ClippingAttachment::makeCopy() {
    auto* result = new ClippingAttachment(getName());
    copyTo(result);
    result->endSlot = endSlot;
    result->color = color;
    return result;
}

} // namespace spine
