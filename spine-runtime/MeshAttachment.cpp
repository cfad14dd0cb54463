/*
 * Maps a mesh's texture coordinates from its original image onto the atlas page, and makes linked
 * or independent copies of meshes. The region fields and regionUVs are the inputs and uvs is the
 * result, so updateUVs has to run again after either input changes. A linked mesh takes its
 * geometry from a parent but has its own region, which is why its coordinates are computed afresh.
 */
#include "spine-runtime/MeshAttachment.h"

namespace spine {

MeshAttachment::MeshAttachment(const String& name) : VertexAttachment(name) {}

void MeshAttachment::updateUVs() {
    uvs.resize(regionUVs.size());
    const float pageU = regionU, pageV = regionV;
    const float spanU = regionU2 - regionU, spanV = regionV2 - regionV;
    // Region UVs cover the original image with v = 0 at its top; the packed
    // pixels sit inside it at the offsets, counted from its left and bottom.
    const float packedWidth = regionWidth, packedHeight = regionHeight;
    const float left = regionOffsetX;
    // The offset counts from the bottom while v runs down from the top, so it is flipped: original
    // height 100, offset 10 and packed height 60 leave 30 pixels above.
    const float top = regionOriginalHeight - regionOffsetY - regionHeight;
    // An explicit quarter turn wins; the rotate flag means 90 only when the degrees are none of
    // these three.
    const int turn = regionDegrees == 90 || regionDegrees == 180 || regionDegrees == 270 ? regionDegrees
                     : (regionRotate ? 90 : 0);
    for (size_t i = 0; i + 1 < regionUVs.size(); i += 2) {
        // Position in the packed image, in pixels, x right and y down.
        const float px = regionUVs[i] * regionOriginalWidth - left;
        const float py = regionUVs[i + 1] * regionOriginalHeight - top;
        float u = 0, v = 0;
        switch (turn) {
        // With a 40 by 20 packed image, pixel (10, 5) gives u = 5 / 20 = 0.25 and v = (40 - 10) /
        // 40 = 0.75. A zero size yields 0 instead of a division by zero.
        case 90: // footprint packedHeight wide, packedWidth tall
            u = packedHeight != 0 ? py / packedHeight : 0;
            v = packedWidth != 0 ? (packedWidth - px) / packedWidth : 0;
            break;
        case 180:
            u = packedWidth != 0 ? (packedWidth - px) / packedWidth : 0;
            v = packedHeight != 0 ? (packedHeight - py) / packedHeight : 0;
            break;
        case 270:
            u = packedHeight != 0 ? (packedHeight - py) / packedHeight : 0;
            v = packedWidth != 0 ? px / packedWidth : 0;
            break;
        default:
            u = packedWidth != 0 ? px / packedWidth : 0;
            v = packedHeight != 0 ? py / packedHeight : 0;
            break;
        }
        uvs[i] = pageU + u * spanU;
        uvs[i + 1] = pageV + v * spanV;
    }
}

void MeshAttachment::setParentMesh(MeshAttachment* parent) {
    parentMesh = parent;
    // With null or itself as parent, the mesh keeps the geometry it has. Otherwise the parent's is
    // taken over below, but not uvs, which the caller must recompute.
    if (parent == nullptr || parent == this) return;
    getBones() = parent->getBones();
    getVertices() = parent->getVertices();
    setWorldVerticesLength(parent->getWorldVerticesLength());
    regionUVs = parent->regionUVs;
    triangles = parent->triangles;
    hullLength = parent->hullLength;
    edges = parent->edges;
    width = parent->width;
    height = parent->height;
}

void MeshAttachment::copyRegionTo(MeshAttachment& mesh) const {
    // The new mesh shows the same renderer object, sharing it when it can.
    mesh.shareRendererObjectOf(*this);
    mesh.regionU = regionU;
    mesh.regionV = regionV;
    mesh.regionU2 = regionU2;
    mesh.regionV2 = regionV2;
    mesh.regionRotate = regionRotate;
    mesh.regionDegrees = regionDegrees;
    mesh.regionOffsetX = regionOffsetX;
    mesh.regionOffsetY = regionOffsetY;
    mesh.regionWidth = regionWidth;
    mesh.regionHeight = regionHeight;
    mesh.regionOriginalWidth = regionOriginalWidth;
    mesh.regionOriginalHeight = regionOriginalHeight;
    mesh.path = path;
    mesh.color = color;
}

MeshAttachment* MeshAttachment::newLinkedMesh() {
    auto* mesh = new MeshAttachment(getName());
    copyRegionTo(*mesh);
    mesh->setDeformAttachment(getDeformAttachment());
    // Linking a mesh that is itself linked uses that mesh's parent, so links made here don't form
    // chains.
    mesh->setParentMesh(parentMesh != nullptr ? parentMesh : this);
    mesh->setOrigin(getOrigin());
    // Comes last because it needs both the region from copyRegionTo and the regionUVs from
    // setParentMesh.
    mesh->updateUVs();
    return mesh;
}

Attachment* MeshAttachment::makeCopy() {
    if (parentMesh != nullptr) return newLinkedMesh();
    auto* mesh = new MeshAttachment(getName());
    copyRegionTo(*mesh);
    copyTo(mesh);
    mesh->regionUVs = regionUVs;
    // The region and regionUVs are the same as the source's, so the finished coordinates can be
    // taken without updateUVs.
    mesh->uvs = uvs;
    mesh->triangles = triangles;
    mesh->hullLength = hullLength;
    mesh->edges = edges;
    mesh->width = width;
    mesh->height = height;
    return mesh;
}

} // namespace spine
