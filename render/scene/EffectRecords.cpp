/*
 * Turns plain records filled from script into reference-counted passes and techniques, typed
 * parameters and texture upload options. A technique builds its passes, and a pass applies a
 * render-state group when at least one of the group's keys is present. Property values arrive by
 * two routes, one typed by the record and one by the property a pass already has, and both build
 * numbers and typed arrays with the same two helpers. No state is kept between calls.
 */
#include "render/scene/EffectRecords.h"

#include "render/gfx/RendererLog.h"
#include "render/scene/Effect.h"

#include <cstring>

namespace kestrel::renderer {
namespace {

using Parameter = Technique::Parameter;

uint32_t valueOr(const std::optional<uint32_t>& value, int word) {
    return value ? *value : uint32_t(Pass::defaultState(word));
}

// Tests presence, not value: a ref given as 0 still counts and causes the whole face to be
// written.
bool hasAny(const StencilRecord& s) {
    return s.func || s.ref || s.mask || s.failOp || s.zFailOp || s.zPassOp || s.writeMask;
}

// The stencil words of one face, from its first word (front or back function).
void applyStencil(Pass& pass, const StencilRecord& s, bool front) {
    // The seven words are addressed as first to first + 6, so Pass must keep them consecutive and
    // in this order for both faces.
    const int first = front ? Pass::StencilFuncFront : Pass::StencilFuncBack;
    const uint32_t words[7] = {valueOr(s.func, first),         valueOr(s.ref, first + 1),
                               valueOr(s.mask, first + 2),     valueOr(s.failOp, first + 3),
                               valueOr(s.zFailOp, first + 4),  valueOr(s.zPassOp, first + 5),
                               valueOr(s.writeMask, first + 6)};
    if (front) {
        pass.setFrontStencil(words[0], words[1], words[2], words[3], words[4], words[5], words[6]);
    } else {
        pass.setBackStencil(words[0], words[1], words[2], words[3], words[4], words[5], words[6]);
    }
}

// count values of a vector or matrix type from typed-array memory, shared or copied.
Parameter arrayParameter(const std::string& name, uint8_t type, const SharedMemory& memory, bool share) {
    // Integer division drops a partial value at the end: 40 bytes are 10 words, which for a
    // four-element type makes 2 values and ignores the last 8 bytes. A type without elements gives
    // 0 instead of a division by zero.
    const uint32_t elements = Parameter::elementCountOf(type);
    const uint32_t count = elements ? uint32_t(memory.length / 4 / elements) : 0;
    if (share) {
        return Parameter(name, type, memory, count);
    }
    if (Parameter::isIntegerType(type)) {
        std::vector<int32_t> values(size_t(count) * elements);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!values.empty()) std::memcpy(values.data(), memory.data, values.size() * 4);
        return Parameter(name, type, values.data(), count);
    }
    std::vector<float> values(size_t(count) * elements);
    if (!values.empty()) std::memcpy(values.data(), memory.data, values.size() * 4);
    return Parameter(name, type, values.data(), count);
}

// One value of the type from a single number: the first element, the rest 0.
Parameter singleNumberParameter(const std::string& name, uint8_t type, double number) {
    // The type must have at least one element, because values[0] is written unconditionally. Both
    // callers test for an integer or float type first.
    const size_t elements = Parameter::elementCountOf(type);
    if (Parameter::isIntegerType(type)) {
        std::vector<int32_t> values(elements, 0);
        values[0] = int32_t(number);
        return Parameter(name, type, values.data(), 1);
    }
    std::vector<float> values(elements, 0);
    values[0] = float(number);
    return Parameter(name, type, values.data(), 1);
}

} // namespace

Pass* makePass(const PassRecord& r) {
    auto* pass = new Pass(r.programName, r.properties, r.defines);
    pass->setStage(r.stage);
    if (r.cullMode) {
        pass->setCullMode(*r.cullMode);
    }
    // One present key writes the whole blend group. With just blendSrc given, blending is passed
    // as false and the other six words take their defaults, so giving factors does not switch
    // blending on.
    if (r.blend || r.blendEq || r.blendSrc || r.blendDst || r.blendAlphaEq || r.blendSrcAlpha || r.blendDstAlpha ||
        r.blendColor) {
        pass->setBlend(r.blend.value_or(false), valueOr(r.blendEq, Pass::BlendEquation),
                       valueOr(r.blendSrc, Pass::BlendSrc), valueOr(r.blendDst, Pass::BlendDst),
                       valueOr(r.blendAlphaEq, Pass::BlendAlphaEquation), valueOr(r.blendSrcAlpha, Pass::BlendSrcAlpha),
                       valueOr(r.blendDstAlpha, Pass::BlendDstAlpha), valueOr(r.blendColor, Pass::BlendColor));
    }
    if (r.depthTest || r.depthWrite || r.depthFunc) {
        pass->setDepth(r.depthTest.value_or(false), r.depthWrite.value_or(false), valueOr(r.depthFunc, Pass::DepthFunc));
    }
    if (hasAny(r.front)) {
        applyStencil(*pass, r.front, true);
    }
    if (hasAny(r.back)) {
        applyStencil(*pass, r.back, false);
    }
    return pass;
}

Technique* makeTechnique(const TechniqueRecord& record) {
    std::vector<Pass*> passes;
    for (const PassRecord& pass : record.passes) {
        passes.push_back(makePass(pass));
    }
    auto* technique = new Technique(record.name, passes);
    // Has to follow the construction above: dropping the makePass reference earlier would free a
    // pass before the technique had retained it.
    for (Pass* pass : passes) {
        pass->dropReference();  // the technique holds its own
    }
    return technique;
}

