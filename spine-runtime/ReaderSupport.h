#pragma once
// What the JSON and binary skeleton readers share: the checks made on key times
// and draw orders, the limit on data that a file makes without storing it value
// by value, and resolving linked meshes once every skin is read.
#include <cstddef>
#include <string>
#include <unordered_map>

#include "spine-runtime/String.h"
#include "spine-runtime/Vector.h"

namespace spine {

class AttachmentLoader;
class MeshAttachment;
class SkeletonData;
class Timeline;
class TransformConstraintData;

namespace reader {

// Limits on what one file may hold.
constexpr size_t maxItems = 1u << 16;     // bones, slots, constraints, skins, events, animations
constexpr size_t maxVertices = 1u << 16;  // vertices of one attachment (triangles index them with 16 bits)

// Floats a reader may make beyond what the file stores one by one (dense deform
// keys, draw orders): keeps a small file from asking for gigabytes.
class Budget {
public:
    explicit Budget(size_t floats) : left(floats) {}
    bool take(size_t count) {
        if (count > left) return false;
        left -= count;
        return true;
    }

private:
    size_t left;
};
constexpr size_t defaultBudget = 32u << 20;

// Finds items of a growing list by name without scanning it: names are taken in
// as the list grows, and the first item of a name wins, as a scan would find it.
template <typename T>
class NameIndex {
public:
    explicit NameIndex(const Vector<T*>& items) : items(items) {}

    int find(const String& name) {
        for (; taken < items.size(); ++taken) {
            const String& itemName = items[taken]->getName();
            if (itemName.isNull()) {
                if (nullAt < 0) nullAt = static_cast<int>(taken);
            } else {
                byText.emplace(itemName.str(), static_cast<int>(taken));
            }
        }
        if (name.isNull()) return nullAt;
        const auto found = byText.find(name.str());
        return found == byText.end() ? -1 : found->second;
    }
    T* item(const String& name) {
        const int index = find(name);
        return index < 0 ? nullptr : items[static_cast<size_t>(index)];
    }

private:
    const Vector<T*>& items;
    size_t taken = 0;
    int nullAt = -1;
    std::unordered_map<std::string, int> byText;
};

struct LinkedMesh {
    MeshAttachment* mesh;
    String skin;  // no text: the default skin
    size_t slotIndex;
    String parent;
    bool inheritDeform;
};

// Links each mesh to its parent (parents may be linked meshes themselves), then
// updates its UVs and hands it to the loader's configureAttachment.
bool resolveLinkedMeshes(SkeletonData& data, Vector<LinkedMesh>& links, AttachmentLoader& loader, std::string& error);

// Key times (every entries floats) must be finite and not decrease; duration
// grows to the last key time.
bool checkKeyTimes(const Vector<float>& frames, size_t entries, float& duration, std::string& error);
// Adds a read timeline to the animation's list (which then owns it) and checks its key times.
bool addTimeline(Timeline* timeline, const Vector<float>& frames, size_t entries, Vector<Timeline*>& timelines,
                 float& duration, std::string& error);

// The draw order a key makes: each listed slot moves offset places from its setup
// index, the others keep their relative order. Offsets are (slot index, offset)
// pairs in any order; a slot listed twice or a place out of range is an error.
bool drawOrderFromOffsets(size_t slotCount, const Vector<std::pair<int, int>>& offsets, Vector<int>& order,
                          std::string& error);

// A transform constraint's offsets and mixes in the order both formats keep them:
// rotation, x, y (times the scale), scale x, scale y, shear y, then the rotate,
// translate, scale and shear mixes.
void setTransformValues(TransformConstraintData& constraint, const float values[10], float scale);

} // namespace reader
} // namespace spine
