/*
 * Turns names, offsets and numbers read from a skeleton file into linked meshes, slot orders and
 * constraint settings, refusing data that does not fit. The checks return false and put a message
 * in error, but they don't undo what was done before the failure. Linked meshes are resolved in
 * two passes, finding parents and then linking, so the skins must already hold their attachments.
 */
#include "spine-runtime/ReaderSupport.h"

#include <cmath>
#include <unordered_map>

#include "spine-runtime/AttachmentLoader.h"
#include "spine-runtime/ConstraintData.h"
#include "spine-runtime/MeshAttachment.h"
#include "spine-runtime/SkeletonData.h"
#include "spine-runtime/Skin.h"

namespace spine {
namespace reader {

// Finds every parent before changing a mesh, so a missing skin or parent leaves the meshes as they
// were. A cycle is found later, when other chains may already be linked.
bool resolveLinkedMeshes(SkeletonData& data, Vector<LinkedMesh>& links, AttachmentLoader& loader, std::string& error) {
    // Each link's parent first; a parent that is itself a link is resolved before it.
    NameIndex<Skin> skins(data.getSkins());
    Vector<MeshAttachment*> parents(links.size(), nullptr);
    std::unordered_map<const MeshAttachment*, size_t> linkOf;
    for (size_t i = 0; i < links.size(); ++i) linkOf.emplace(links[i].mesh, i);
    for (size_t i = 0; i < links.size(); ++i) {
        LinkedMesh& link = links[i];
        Skin* skin = link.skin.isNull() ? data.getDefaultSkin() : skins.item(link.skin);
        if (skin == nullptr) {
            error = "linked mesh " + link.mesh->getName().str() + ": skin not found: " + link.skin.str();
            return false;
        }
        // The cast gives null both when the attachment is missing and when it is not a mesh.
        parents[i] = dynamic_cast<MeshAttachment*>(skin->getAttachment(link.slotIndex, link.parent));
        if (parents[i] == nullptr) {
            error = "linked mesh " + link.mesh->getName().str() + ": parent mesh not found: " + link.parent.str();
            return false;
        }
    }
    enum : unsigned char { waiting, visiting, done };
    Vector<unsigned char> state(links.size(), waiting);
    // Holds the links of the current walk, child before parent. If A links to B and B to plain
    // mesh C, it becomes A, B and is emptied from the back, so B has its geometry before A takes
    // it over.
    Vector<size_t> chain;
    for (size_t first = 0; first < links.size(); ++first) {
        // Walk up through parents that are links still waiting, then resolve back down.
        for (size_t i = first; state[i] == waiting;) {
            state[i] = visiting;
            chain.push_back(i);
            const auto parentLink = linkOf.find(parents[i]);
            if (parentLink == linkOf.end()) break;
            i = parentLink->second;
            // Earlier walks left their links done, so a visiting link belongs to this walk and
            // closes a loop. A mesh that is its own parent is caught here too.
            if (state[i] == visiting) {
                error = "linked meshes form a cycle";
                return false;
            }
        }
        for (; !chain.empty(); chain.pop_back()) {
            const size_t i = chain.back();
            LinkedMesh& link = links[i];
            MeshAttachment* parent = parents[i];
            // The order matters: updateUVs needs the geometry taken from the parent, and the
            // loader gets the mesh after both.
            link.mesh->setDeformAttachment(link.inheritDeform ? static_cast<VertexAttachment*>(parent) : link.mesh);
            link.mesh->setParentMesh(parent);
            link.mesh->updateUVs();
            loader.configureAttachment(link.mesh);
            state[i] = done;
        }
    }
    return true;
}

// Equal neighbouring times pass. Without keys, previous stays at minus infinity and duration is
// unchanged. entries must not be 0, or the loop would never advance.
bool checkKeyTimes(const Vector<float>& frames, size_t entries, float& duration, std::string& error) {
    float previous = -INFINITY;
    for (size_t i = 0; i < frames.size(); i += entries) {
        const float time = frames[i];
        if (!std::isfinite(time) || time < previous) {
            error = "key times must be finite and in increasing order";
            return false;
        }
        previous = time;
    }
    if (previous > duration) duration = previous;
    return true;
}

bool addTimeline(Timeline* timeline, const Vector<float>& frames, size_t entries, Vector<Timeline*>& timelines,
                 float& duration, std::string& error) {
    // Added before the check, so the list owns the timeline even when its times are refused.
    timelines.push_back(timeline);
    return checkKeyTimes(frames, entries, duration, error);
}

// With four slots and the pair (3, -3), slot 3 takes place 0 and the rest fill in behind it,
// giving 3, 0, 1, 2.
bool drawOrderFromOffsets(size_t slotCount, const Vector<std::pair<int, int>>& offsets, Vector<int>& order,
                          std::string& error) {
    order.assign(slotCount, -1);
    Vector<bool> listed(slotCount, false);
    for (const auto& offset : offsets) {
        const long slot = offset.first;
        const long place = slot + static_cast<long>(offset.second);
        if (slot < 0 || static_cast<size_t>(slot) >= slotCount || listed[static_cast<size_t>(slot)] || place < 0 ||
            static_cast<size_t>(place) >= slotCount || order[static_cast<size_t>(place)] != -1) {
            error = "draw order offsets do not make an order of the slots";
            return false;
        }
        listed[static_cast<size_t>(slot)] = true;
        order[static_cast<size_t>(place)] = static_cast<int>(slot);
    }
    // Free places and unlisted slots are equal in number, so next stays in range when it is
    // stored.
    size_t next = 0;
    for (size_t place = 0; place < slotCount; ++place) {
        if (order[place] != -1) continue;
        while (next < slotCount && listed[next]) ++next;
        order[place] = static_cast<int>(next++);
    }
    return true;
}

// The x and y offsets are lengths and follow the scale; angles, scale offsets and mixes do not.
void setTransformValues(TransformConstraintData& constraint, const float values[10], float scale) {
    constraint.setOffsetRotation(values[0]);
    constraint.setOffsetX(values[1] * scale);
    constraint.setOffsetY(values[2] * scale);
    constraint.setOffsetScaleX(values[3]);
    constraint.setOffsetScaleY(values[4]);
    constraint.setOffsetShearY(values[5]);
    constraint.setRotateMix(values[6]);
    constraint.setTranslateMix(values[7]);
    constraint.setScaleMix(values[8]);
    constraint.setShearMix(values[9]);
}

} // namespace reader
} // namespace spine
