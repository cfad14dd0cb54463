#pragma once
// A textured quad placed on its slot's bone. updateOffset turns placement, size
// and the packed region's geometry into the four corner offsets (bottom-left,
// top-left, top-right, bottom-right); setUVs gives the same corners their
// texture coordinates on the atlas page.
#include "spine-runtime/Attachment.h"
#include "spine-runtime/Color.h"
#include "spine-runtime/HasRendererObject.h"

namespace spine {

class Bone;

class RegionAttachment : public Attachment, public HasRendererObject {
public:
    explicit RegionAttachment(const String& name);

    void updateOffset();
    // (u, v) and (u2, v2) are opposite corners of the region on the page; rotate
    // tells that the region is stored turned 90 degrees counter-clockwise.
    void setUVs(float u, float v, float u2, float v2, bool rotate);
    // Four world positions at offset, offset + stride, ...
    void computeWorldVertices(Bone& bone, float* worldVertices, size_t offset, size_t stride = 2);
    void computeWorldVertices(Bone& bone, Vector<float>& worldVertices, size_t offset, size_t stride = 2);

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
    float getWidth() const { return width; }
    void setWidth(float value) { width = value; }
    float getHeight() const { return height; }
    void setHeight(float value) { height = value; }
    float getRegionOffsetX() const { return regionOffsetX; }
    void setRegionOffsetX(float value) { regionOffsetX = value; }
    float getRegionOffsetY() const { return regionOffsetY; }
    void setRegionOffsetY(float value) { regionOffsetY = value; }
    float getRegionWidth() const { return regionWidth; }
    void setRegionWidth(float value) { regionWidth = value; }
    float getRegionHeight() const { return regionHeight; }
    void setRegionHeight(float value) { regionHeight = value; }
    float getRegionOriginalWidth() const { return regionOriginalWidth; }
    void setRegionOriginalWidth(float value) { regionOriginalWidth = value; }
    float getRegionOriginalHeight() const { return regionOriginalHeight; }
    void setRegionOriginalHeight(float value) { regionOriginalHeight = value; }
    const String& getPath() const { return path; }
    void setPath(const String& value) { path = value; }
    Color& getColor() { return color; }
    Vector<float>& getOffset() { return offset; }
    Vector<float>& getUVs() { return uvs; }

    Attachment* makeCopy() override;

private:
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
    float regionOffsetX = 0, regionOffsetY = 0, regionWidth = 0, regionHeight = 0;
    float regionOriginalWidth = 0, regionOriginalHeight = 0;
    Vector<float> offset;
    Vector<float> uvs;
    String path;
    Color color{1, 1, 1, 1};
};

} // namespace spine
