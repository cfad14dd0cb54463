#pragma once
// The geometry of the mesh a slot shows, read from the packed arrays of its
// data, for the display layer's slots: the mesh record (vertex and triangle
// counts, where its vertices and texture coordinates lie) and the vertex
// positions of the current pose. An unweighted mesh is its setup vertices
// plus the deform offsets, in the display's space; a weighted mesh is skinned
// by its bones into the armature's space, each bone influence moved by its
// deform offset in that bone's bind space. Positions are in the data's y-down
// space; the display layer flips them as it needs.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dragonbones-runtime/armature/Bone.h"
#include "dragonbones-runtime/armature/Slot.h"
#include "dragonbones-runtime/model/DisplayData.h"
#include "dragonbones-runtime/model/DragonBonesData.h"

namespace dragonBones {

// Offsets of the packed arrays are stored as signed 16-bit values; offsets
// above 32767 read negative.
inline int32_t unsignedOffset(int16_t stored) { return stored < 0 ? int32_t(stored) + 65536 : int32_t(stored); }

struct MeshRecord {
    int32_t vertexCount = 0;
    int32_t triangleCount = 0;
    std::size_t vertexOffset = 0;  // float index of the (x, y) pairs; the (u, v) pairs follow
    std::size_t indexOffset = 0;   // int index of the triangle list
};

// The record of the mesh; false when it lies outside the arrays (parsed data
// is checked, so only data edited since fails).
inline bool readMeshRecord(const VerticesData& vertices, MeshRecord& record) {
    if (!vertices.data) return false;
    const std::vector<int16_t>& ints = vertices.data->intArray;
    const std::vector<float>& floats = vertices.data->floatArray;
    const std::size_t o = vertices.offset;
    if (o + 4 > ints.size()) return false;
    record.vertexCount = ints[o];
    record.triangleCount = ints[o + 1];
    record.vertexOffset = std::size_t(unsignedOffset(ints[o + 2]));
    record.indexOffset = o + 4;
    return record.vertexCount >= 0 && record.triangleCount >= 0 &&
           record.vertexOffset + 4 * std::size_t(record.vertexCount) <= floats.size() &&
           record.indexOffset + 3 * std::size_t(record.triangleCount) <= ints.size();
}

// Calls write(i, x, y) for each vertex of the mesh's current pose. Returns
// false, writing nothing, when the mesh has more vertices than capacity (a
// deform arriving before the frame that sized the slot's arrays) or is
// unweighted without deform (its positions stay); and false when its records
// run outside the arrays (only data edited after the parser checked it),
// having written the vertices before the fault.
template <class Write>
bool poseMeshVertices(const VerticesData& vertices, const DeformVertices& deform, float scale, int32_t capacity,
                      Write write) {
    MeshRecord record;
    if (!readMeshRecord(vertices, record) || record.vertexCount > capacity) return false;
    const std::vector<int16_t>& I = vertices.data->intArray;
    const std::vector<float>& F = vertices.data->floatArray;
    const std::vector<float>& D = deform.vertices;
    const int32_t n = record.vertexCount;
    if (const WeightData* weight = vertices.weight) {
        const std::vector<Bone*>& B = deform.bones;
        const std::size_t w = weight->offset;
        if (w + 2 > I.size()) return false;
        // Every influence has its three floats and, with deform, its two
        // offsets, whether its bone is there or not.
        const std::size_t influences = weight->count;
        std::size_t boneCursor = w + 2 + B.size();
        std::size_t floatCursor = std::size_t(unsignedOffset(I[w + 1]));
        const bool hasDeform = !D.empty();
        if (floatCursor + 3 * influences > F.size() || (hasDeform && D.size() < 2 * influences)) return false;
        std::size_t deformCursor = 0;
        std::size_t seen = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (boneCursor >= I.size()) return false;
            const int32_t boneCount = I[boneCursor++];
            if (boneCount < 0 || boneCursor + std::size_t(boneCount) > I.size()) return false;
            seen += std::size_t(boneCount);
            if (seen > influences) return false;
            float sumX = 0.0f, sumY = 0.0f;
            for (int32_t k = 0; k < boneCount; ++k, ++boneCursor, floatCursor += 3) {
                const int32_t boneIndex = I[boneCursor];
                const Bone* bone = boneIndex >= 0 && std::size_t(boneIndex) < B.size() ? B[std::size_t(boneIndex)] : nullptr;
                float localX = F[floatCursor + 1] * scale;
                float localY = F[floatCursor + 2] * scale;
                if (hasDeform) {
                    localX += D[deformCursor];
                    localY += D[deformCursor + 1];
                    deformCursor += 2;
                }
                if (!bone) continue;
                const float weightValue = F[floatCursor];
                const Matrix& m = bone->globalTransformMatrix;
                sumX += (m.a * localX + m.c * localY + m.tx) * weightValue;
                sumY += (m.b * localX + m.d * localY + m.ty) * weightValue;
            }
            write(i, sumX, sumY);
        }
        return true;
    }
    if (D.empty() || D.size() < 2 * std::size_t(n)) return false;
    for (int32_t i = 0; i < n; ++i) {
        write(i, F[record.vertexOffset + 2 * std::size_t(i)] * scale + D[2 * std::size_t(i)],
              F[record.vertexOffset + 2 * std::size_t(i) + 1] * scale + D[2 * std::size_t(i) + 1]);
    }
    return true;
}

} // namespace dragonBones
