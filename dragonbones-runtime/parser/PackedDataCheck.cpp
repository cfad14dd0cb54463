// The bounds check of the packed arrays shared by both skeleton parsers, and the
// frame-to-keyframe tables it builds on the way.
#include <algorithm>

#include "dragonbones-runtime/model/AnimationData.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/DisplayData.h"
#include "dragonbones-runtime/model/DragonBonesData.h"
#include "dragonbones-runtime/parser/DataParser.h"

namespace dragonBones {

namespace {

// Limits the frame table of the whole data set, not of one timeline, since every checked timeline
// appends to the same vector.
constexpr size_t MaxFrameIndices = 16u * 1024u * 1024u;

// Reads a stored 16-bit offset as unsigned, which doubles its reach to 65535: -1 means 65535 and
// -32768 means 32768. Use it only for fields where a negative value has no meaning of its own.
unsigned offset16(int16_t value) { return value < 0 ? static_cast<unsigned>(value) + 65536u : static_cast<unsigned>(value); }

// Walks the per-vertex part of a weight record at w for vertexCount vertices:
// the number of bone influences, or -1 when the record runs outside the int
// array or refers outside its own bone list.
long influenceCount(const std::vector<int16_t>& ints, size_t w, int vertexCount) {
    if (w + 2 > ints.size()) return -1;
    const int boneCount = ints[w];
    if (boneCount <= 0 || w + 2 + static_cast<size_t>(boneCount) > ints.size()) return -1;
    // The record is a bone count, a float offset and the bone list, then for each vertex a count
    // followed by that many references. With two bones and two vertices, {2, off, 5, 7, 1, 0, 2,
    // 0, 1} holds 1 + 2 = 3 influences. A vertex with a count of zero is accepted.
    size_t cursor = w + 2 + static_cast<size_t>(boneCount);
    long influences = 0;
    for (int vertex = 0; vertex < vertexCount; ++vertex) {
        if (cursor >= ints.size()) return -1;
        const int count = ints[cursor++];
        if (count < 0 || cursor + static_cast<size_t>(count) > ints.size()) return -1;
        for (int k = 0; k < count; ++k) {
            // A reference is a position in this record's own bone list, not a bone index of the
            // armature.
            const int ref = ints[cursor++];
            if (ref < 0 || ref >= boneCount) return -1;
        }
        influences += count;
    }
    return influences;
}

// Checks one mesh record: vertex count, triangle count, float offset and weight offset, then three
// vertex indices per triangle. Each size is tested before the data behind it is read, so the order
// of the steps matters. Failures use the comma operator to set the error text and return false in
// one statement. On success an unshared weighted mesh also receives its WeightData, which is why
// the mesh is not const.
bool checkMesh(const DragonBonesData& data, const ArmatureData& armature, MeshDisplayData& mesh, std::string& error) {
    const auto& ints = data.intArray;
    const size_t o = mesh.vertices.offset;
    if (o + 4 > ints.size()) return error = "mesh record out of the int array", false;
    const int vertexCount = ints[o];
    const int triangleCount = ints[o + 1];
    if (vertexCount <= 0 || triangleCount < 0) return error = "mesh record with bad counts", false;
    if (o + 4 + 3u * static_cast<size_t>(triangleCount) > ints.size()) return error = "mesh triangles out of the int array", false;
    for (int i = 0; i < triangleCount * 3; ++i) {
        const int index = ints[o + 4 + static_cast<size_t>(i)];
        if (index < 0 || index >= vertexCount) return error = "mesh triangle index out of range", false;
    }
    // Each vertex takes four floats, so 10 vertices at offset 100 need at least 140 entries.
    if (offset16(ints[o + 2]) + 4u * static_cast<size_t>(vertexCount) > data.floatArray.size()) {
        return error = "mesh vertices out of the float array", false;
    }
    const int weightOffset = ints[o + 3];
    // Unlike the vertex offset this one stays signed: a negative value marks a mesh without
    // weights, so a weight record has to start at 32767 or below.
    if (weightOffset < 0) return true;
    const auto w = static_cast<size_t>(weightOffset);
    const long counted = influenceCount(ints, w, vertexCount);
    if (counted < 0) return error = "weight record out of the int array or its bone list", false;
    const auto influences = static_cast<size_t>(counted);
    // The record's bones are indices into the file's bone list.
    const int boneCount = ints[w];
    std::vector<BoneData*> bones;
    for (int i = 0; i < boneCount; ++i) {
        const int bone = ints[w + 2 + static_cast<size_t>(i)];
        if (bone < 0 || static_cast<size_t>(bone) >= armature.bonesInFileOrder.size()) return error = "weight names an unknown bone", false;
        bones.push_back(armature.bonesInFileOrder[static_cast<size_t>(bone)]);
    }
    // Three floats are stored for each influence, not for each vertex.
    if (offset16(ints[w + 1]) + 3 * influences > data.floatArray.size()) return error = "weights out of the float array", false;
    // The weight is filled in only after every test has passed, and an existing object is reused.
    // A shared mesh is left alone here and gets its source's weight later, in checkPackedData.
    if (!mesh.vertices.isShared) {
        if (!mesh.vertices.weight) mesh.vertices.weight = BaseObject::borrowObject<WeightData>();
        mesh.vertices.weight->offset = static_cast<unsigned>(w);
        mesh.vertices.weight->count = static_cast<unsigned>(influences);
        mesh.vertices.weight->bones = bones;
    }
    return true;
}

// Checks one timeline and then appends its frame table to data.frameIndices. In the record, word 2
// is the number of keys, word 3 a value count, word 4 a value offset, and from word 5 on there is
// one keyframe offset per key, relative to the animation's frameOffset. The keyframes are checked
// first, then the values they use, and the table is added last, so a rejected timeline adds no
// entries.
bool checkTimeline(DragonBonesData& data, const ArmatureData& armature, const AnimationData& animation,
                   TimelineData& timeline, std::string& error) {
    const auto& records = data.timelineArray;
    const size_t t = timeline.offset;
    if (t + 5 > records.size()) return error = "timeline record out of the timeline array", false;
    const unsigned keys = records[t + 2];
    if (keys == 0 || t + 5 + keys > records.size()) return error = "timeline keyframes out of the timeline array", false;
    const auto& frames = data.frameArray;
    // Kept from the checking loop so that the table at the end can be built without reading the
    // keyframes again.
    std::vector<unsigned> positions;
    for (unsigned k = 0; k < keys; ++k) {
        const size_t r = animation.frameOffset + static_cast<size_t>(records[t + 5 + k]);
        if (r + 2 > frames.size()) return error = "keyframe record out of the frame array", false;
        const int position = frames[r];
        // A key exactly at frameCount is allowed, because the table below has an entry for that
        // frame too.
        if (position < 0 || static_cast<unsigned>(position) > animation.frameCount) return error = "keyframe outside its animation", false;
        // Equal positions pass; only a step backwards is refused, since the table is built in a
        // single forward walk.
        if (!positions.empty() && static_cast<unsigned>(position) < positions.back()) return error = "keyframes out of order", false;
        positions.push_back(static_cast<unsigned>(position));
        // Word 0 of a keyframe is its position. What word 1 means, and how many words follow,
        // depends on the timeline type.
        switch (timeline.type) {
        case TimelineType::Action: {
            const int count = frames[r + 1];
            if (count < 0 || r + 2 + static_cast<size_t>(count) > frames.size()) return error = "action keyframe out of the frame array", false;
            for (int i = 0; i < count; ++i) {
                const int action = frames[r + 2 + static_cast<size_t>(i)];
                if (action < 0 || static_cast<size_t>(action) >= armature.actions.size()) return error = "keyframe names an unknown action", false;
            }
            break;
        }
        case TimelineType::ZOrder: {
            const int count = frames[r + 1];
            // The entries come in pairs, so an odd count is malformed; a count of zero is fine.
            if (count < 0 || count % 2 != 0 || r + 2 + static_cast<size_t>(count) > frames.size()) return error = "z-order keyframe out of the frame array", false;
            break;
        }
        case TimelineType::SlotDisplay: break;
        default: {
            const int tween = frames[r + 1];
            if (tween < 0 || tween > 5) return error = "unknown tween type", false;
            // Tween types 0 and 1 end after two words, while 2 to 5 have a third. For type 2 that
            // word is the number of curve samples that follow it.
            if (tween >= 2 && r + 3 > frames.size()) return error = "tween out of the frame array", false;
            if (tween == 2) {
                const int samples = frames[r + 2];
                if (samples < 0 || r + 3 + static_cast<size_t>(samples) > frames.size()) return error = "curve out of the frame array", false;
            }
            break;
        }
        }
    }
    const unsigned valueCount = records[t + 3];
    const unsigned valueOffset = records[t + 4];
    switch (timeline.type) {
    case TimelineType::BoneAll:
    case TimelineType::BoneTranslate:
    case TimelineType::BoneRotate:
    case TimelineType::BoneScale: {
        // Each key of a combined bone timeline holds six floats, and each key of a single-property
        // one holds two.
        const unsigned expected = timeline.type == TimelineType::BoneAll ? 6u : 2u;
        if (valueCount != expected) return error = "bone timeline with a bad value count", false;
        if (animation.frameFloatOffset + static_cast<size_t>(valueOffset) + keys * valueCount > data.frameFloatArray.size()) {
            return error = "bone values out of the frame float array", false;
        }
        break;
    }
    case TimelineType::SlotColor: {
        // Colours take two steps: each key has one entry in the frame int array, and that entry is
        // the offset of an eight-value record in the int array. Keys may therefore share a record.
        const size_t base = animation.frameIntOffset + static_cast<size_t>(valueOffset);
        if (base + keys > data.frameIntArray.size()) return error = "colour keys out of the frame int array", false;
        for (unsigned k = 0; k < keys; ++k) {
            const int record = data.frameIntArray[base + k];
            if (record < 0 || static_cast<size_t>(record) + 8 > data.intArray.size()) return error = "colour record out of the int array", false;
        }
        break;
    }
    case TimelineType::SlotZIndex:
    case TimelineType::SlotAlpha:
        if (valueCount != 1 || animation.frameIntOffset + static_cast<size_t>(valueOffset) + keys > data.frameIntArray.size()) {
            return error = "slot value keys out of the frame int array", false;
        }
        break;
    case TimelineType::IKConstraint:
        // Two ints per key are assumed whatever the record's value count says.
        if (animation.frameIntOffset + static_cast<size_t>(valueOffset) + keys * 2u > data.frameIntArray.size()) {
            return error = "IK keys out of the frame int array", false;
        }
        break;
    case TimelineType::SlotDeform: {
        // For deform timelines the value count field is no count: it is the offset of a metadata
        // block of five ints in the frame int array. The value offset points into the frame float
        // array instead.
        const size_t meta = animation.frameIntOffset + static_cast<size_t>(valueCount);
        if (meta + 5 > data.frameIntArray.size()) return error = "deform record out of the frame int array", false;
        const int meshOffset = data.frameIntArray[meta];
        const int vertexFloats = data.frameIntArray[meta + 1];
        const int stored = data.frameIntArray[meta + 2];
        const int start = data.frameIntArray[meta + 3];
        if (meshOffset < 0 || static_cast<size_t>(meshOffset) + 4 > data.intArray.size()) {
            return error = "deform record that fits no mesh", false;
        }
        // Two floats per vertex, or for a weighted mesh per bone influence.
        const int vertexCount = data.intArray[static_cast<size_t>(meshOffset)];
        const int weightOffset = data.intArray[static_cast<size_t>(meshOffset) + 3];
        // A damaged weight record makes influenceCount return -1, so expected becomes -2 and the
        // test below refuses it. Otherwise 10 unweighted vertices expect 20 floats, and 3
        // influences expect 6, however many vertices share them.
        const long expected = weightOffset < 0 ? 2L * vertexCount
                                               : 2L * influenceCount(data.intArray, static_cast<size_t>(weightOffset), vertexCount);
        // Only a window of the mesh's floats is stored per key. With 20 floats in total, start 4
        // and stored 6, three keys take 18 floats and the window ends at 10, within the 20. A
        // stored count of zero is valid.
        if (vertexCount <= 0 || expected < 0 || expected != vertexFloats || stored < 0 || start < 0 ||
            start + stored > vertexFloats) {
            return error = "deform record that fits no mesh", false;
        }
        if (animation.frameFloatOffset + static_cast<size_t>(valueOffset) + keys * static_cast<size_t>(stored) >
            data.frameFloatArray.size()) {
            return error = "deform values out of the frame float array", false;
        }
        break;
    }
    default: break;
    }
    // Keyframe of every frame of the animation.
    if (data.frameIndices.size() + animation.frameCount + 1 > MaxFrameIndices) return error = "too many frames", false;
    // The size before appending is where this timeline's entries begin. The limit just tested
    // keeps it within int.
    timeline.frameIndicesOffset = static_cast<int>(data.frameIndices.size());
    // Gives each frame the last key at or before it. Positions 0, 5, 5, 12 with a frameCount of 12
    // give key 0 for frames 0 to 4, key 2 for 5 to 11 and key 3 for 12: 13 entries, with the later
    // of two equal keys winning. Frames before the first key also get key 0.
    unsigned key = 0;
    for (unsigned frame = 0; frame <= animation.frameCount; ++frame) {
        while (key + 1 < keys && positions[key + 1] <= frame) ++key;
        data.frameIndices.push_back(key);
    }
    return true;
}

} // namespace

// Takes each armature in three steps: all meshes, then weights for the linked ones, then the
// animations. The order counts, because linking reads offsets that the mesh check has proved to be
// in range. The frame table is cleared first and rebuilt for every timeline, so offsets from an
// earlier run no longer apply. It stops at the first failure, with the armature or animation name
// put before the message, and data may by then be partly filled in.
bool DataParser::checkPackedData(DragonBonesData& data, std::string& error) {
    data.frameIndices.clear();
    for (auto& armatureEntry : data.armatures) {
        ArmatureData& armature = *armatureEntry.second;
        std::vector<MeshDisplayData*> linked;
        for (auto& skinEntry : armature.skins) {
            for (auto& slotEntry : skinEntry.second->displays) {
                for (DisplayData* display : slotEntry.second) {
                    if (!display || display->type != DisplayType::Mesh) continue;
                    auto* mesh = static_cast<MeshDisplayData*>(display);
                    if (!checkMesh(data, armature, *mesh, error)) {
                        error = "armature " + armature.name + ": " + error;
                        return false;
                    }
                    // Collected for later because the source may sit in a skin or slot that has
                    // not been visited yet.
                    if (mesh->vertices.isShared) linked.push_back(mesh);
                }
            }
        }
        // A linked mesh shares its source's weights, which binary data only
        // attaches in the check above.
        for (MeshDisplayData* mesh : linked) {
            // Nothing to do when a weight is already attached or when the record itself, by its
            // negative weight offset, has none.
            if (mesh->vertices.weight || data.intArray[mesh->vertices.offset + 3] < 0) continue;
            for (auto& skinEntry : armature.skins) {
                for (auto& slotEntry : skinEntry.second->displays) {
                    for (DisplayData* display : slotEntry.second) {
                        auto* source = display && display->type == DisplayType::Mesh ? static_cast<MeshDisplayData*>(display) : nullptr;
                        // The source is recognised by using the same mesh record, not by name, and
                        // is looked for in all skins of this armature. Both meshes then refer to
                        // one WeightData, so a change made through one shows in the other.
                        if (source && !source->vertices.isShared && source->vertices.offset == mesh->vertices.offset &&
                            !mesh->vertices.weight) {
                            mesh->vertices.weight = source->vertices.weight;
                        }
                    }
                }
            }
        }
        for (auto& animationEntry : armature.animations) {
            AnimationData& animation = *animationEntry.second;
            // An absent timeline counts as valid, so optional ones need no test at the call.
            auto check = [&](TimelineData* timeline) {
                if (!timeline || checkTimeline(data, armature, animation, *timeline, error)) return true;
                error = "animation " + animation.name + ": " + error;
                return false;
            };
            if (!check(animation.actionTimeline) || !check(animation.zOrderTimeline)) return false;
            // The list holds pointers so that the three maps are walked in place instead of being
            // copied.
            for (auto* timelines : {&animation.boneTimelines, &animation.slotTimelines, &animation.constraintTimelines}) {
                for (auto& entry : *timelines) {
                    for (TimelineData* timeline : entry.second) {
                        if (!check(timeline)) return false;
                    }
                }
            }
        }
    }
    return true;
}

} // namespace dragonBones
