#pragma once
// The binary skeleton form (".dbbin"): the tag "DBDT", a version word, the
// length of a JSON header, the header (the skeleton JSON with its bulky parts
// replaced by indices), then the packed arrays at the byte offsets the header
// lists. The arrays are copied out of the input; every offset is checked.
#include <cstdint>
#include <vector>

#include "dragonbones-runtime/parser/JSONDataParser.h"

namespace dragonBones {

class BinaryDataParser : public JSONDataParser {
public:
    static bool isBinary(const char* rawData, std::size_t size);

    DragonBonesData* parseDragonBonesData(const char* rawData, std::size_t size, float scale = 1.0f) override;

protected:
    void prepareData() override;
    bool parseMesh(const Value& object, MeshDisplayData& mesh) override;
    bool parseAnimation(const Value& object) override;
    bool parseArmatureActions(const Value& object) override;

private:
    std::vector<int16_t> _ints;
    std::vector<float> _floats;
    std::vector<int16_t> _frameInts;
    std::vector<float> _frameFloats;
    std::vector<int16_t> _frames;
    std::vector<uint16_t> _timelines;
    bool _curveSamplesInPercent = false;

    bool readArrays(const Value& offsets, const uint8_t* block, std::size_t blockSize);
    enum class TimelineOwner { Bone, Slot, Constraint };
    // The [type, record, ...] lists of one animation's bones, slots or
    // constraints (IK), by name.
    bool addTimelines(const Value* group, TimelineOwner owner);
    void normalise(DragonBonesData& data);
};

} // namespace dragonBones
