#pragma once
// Skeleton JSON of format versions 4.5 to 5.6, and atlas JSON. The bulky parts
// (meshes, weights, keyframes) are written into the packed arrays of the data.
// Parsing is iterative (no recursion on nesting) and bounded in size.
#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "dragonbones-runtime/core/DragonBonesEnums.h"
#include "dragonbones-runtime/parser/DataParser.h"

namespace dragonBones {

class ActionData;
class AnimationData;
class ArmatureData;
class BoneData;
class BoundingBoxData;
class DisplayData;
class MeshDisplayData;
class SkinData;
class SlotData;
class TimelineData;
class UserData;

class JSONDataParser : public DataParser {
public:
    DragonBonesData* parseDragonBonesData(const char* rawData, std::size_t size, float scale = 1.0f) override;
    bool parseTextureAtlasData(const char* rawData, std::size_t size, TextureAtlasData& textureAtlasData,
                               float scale = 1.0f) override;
    const std::string& lastError() const { return _error; }

    using Value = rapidjson::Value;

protected:

    std::string _error;
    float _scale = 1.0f;
    unsigned _frameRate = 24;
    bool _legacyVersion = false;  // 4.5 and 5.0 layouts
    DragonBonesData* _data = nullptr;
    ArmatureData* _armature = nullptr;
    AnimationData* _animation = nullptr;
    std::vector<std::pair<MeshDisplayData*, std::string>> _sharedMeshes;  // linked meshes and their source names
    std::vector<std::pair<MeshDisplayData*, const Value*>> _meshes;

    bool fail(const std::string& message);
    DragonBonesData* parseRoot(const Value& root, float scale);
    bool parseArmature(const Value& object);
    BoneData* parseBone(const Value& object);
    SlotData* parseSlot(const Value& object, int zOrder);
    SkinData* parseSkin(const Value& object);
    DisplayData* parseDisplay(const Value& object);
    BoundingBoxData* parseBoundingBox(const Value& object);
    bool parseIK(const Value& object);
    UserData* parseUserData(const Value& object, const char* key);
    ActionData* parseAction(const Value& object, ActionType defaultType);
    bool parseActions(const Value& list, std::vector<ActionData*>& out);

    // Called once the data object exists, before any armature is read.
    virtual void prepareData() {}
    virtual bool parseMesh(const Value& object, MeshDisplayData& mesh);
    virtual bool parseAnimation(const Value& object);
    // The armature-wide action list the animations' main timelines index
    // (binary headers carry it; JSON builds it from the frames).
    virtual bool parseArmatureActions(const Value&) { return true; }

    // Packed-array writers.
    bool writeMeshFromJSON(const Value& object, MeshDisplayData& mesh);
    bool parseBoneTimelines(const Value& object);
    bool parseSlotTimelines(const Value& object);
    bool parseDeformTimeline(const Value& object);
    bool parseIKTimeline(const Value& object);
    bool parseMainTimeline(const Value* frames, const Value* slots);
    std::vector<ActionData*> parseFrameActions(const Value& frame);
    bool parseZOrderTimeline(const Value& frames);
    bool parseGenericTimeline(const Value& object);
    TimelineData* beginTimeline(TimelineType type, const Value* owner, unsigned keyCount, unsigned valueCount,
                                unsigned valueOffset);
    bool writeTweenFrame(const Value& frame, unsigned position, unsigned duration, bool last);
    bool setFrameOffset(TimelineData* timeline, unsigned key, std::size_t frameIndex);
    unsigned writeColor(const Value* color);
};

} // namespace dragonBones
