#pragma once
// Clips drawn triangles against the polygon of a clipping attachment. clipStart
// computes the polygon in world space and splits it into convex parts; each
// triangle drawn until the clip's end slot is cut against every part, with
// texture coordinates carried over to the new vertices.
#include <cstddef>

#include "spine-runtime/Extension.h"
#include "spine-runtime/Vector.h"

namespace spine {

class ClippingAttachment;
class Slot;

class SkeletonClipping : public SpineObject {
public:
    // Starts clipping with the attachment (when none is active): the number of
    // convex parts, 0 when it does not clip.
    size_t clipStart(Slot& slot, ClippingAttachment* clip);
    // Ends clipping when slot is the active clip's end slot.
    void clipEnd(Slot& slot);
    void clipEnd();
    bool isClipping() const { return clipAttachment != nullptr; }

    // Vertex i of the triangles is at vertices[i * stride] (x, y) and its texture
    // coordinates at uvs[i * stride]; trianglesLength counts indices.
    void clipTriangles(const float* vertices, const unsigned short* triangles, size_t trianglesLength,
                       const float* uvs, size_t stride);
    void clipTriangles(Vector<float>& vertices, Vector<unsigned short>& triangles, Vector<float>& uvs, size_t stride);

    // The result of the last clipTriangles: x, y pairs, u, v pairs and indices.
    Vector<float>& getClippedVertices() { return clippedVertices; }
    Vector<float>& getClippedUVs() { return clippedUVs; }
    Vector<unsigned short>& getClippedTriangles() { return clippedTriangles; }

    // Ear-clipping triangulation of a counter-clockwise simple polygon (x, y
    // pairs) and the merge of its triangles into convex counter-clockwise parts.
    static void triangulate(const Vector<float>& polygon, Vector<int>& triangles);
    static void decompose(const Vector<float>& polygon, const Vector<int>& triangles, Vector<Vector<float>>& parts);

    // How often a clipping polygon was split into convex parts (once per change
    // of polygon, not once per clipStart).
    size_t getTriangulationCount() const { return triangulations; }

private:
    static void convexGroups(const Vector<float>& polygon, const Vector<int>& triangles, Vector<Vector<int>>& groups);
    static void pointsOf(const Vector<float>& polygon, const Vector<int>& group, Vector<float>& part);

    ClippingAttachment* clipAttachment = nullptr;
    // The convex parts of the last polygon, as its corner indices.
    const ClippingAttachment* partsFor = nullptr;
    size_t partsLength = 0;
    bool partsFlipped = false;
    Vector<float> partsSource;  // the attachment's vertices they were made from
    Vector<Vector<int>> partGroups;
    size_t triangulations = 0;
    Vector<float> clippingPolygon;
    Vector<int> triangleScratch;
    Vector<Vector<float>> parts;
    Vector<float> subject, output;
    Vector<float> clippedVertices, clippedUVs;
    Vector<unsigned short> clippedTriangles;
};

} // namespace spine
