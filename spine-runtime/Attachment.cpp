/*
 * Turns an attachment's local vertices into world positions, from one bone or from several
 * weighted ones. Unweighted vertices are x, y pairs moved by the slot's bone. Weighted ones are x,
 * y, weight triples, and bones then lists for each vertex an influence count followed by that many
 * bone indices. The slot's deform is used only when its size fits.
 */
#include "spine-runtime/Attachment.h"

#include <algorithm>

#include <atomic>

#include "spine-runtime/Bone.h"
#include "spine-runtime/Skeleton.h"
#include "spine-runtime/Slot.h"

namespace spine {

Attachment* Attachment::copy() {
    Attachment* result = makeCopy();
    // Passes on this attachment's own origin, not this attachment itself.
    if (result != nullptr) result->setOrigin(origin);
    return result;
}

namespace {
// Ids need only be distinct, not ordered against other memory, so a relaxed atomic increment is
// enough.
std::atomic<int> nextAttachmentId{0};
} // namespace

VertexAttachment::VertexAttachment(const String& name)
    : Attachment(name), id(nextAttachmentId.fetch_add(1, std::memory_order_relaxed)), deformAttachment(this) {}

// The id is left alone, so the copy keeps its own.
void VertexAttachment::copyTo(VertexAttachment* other) {
    if (other == nullptr || other == this) return;
    other->bones = bones;
    other->vertices = vertices;
    other->worldVerticesLength = worldVerticesLength;
    other->deformAttachment = deformAttachment;
}

// Weighted deforms hold x, y per influence without the weight: 12 vertex floats need 8 deform
// floats.
size_t VertexAttachment::getDeformLength() const { return bones.empty() ? vertices.size() : vertices.size() / 3 * 2; }

size_t VertexAttachment::getUsableWorldVerticesLength() const {
    size_t available = vertices.size();
    if (!bones.empty()) {
        size_t count = 0;
        // Hops from count to count: bones 2, 0, 1, 1, 0 describe two vertices, so 4 floats are
        // available.
        for (size_t v = 0; v < bones.size(); v += static_cast<size_t>(std::max(bones[v], 0)) + 1) ++count;
        available = count * 2;
    }
    return std::min(worldVerticesLength, available) & ~static_cast<size_t>(1);
}

void VertexAttachment::computeWorldVertices(Slot& slot, float* worldVertices) {
    computeWorldVertices(slot, 0, worldVerticesLength, worldVertices, 0, 2);
}

void VertexAttachment::computeWorldVertices(Slot& slot, size_t start, size_t count, Vector<float>& worldVertices,
                                            size_t offset, size_t stride) {
    const size_t needed = offset + (count >> 1) * stride;
    if (worldVertices.size() < needed) worldVertices.resize(needed);
    computeWorldVertices(slot, start, count, worldVertices.data(), offset, stride);
}

void VertexAttachment::computeWorldVertices(Slot& slot, size_t start, size_t count, float* worldVertices,
                                            size_t offset, size_t stride) {
    if (start >= worldVerticesLength) return;
    // start and count are in floats, two per vertex, and are cut to the attachment's length.
    if (count > worldVerticesLength - start) count = worldVerticesLength - start;
    const size_t end = offset + (count >> 1) * stride;
    const Vector<float>& deform = slot.getDeform();
    if (bones.empty()) {
        // Here a deform replaces the vertices, whereas the weighted path adds it to them.
        const Vector<float>& source = deform.size() == vertices.size() ? deform : vertices;
        Bone& bone = slot.getBone();
        const float x = bone.getWorldX(), y = bone.getWorldY();
        const float a = bone.getA(), b = bone.getB(), c = bone.getC(), d = bone.getD();
        for (size_t v = start, w = offset; w < end && v + 1 < source.size(); v += 2, w += stride) {
            const float vx = source[v], vy = source[v + 1];
            worldVertices[w] = vx * a + vy * b + x;
            worldVertices[w + 1] = vx * c + vy * d + y;
        }
        return;
    }
    // Skip the influences of the vertices before start.
    size_t v = 0, skip = 0;
    // With bones 2, 0, 1, 1, 0 and start 2, v becomes 3 and skip 2, so reading begins at vertex
    // float 6 and deform float 4.
    for (size_t i = 0; i < start && v < bones.size(); i += 2) {
        const size_t n = static_cast<size_t>(bones[v]);
        v += n + 1;
        skip += n;
    }
    const Vector<Bone*>& skeletonBones = slot.getSkeleton().getBones();
    const bool deformed = deform.size() == getDeformLength();
    for (size_t w = offset, b = skip * 3, f = skip * 2; w < end && v < bones.size(); w += stride) {
        float wx = 0, wy = 0;
        const size_t n = v + 1 + static_cast<size_t>(bones[v]);
        ++v;
        for (; v < n && v < bones.size() && b + 2 < vertices.size(); ++v, b += 3, f += 2) {
            const size_t boneIndex = static_cast<size_t>(bones[v]);
            // An index the skeleton lacks adds nothing, but the loop still steps b and f, keeping
            // later influences aligned.
            if (boneIndex >= skeletonBones.size()) continue;
            const Bone& bone = *skeletonBones[boneIndex];
            float vx = vertices[b], vy = vertices[b + 1];
            if (deformed) {
                vx += deform[f];
                vy += deform[f + 1];
            }
            const float weight = vertices[b + 2];
            wx += (vx * bone.getA() + vy * bone.getB() + bone.getWorldX()) * weight;
            wy += (vx * bone.getC() + vy * bone.getD() + bone.getWorldY()) * weight;
        }
        v = n;
        worldVertices[w] = wx;
        worldVertices[w + 1] = wy;
    }
}

} // namespace spine
