#pragma once
// The parsers of skeleton data (JSON text, format 4.5 to 5.6, and the binary
// ".dbbin" form: a JSON header followed by packed arrays) and of atlas JSON.
// Both skeleton parsers fill the same packed arrays; checkPackedData then
// checks every offset, count and index in them against the arrays and the
// armatures, and builds the frame-to-keyframe tables, so that later reads need
// no checks. A bad file gives null and a message.
#include <cstddef>
#include <string>

namespace dragonBones {

class DragonBonesData;
class TextureAtlasData;

class DataParser {
public:
    // Inputs larger than this are refused.
    static constexpr std::size_t MaxInputSize = 64u * 1024u * 1024u;

    virtual ~DataParser() = default;
    virtual DragonBonesData* parseDragonBonesData(const char* rawData, std::size_t size, float scale = 1.0f) = 0;
    virtual bool parseTextureAtlasData(const char* rawData, std::size_t size, TextureAtlasData& textureAtlasData,
                                       float scale = 1.0f) = 0;

    // Checks the packed arrays of parsed data and fills its frame indices.
    static bool checkPackedData(DragonBonesData& data, std::string& error);
};

} // namespace dragonBones
