/*
 * Edits the source JSON's document tree in place, taking offsets, timeline types and actions from
 * the model parsed out of the same text, and then appends the model's six packed arrays byte for
 * byte. The JSON supplies structure and names, and the model supplies the numbers. The written
 * offsets stay valid only because the arrays are copied unchanged. The result is a four-byte tag,
 * a version, the header length, the padded header and the arrays, in that order.
 */
#pragma once
// Writes parsed skeleton data in the binary form (".dbbin"): the JSON it was
// parsed from as the header, with each mesh's geometry replaced by the offset
// of its record and each animation by the bases and timeline records of the
// packed arrays, then the packed arrays. For tests of the binary reader on
// records no exported sample holds (IK timelines, weighted meshes), and for
// fuzz seeds.
#include <rapidjson/document.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dragonbones-runtime/model/AnimationData.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/DisplayData.h"
#include "dragonbones-runtime/model/DragonBonesData.h"
#include "dragonbones-runtime/model/UserData.h"

namespace dbtest {

// Both arguments must describe the same skeleton, since armatures, skins, slots and displays are
// matched by name. The result holds zero bytes, so callers must take its length from size().
inline std::string writeBinary(const std::string& jsonText, const dragonBones::DragonBonesData& data) {
    using namespace dragonBones;
    using rapidjson::Value;
    rapidjson::Document doc;
    doc.Parse(jsonText.c_str());
    auto& alloc = doc.GetAllocator();
    // Copies the characters into the document's allocator; a rapidjson value built without it
    // would only point at the caller's string.
    auto text = [&](const std::string& s) { return Value(s.c_str(), alloc); };

    for (auto& armature : doc["armature"].GetArray()) {
        const ArmatureData* armatureData = data.getArmature(armature["name"].GetString());
        // An armature the model does not hold stays in its JSON form.
        if (!armatureData) continue;
        if (armature.HasMember("skin")) {
            for (auto& skin : armature["skin"].GetArray()) {
                std::string skinName = skin.HasMember("name") ? skin["name"].GetString() : "";
                // The model is asked for an unnamed skin as "default"; the header keeps the name
                // as it was.
                if (skinName.empty()) skinName = "default";
                for (auto& slot : skin["slot"].GetArray()) {
                    for (auto& display : slot["display"].GetArray()) {
                        if (!display.HasMember("type") || std::string(display["type"].GetString()) != "mesh") continue;
                        // A linked mesh has no geometry of its own, so it keeps its "share" entry
                        // and gets no offset.
                        if (display.HasMember("share")) continue;
                        const MeshDisplayData* mesh =
                            armatureData->getMesh(skinName, slot["name"].GetString(), display["name"].GetString());
                        // Removing a key that is absent does nothing, so unweighted meshes need no
                        // special case.
                        for (const char* key : {"vertices", "uvs", "triangles", "weights", "slotPose", "bonePose", "edges", "userEdges"})
                            display.RemoveMember(key);
                        // -1 marks a mesh that the model does not have under these names.
                        display.AddMember("offset", Value(mesh ? int(mesh->vertices.offset) : -1), alloc);
                    }
                }
            }
        }
        Value actions(rapidjson::kArrayType);
        for (const ActionData* action : armatureData->actions) {
            Value item(rapidjson::kObjectType);
            item.AddMember("type", Value(int(action->type)), alloc);
            item.AddMember("name", text(action->name), alloc);
            if (action->bone) item.AddMember("bone", text(action->bone->name), alloc);
            if (action->slot) item.AddMember("slot", text(action->slot->name), alloc);
            if (action->data) {
                Value ints(rapidjson::kArrayType), floats(rapidjson::kArrayType), strings(rapidjson::kArrayType);
                for (int v : action->data->ints) ints.PushBack(v, alloc);
                for (float v : action->data->floats) floats.PushBack(v, alloc);
                for (const auto& v : action->data->strings) strings.PushBack(text(v), alloc);
                item.AddMember("ints", ints, alloc);
                item.AddMember("floats", floats, alloc);
                item.AddMember("strings", strings, alloc);
            }
            actions.PushBack(item, alloc);
        }
        // AddMember does not replace a member of the same name, so the old list has to go first or
        // the header would hold two.
        armature.RemoveMember("actions");
        armature.AddMember("actions", actions, alloc);
        // Actions are already written by now, so an armature without animations still gets them.
        if (!armature.HasMember("animation")) continue;
        Value animations(rapidjson::kArrayType);
        for (const std::string& name : armatureData->animationNames) {
            const AnimationData* animation = armatureData->getAnimation(name);
            Value item(rapidjson::kObjectType);
            item.AddMember("name", text(name), alloc);
            item.AddMember("duration", Value(animation->frameCount), alloc);
            item.AddMember("playTimes", Value(animation->playTimes), alloc);
            item.AddMember("fadeInTime", Value(animation->fadeInTime), alloc);
            item.AddMember("scale", Value(animation->scale), alloc);
            Value offsets(rapidjson::kArrayType);
            // The three bases are told apart only by their position: int, float, then frame array.
            offsets.PushBack(animation->frameIntOffset, alloc).PushBack(animation->frameFloatOffset, alloc).PushBack(animation->frameOffset, alloc);
            item.AddMember("offset", offsets, alloc);
            if (animation->actionTimeline) item.AddMember("action", Value(animation->actionTimeline->offset), alloc);
            if (animation->zOrderTimeline) item.AddMember("zOrder", Value(animation->zOrderTimeline->offset), alloc);
            auto group = [&](const std::map<std::string, std::vector<TimelineData*>>& timelines, const char* key) {
                Value object(rapidjson::kObjectType);
                for (const auto& entry : timelines) {
                    Value list(rapidjson::kArrayType);
                    // Type and offset go in as a flat run of pairs: timelines of types 11 and 12
                    // at offsets 40 and 52 give [11,40,12,52].
                    for (const TimelineData* timeline : entry.second) list.PushBack(int(timeline->type), alloc).PushBack(timeline->offset, alloc);
                    object.AddMember(text(entry.first), list, alloc);
                }
                item.AddMember(Value(key, alloc), object, alloc);
            };
            group(animation->boneTimelines, "bone");
            group(animation->slotTimelines, "slot");
            group(animation->constraintTimelines, "constraint");
            animations.PushBack(item, alloc);
        }
        // Assignment moves the new list over the JSON keyframes. The member must already exist,
        // which the check above ensures.
        armature["animation"] = animations;
    }

    // Sizes are in bytes, two or four per element. The header's pairs and the final copy both
    // follow this order.
    std::vector<std::pair<const void*, size_t>> arrays = {
        {data.intArray.data(), data.intArray.size() * 2},           {data.floatArray.data(), data.floatArray.size() * 4},
        {data.frameIntArray.data(), data.frameIntArray.size() * 2}, {data.frameFloatArray.data(), data.frameFloatArray.size() * 4},
        {data.frameArray.data(), data.frameArray.size() * 2},       {data.timelineArray.data(), data.timelineArray.size() * 2}};
    Value offsets(rapidjson::kArrayType);
    // Positions count from the end of the header, not from the start of the file: arrays of 20 and
    // 24 bytes give 0, 20, 20, 24, and the third starts at 44.
    size_t at = 0;
    for (const auto& array : arrays) {
        offsets.PushBack(Value(uint64_t(at)), alloc).PushBack(Value(uint64_t(array.second)), alloc);
        at += array.second;
    }
    doc.RemoveMember("offset");
    doc.AddMember("offset", offsets, alloc);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    // Trailing spaces are legal in JSON, so they can pad the header until the arrays start on a
    // multiple of four. A header of 101 bytes after the 12 fixed ones ends at 113 and gets three
    // spaces.
    std::string header = buffer.GetString();
    while ((12 + header.size()) % 4 != 0) header += ' ';

    std::string out = "DBDT";
    const uint32_t version = 0x01000000u;  // the bytes 00 00 00 01
    // Taken after padding, so the spaces are counted; the arrays are not.
    const auto length = uint32_t(header.size());
    out.append(reinterpret_cast<const char*>(&version), 4);
    out.append(reinterpret_cast<const char*>(&length), 4);
    out += header;
    // An empty array adds no bytes here but still has its pair in the header, which keeps the
    // later pairs in place.
    for (const auto& array : arrays) out.append(static_cast<const char*>(array.first), array.second);
    return out;
}

} // namespace dbtest
