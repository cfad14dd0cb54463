#pragma once
// Plain records of what script describes for the scene renderer (an effect
// asset of techniques and passes with their render state, a typed property,
// a property value set on an effect, the sub-image block of a texture
// upload), and the native builders that turn them into renderer objects. The
// script conversions only fill these records; every rule and check is here.
#include "core/Value.h"
#include "render/SharedMemory.h"
#include "render/gfx/Texture.h"
#include "render/scene/Pass.h"
#include "render/scene/Technique.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::renderer {

class EffectBase;

struct StencilRecord {
    std::optional<uint32_t> func, ref, mask, failOp, zFailOp, zPassOp, writeMask;
};

// One pass of an effect asset. A render-state group with no key given leaves
// its words unset; a key missing from a group that has others takes the
// default of its word.
struct PassRecord {
    std::string programName;
    std::string stage;
    Pass::PropertyMap properties;
    ValueMap defines;
    std::optional<uint32_t> cullMode;
    std::optional<bool> blend;
    std::optional<uint32_t> blendEq, blendSrc, blendDst, blendAlphaEq, blendSrcAlpha, blendDstAlpha, blendColor;
    std::optional<bool> depthTest, depthWrite;
    std::optional<uint32_t> depthFunc;
    StencilRecord front, back;
};

struct TechniqueRecord {
    std::string name;  // not kept by the technique
    std::vector<PassRecord> passes;
};

// A new pass with one reference, which the caller owns.
Pass* makePass(const PassRecord& record);
// A new technique with one reference (the caller's), holding its own passes.
Technique* makeTechnique(const TechniqueRecord& record);

// A property value as script gives it.
struct ValueRecord {
    enum class Kind { None, Number, Memory, Textures, Texture };
    Kind kind = Kind::None;
    double number = 0;
    SharedMemory memory;              // typed-array data
    std::vector<Texture*> textures;   // an array of textures (null entries allowed)
    Texture* texture = nullptr;       // one texture object
};

// A typed property as script describes it.
struct ParameterRecord {
    std::string name;
    uint8_t type = 0;
    uint8_t size = 0;
    ValueRecord value;
};

// Builds the parameter a record describes. A single number fills the first
// element of a multi-element value and leaves the others 0; an array of
// values is counted from its bytes and copied. A type that holds no value
// leaves out untouched. False when textures are given for a value type.
bool makeParameter(const ParameterRecord& record, Technique::Parameter& out);

// Sets a property on the chosen passes (index -1: all) that have it, built by
// the property's own type: a number for INT and FLOAT, typed-array memory for
// the vector and matrix types (shared when share is set, else copied), and
// textures for the texture types. False, logged, when a vector or matrix
// property is given something other than memory; passes set before stay.
bool setEffectProperty(EffectBase& effect, const std::string& name, const ValueRecord& value, int32_t passIndex,
                       bool share);

// Reads the sub-image block of a texture upload: eight little-endian 32-bit
// header words (x, y, width, height, level, flip Y, premultiply alpha, byte
// length of the image) and the image bytes after them. False, logged, for a
// block shorter than its header or than the length its header states.
bool readSubImageBlock(const void* block, size_t blockBytes, Texture::SubImageOption& out);

} // namespace kestrel::renderer
