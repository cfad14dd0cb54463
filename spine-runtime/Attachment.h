#pragma once
// Attachments are what a slot shows. Attachment is the named, reference-counted
// base (skins hold one reference per stored attachment); VertexAttachment adds
// vertices that are either in the slot bone's space or weighted to several bones,
// and the computation of their world positions.
#include <cstddef>
#include <memory>

#include "spine-runtime/DataOrigin.h"
#include "spine-runtime/Extension.h"
#include "spine-runtime/String.h"
#include "spine-runtime/Vector.h"

namespace spine {

class Slot;

class Attachment : public SpineObject {
public:
    explicit Attachment(const String& name) : name(name) {}

    const String& getName() const { return name; }
    // A new attachment of the same kind and settings, with a reference count of
    // 0, from the same data as this one (it shows the same regions).
    Attachment* copy();

    // The data this attachment came from; null for one made outside any data.
    const std::shared_ptr<DataOrigin>& getOrigin() const { return origin; }
    void setOrigin(const std::shared_ptr<DataOrigin>& value) { origin = value; }

    int getRefCount() const { return refCount; }
    void reference() { ++refCount; }
    void dereference() { --refCount; }

protected:
    virtual Attachment* makeCopy() = 0;

private:
    String name;
    int refCount = 0;
    std::shared_ptr<DataOrigin> origin;
};

class VertexAttachment : public Attachment {
public:
    explicit VertexAttachment(const String& name);

    // A number unique to each vertex attachment made in this process.
    int getId() const { return id; }
    // Empty for vertices in the slot bone's space (x, y pairs). Otherwise, per
    // vertex, its influence count followed by that many bone indices; the vertices
    // then hold x, y and weight per influence.
    Vector<int>& getBones() { return bones; }
    Vector<float>& getVertices() { return vertices; }
    // The number of floats the world vertices take: two per vertex.
    size_t getWorldVerticesLength() const { return worldVerticesLength; }
    void setWorldVerticesLength(size_t value) { worldVerticesLength = value; }
    // The world length that the attachment's own vertices fill: at most its
    // world length, which is a plain number scripts may set to anything.
    size_t getUsableWorldVerticesLength() const;
    // The attachment whose deform keys apply to this one; itself unless linked.
    VertexAttachment* getDeformAttachment() const { return deformAttachment; }
    void setDeformAttachment(VertexAttachment* value) { deformAttachment = value; }

    // Copies bones, vertices, world-vertices length and deform attachment into other.
    void copyTo(VertexAttachment* other);

    // The number of floats a deform vector of this attachment holds: one per vertex
    // component when unweighted, two per influence when weighted.
    size_t getDeformLength() const;

    // Writes the world positions of the vertex floats start .. start + count - 1
    // (both even) to worldVertices, starting at offset and advancing by stride per
    // vertex. Uses the slot's deform values when they fit this attachment. The
    // destination must hold offset + (count / 2) * stride floats.
    void computeWorldVertices(Slot& slot, size_t start, size_t count, float* worldVertices, size_t offset,
                              size_t stride = 2);
    void computeWorldVertices(Slot& slot, size_t start, size_t count, Vector<float>& worldVertices, size_t offset,
                              size_t stride = 2);
    void computeWorldVertices(Slot& slot, float* worldVertices);

private:
    int id;
    Vector<int> bones;
    Vector<float> vertices;
    size_t worldVerticesLength = 0;
    VertexAttachment* deformAttachment;
};

} // namespace spine
