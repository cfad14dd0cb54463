/*
 * Turns a region's size, scale, rotation and position into four corner offsets local to the bone,
 * and those offsets into world positions through the bone's matrix. The offsets are cached:
 * computeWorldVertices reads just them and the bone, so a changed setter value shows up after the
 * next updateOffset. Offsets and texture coordinates share one corner order, so a renderer can
 * pair them by index.
 */
#include "spine-runtime/RegionAttachment.h"

#include "spine-runtime/Bone.h"
#include "spine-runtime/MathUtil.h"

namespace spine {

RegionAttachment::RegionAttachment(const String& name) : Attachment(name), offset(8, 0.0f), uvs(8, 0.0f) {}

void RegionAttachment::updateOffset() {
    // The packed pixels sit inside the original image at the region offsets
    // (from its left and bottom edges); the attachment's size spans the original.
    const float regionScaleX = regionOriginalWidth != 0 ? width / regionOriginalWidth * scaleX : 0;
    // An original size of zero gives a scale of 0 instead of dividing by it, and the quad
    // collapses on that axis.
    const float regionScaleY = regionOriginalHeight != 0 ? height / regionOriginalHeight * scaleY : 0;
    // With width 100, scaleX 1, original width 50, offset 5 and region width 40, the region scale
    // is 2, left is -50 + 10 = -40 and right is -40 + 80 = 40.
    const float left = -width / 2 * scaleX + regionOffsetX * regionScaleX;
    const float bottom = -height / 2 * scaleY + regionOffsetY * regionScaleY;
    const float right = left + regionWidth * regionScaleX;
    const float top = bottom + regionHeight * regionScaleY;
    const float cosine = MathUtil::cosDeg(rotation), sine = MathUtil::sinDeg(rotation);
    const float corners[8] = {left, bottom, left, top, right, top, right, bottom};
    for (int i = 0; i < 8; i += 2) {
        // Rotating before adding x and y turns the quad about the centre of the original image,
        // not about the bone's origin.
        offset[i] = corners[i] * cosine - corners[i + 1] * sine + x;
        offset[i + 1] = corners[i] * sine + corners[i + 1] * cosine + y;
    }
}

void RegionAttachment::setUVs(float u, float v, float u2, float v2, bool rotate) {
    if (rotate) {
        // Stored turned counter-clockwise: the image's bottom-left corner is the
        // footprint's bottom-right, and so on around.
        const float turned[8] = {u2, v2, u, v2, u, v, u2, v};
        for (int i = 0; i < 8; ++i) uvs[i] = turned[i];
    } else {
        // Bottom corners take v2 and top corners take v.
        const float straight[8] = {u, v2, u, v, u2, v, u2, v2};
        for (int i = 0; i < 8; ++i) uvs[i] = straight[i];
    }
}

void RegionAttachment::computeWorldVertices(Bone& bone, Vector<float>& worldVertices, size_t start, size_t stride) {
    // Start 8 and stride 2 need 16 floats; a larger buffer is left as it is.
    if (worldVertices.size() < start + 4 * stride) worldVertices.resize(start + 4 * stride);
    computeWorldVertices(bone, worldVertices.data(), start, stride);
}

void RegionAttachment::computeWorldVertices(Bone& bone, float* worldVertices, size_t start, size_t stride) {
    const float x0 = bone.getWorldX(), y0 = bone.getWorldY();
    const float a = bone.getA(), b = bone.getB(), c = bone.getC(), d = bone.getD();
    for (int corner = 0; corner < 4; ++corner) {
        const float ox = offset[corner * 2], oy = offset[corner * 2 + 1];
        worldVertices[start] = ox * a + oy * b + x0;
        worldVertices[start + 1] = ox * c + oy * d + y0;
        start += stride;
    }
}

Attachment* RegionAttachment::makeCopy() {
    auto* result = new RegionAttachment(getName());
    // The copy shows the same renderer object, sharing it when it can.
    result->shareRendererObjectOf(*this);
    result->x = x;
    result->y = y;
    result->rotation = rotation;
    result->scaleX = scaleX;
    result->scaleY = scaleY;
    result->width = width;
    result->height = height;
    result->regionOffsetX = regionOffsetX;
    result->regionOffsetY = regionOffsetY;
    result->regionWidth = regionWidth;
    result->regionHeight = regionHeight;
    result->regionOriginalWidth = regionOriginalWidth;
    result->regionOriginalHeight = regionOriginalHeight;
    // Copying the computed corners too means the copy needs no updateOffset before use.
    result->offset = offset;
    result->uvs = uvs;
    result->path = path;
    result->color = color;
    return result;
}

} // namespace spine
