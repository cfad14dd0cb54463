#pragma once
// A textured mesh: vertices (plain or weighted), triangles, and texture
// coordinates over the original image (region UVs) that updateUVs maps onto the
// packed region of the atlas page. A linked mesh shares its parent mesh's
// geometry and has its own texture and colour.
#include "spine-runtime/Attachment.h"
#include "spine-runtime/Color.h"
#include "spine-runtime/HasRendererObject.h"

namespace spine {

class MeshAttachment : public VertexAttachment, public HasRendererObject {
public:
    explicit MeshAttachment(const String& name);

    void updateUVs();

    float getRegionU() const { return regionU; }
    void setRegionU(float value) { regionU = value; }
    float getRegionV() const { return regionV; }
    void setRegionV(float value) { regionV = value; }
    float getRegionU2() const { return regionU2; }
    void setRegionU2(float value) { regionU2 = value; }
    float getRegionV2() const { return regionV2; }
    void setRegionV2(float value) { regionV2 = value; }
    bool getRegionRotate() const { return regionRotate; }
    void setRegionRotate(bool value) { regionRotate = value; }
    // 90, 180 and 270 are turned regions; any other value counts as unturned.
    int getRegionDegrees() const { return regionDegrees; }
    void setRegionDegrees(int value) { regionDegrees = value; }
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
    float getWidth() const { return width; }
    void setWidth(float value) { width = value; }
    float getHeight() const { return height; }
    void setHeight(float value) { height = value; }
    int getHullLength() const { return hullLength; }
    void setHullLength(int value) { hullLength = value; }
    const String& getPath() const { return path; }
    void setPath(const String& value) { path = value; }
    Color& getColor() { return color; }
    Vector<float>& getRegionUVs() { return regionUVs; }
    Vector<float>& getUVs() { return uvs; }
    Vector<unsigned short>& getTriangles() { return triangles; }
    Vector<unsigned short>& getEdges() { return edges; }

    MeshAttachment* getParentMesh() const { return parentMesh; }
    // Links this mesh to parent and takes over its geometry; null only unlinks.
    void setParentMesh(MeshAttachment* parent);
    // A new mesh linked to this mesh's parent (or to this mesh), with this mesh's
    // texture, region, path, colour and deform attachment.
    MeshAttachment* newLinkedMesh();

    Attachment* makeCopy() override;

private:
    void copyRegionTo(MeshAttachment& mesh) const;

    float regionU = 0, regionV = 0, regionU2 = 0, regionV2 = 0;
    bool regionRotate = false;
    int regionDegrees = 0;
    float regionOffsetX = 0, regionOffsetY = 0, regionWidth = 0, regionHeight = 0;
    float regionOriginalWidth = 0, regionOriginalHeight = 0;
    float width = 0, height = 0;
    int hullLength = 0;
    String path;
    Color color{1, 1, 1, 1};
    Vector<float> regionUVs;
    Vector<float> uvs;
    Vector<unsigned short> triangles;
    Vector<unsigned short> edges;
    MeshAttachment* parentMesh = nullptr;
};

} // namespace spine