bool makeParameter(const ParameterRecord& record, Parameter& out) {
    const ValueRecord& v = record.value;
    const bool textures = v.kind == ValueRecord::Kind::Textures || v.kind == ValueRecord::Kind::Texture;
    // Texture types are settled first, so the textures test further down concerns value types
    // alone. With size 1 an array is reduced to its first entry, or null if empty; a value that
    // holds no texture gives null too.
    if (Parameter::isTextureType(record.type)) {
        if (v.kind == ValueRecord::Kind::Textures && record.size != 1) {
            out = Parameter(record.name, record.type, v.textures);
        } else {
            Texture* single = v.kind == ValueRecord::Kind::Texture ? v.texture
                              : v.kind == ValueRecord::Kind::Textures && !v.textures.empty() ? v.textures.front()
                                                                                             : nullptr;
            out = Parameter(record.name, record.type, single);
        }
        return true;
    }
    if (textures) {
        kestrel::writeLog("Convert Parameter val failed!");
        return false;
    }
    if (!Parameter::isIntegerType(record.type) && !Parameter::isFloatType(record.type)) {
        return true;  // a type without values: out stays as it was
    }
    const bool single = v.kind == ValueRecord::Kind::Number || record.size == 1;
    if (single) {
        out = singleNumberParameter(record.name, record.type, v.kind == ValueRecord::Kind::Number ? v.number : 0);
    } else {
        out = arrayParameter(record.name, record.type, v.kind == ValueRecord::Kind::Memory ? v.memory : SharedMemory{},
                             false);
    }
    return true;
}

bool setEffectProperty(EffectBase& effect, const std::string& name, const ValueRecord& value, int32_t passIndex,
                       bool share) {
    const std::vector<Pass*>& passes = effect.getPasses();
    size_t first = 0;
    size_t end = passes.size();
    // The range is resolved before the effect is called because the loop needs each pass's own
    // property type. Index 2 becomes the range from 2 up to but excluding 3.
    if (passIndex != -1) {
        if (passIndex < 0 || size_t(passIndex) >= passes.size()) {
            effect.setProperty(name, Parameter(), passIndex);  // logs the bad index
            return false;
        }
        first = size_t(passIndex);
        end = first + 1;
    }
    for (size_t i = first; i < end; ++i) {
        // Passes may hold different types under one name, so the parameter is rebuilt for each. A
        // null pass or one without the property is skipped without failing the call, so true can
        // also mean that nothing was set.
        const Parameter* property = passes[i] ? passes[i]->getProperty(name) : nullptr;
        if (property == nullptr) continue;
        const uint8_t type = property->getType();
        Parameter built;
        if (type == Parameter::INT || type == Parameter::FLOAT) {
            if (value.kind != ValueRecord::Kind::Number) {
                KESTREL_RENDER_LOG("E", "Property %s takes a number", name.c_str());
                return false;
            }
            built = singleNumberParameter(name, type, value.number);
        } else if (Parameter::isIntegerType(type) || Parameter::isFloatType(type)) {
            if (value.kind != ValueRecord::Kind::Memory) {
                kestrel::writeLog(Parameter::isIntegerType(type) ? "Convert parameter to int array failed!"
                                                                 : "Convert parameter to float array failed!");
                return false;
            }
            built = arrayParameter(name, type, value.memory, share);
        } else if (Parameter::isTextureType(type)) {
            // An empty list has size 0 and takes this branch, which leaves exactly one entry for
            // the front() call below.
            if (value.kind == ValueRecord::Kind::Textures && value.textures.size() != 1) {
                built = Parameter(name, type, value.textures);
            } else {
                Texture* texture = value.kind == ValueRecord::Kind::Texture ? value.texture
                                   : value.kind == ValueRecord::Kind::Textures ? value.textures.front()
                                                                               : nullptr;
                built = Parameter(name, type, texture);
            }
        }
        // Uses this pass's index rather than passIndex: with -1, a parameter built for this pass's
        // type would be set on the others as well.
        effect.setProperty(name, built, int32_t(i));
    }
    return true;
}

bool readSubImageBlock(const void* block, size_t blockBytes, Texture::SubImageOption& out) {
    constexpr size_t header = 32;
    // Must precede the length check, where a block under 32 bytes would make the unsigned
    // subtraction wrap to a huge value.
    if (block == nullptr || blockBytes < header) {
        KESTREL_RENDER_LOG("E", "Sub-image block of %zu bytes is shorter than its %zu-byte header", blockBytes, header);
        return false;
    }
    uint32_t words[8];
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < 8; ++i) {
        // Assembled byte by byte, so neither the block's alignment nor the host's byte order
        // matters: bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513.
        words[i] = uint32_t(bytes[i * 4]) | uint32_t(bytes[i * 4 + 1]) << 8 | uint32_t(bytes[i * 4 + 2]) << 16 |
                   uint32_t(bytes[i * 4 + 3]) << 24;
    }
    // A 40-byte block holds 8 image bytes, so a stated length of 8 passes and 9 fails. A smaller
    // length is accepted and the bytes after it are not used.
    if (words[7] > blockBytes - header) {
        KESTREL_RENDER_LOG("E", "Sub-image block states %u image bytes but holds %zu", words[7], blockBytes - header);
        return false;
    }
    out.x = words[0] & 0xFFFF;
    out.y = words[1] & 0xFFFF;
    out.width = words[2] & 0xFFFF;
    out.height = words[3] & 0xFFFF;
    out.level = uint8_t(words[4]);
    out.flipY = words[5] != 0;
    out.premultiplyAlpha = words[6] != 0;
    out.length = words[7];
    // Points into the caller's block without copying, so the block must outlive the use of out.
    out.data = bytes + header;
    return true;
}

} // namespace kestrel::renderer
