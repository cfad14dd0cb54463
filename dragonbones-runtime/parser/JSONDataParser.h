#pragma once
// Skeleton JSON of format versions 4.5 to 5.6, and atlas JSON. The bulky parts
// (meshes, weights, keyframes) are written into the packed arrays of the data.
// Parsing is iterative (no recursion on nesting) and bounded in size.
#include <rapidjson/document.h>

#include <map>
#include <string>
#include <vector>

#include "dragonbones-runtime/core/DragonBonesEnums.h"
#include "dragonbones-runtime/geom/Geometry.h"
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
    // Data of format 4.5: decomposed bind poses and vertex-numbered weights in
    // meshes, and (unless the file says isGlobal 0) bone transforms in armature space.
    bool _version45 = false;
    bool _globalTransforms = false;
    DragonBonesData* _data = nullptr;
    ArmatureData* _armature = nullptr;
    AnimationData* _animation = nullptr;
    std::vector<std::pair<MeshDisplayData*, std::string>> _sharedMeshes;  // linked meshes and their source names
    std::vector<std::pair<MeshDisplayData*, const Value*>> _meshes;
    // Per weighted mesh record (by its offset in the int array): the linear part
    // (a, b, c, d) of bonePose^-1 * slotPose of each bone influence, which takes a
    // deform offset of the mesh into that bone's bind space.
    std::map<unsigned, std::vector<float>> _influenceBinds;
    // The keyed global bone poses of the animation being read, in global (4.5)
    // data, from which its bones' local poses are worked out.
    struct GlobalKeys {
        std::vector<unsigned> positions;
        std::vector<Transform> poses;
        std::vector<const Value*> frames;
    };
    std::map<const BoneData*, GlobalKeys> _animationGlobals;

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
    bool parseSlotValueTimeline(const std::string& slotName, const Value& owner, const Value& frames,
                                TimelineType type, float valueScale);
    // Global (4.5) bone transforms into local ones: the setup pose, and a keyed
    // global pose at a frame position into the delta against the setup pose.
    void localiseSetupPoses();
    void readGlobalKeys(const Value* boneTimelines);
    Matrix globalAt(const BoneData& bone, unsigned position, unsigned depth = 0) const;
    Transform localDeltaAt(const BoneData& bone, const Transform& global, unsigned position) const;
    TimelineData* beginTimeline(TimelineType type, const Value* owner, unsigned keyCount, unsigned valueCount,
                                unsigned valueOffset);
    bool writeTweenFrame(const Value& frame, unsigned position, unsigned duration, bool last);
    // The tween record of a keyframe (the part after its position).
    static void appendTween(const Value& frame, unsigned duration, bool last, std::vector<int16_t>& out);
    bool setFrameOffset(TimelineData* timeline, unsigned key, std::size_t frameIndex);
    unsigned writeColor(const Value* color);
};

} // namespace dragonBones
