/*
 * Turns the script objects that describe effects into native records, from which the renderer
 * builds its own objects. An asset array becomes techniques, the _passes of a technique become
 * pass records, and the _properties of a pass become parameters keyed by name hash. Direct
 * property changes share the value reader with those parameters. A render state of the wrong type
 * is left unset, while failures that spoil a whole object return false up the chain. Array bytes
 * are not copied into a record: it points into script memory and keeps the script object rooted.
 */
#include "scripting/manual/RendererRecords.h"

#include "render/gfx/NameHash.h"
#include "render/gfx/Texture2D.h"
#include "render/scene/EffectRecords.h"
#include "render/scene/ShaderSource.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/kit/Conversions.h"
#include "scripting/kit/Kinds.h"
#include "scripting/kit/Messages.h"

using kestrel::renderer::SharedMemory;
using kestrel::renderer::Technique;

namespace {

void report(const char* text) { kit::reportAt(KIT_SITE, text); }

// A texture object: a bound native of the 2D texture class (or one derived
// from it); anything else gives null.
kestrel::renderer::Texture* textureOf(const se::Value& value) {
    kestrel::renderer::Texture2D* texture = nullptr;
    if (!kit::Ptr<kestrel::renderer::Texture2D>::fromScript(value, &texture)) return nullptr;
    return texture;
}

// Null counts as present here and only undefined as missing, so callers still have to deal with a
// null field.
bool readProperty(se::Object* object, const char* key, se::Value* out) {
    return object->getProperty(key, out) && !out->isUndefined();
}

// The u16 / u32 / bool render-state keys of a pass object.
template <typename T>
void readState(se::Object* object, const char* key, std::optional<T>& out, bool sixteenBits = false) {
    // A missing key or a value of the wrong type leaves the optional as it was, so a state that
    // was never set stays distinct from one set to zero or false.
    se::Value value;
    if (!readProperty(object, key, &value)) return;
    if constexpr (std::is_same_v<T, bool>) {
        if (value.isBoolean()) out = value.toBoolean();
    } else {
        if (!value.isNumber()) return;
        const uint32_t number = value.toUint32();
        // States of sixteen bits keep only the low half of the number: 65541, which is 0x10005,
        // becomes 5.
        out = sixteenBits ? (number & 0xFFFFu) : number;
    }
}

// Reads one face of the stencil state. The side is appended to each stem, so "_stencilFunc" with
// "Front" reads "_stencilFuncFront". The functions and operations are cut to sixteen bits, while
// the reference and both masks keep all 32.
void readStencil(se::Object* object, const char* side, kestrel::renderer::StencilRecord& out) {
    auto key = [side](const char* stem) { return std::string(stem) + side; };
    readState(object, key("_stencilFunc").c_str(), out.func, true);
    readState(object, key("_stencilRef").c_str(), out.ref);
    readState(object, key("_stencilMask").c_str(), out.mask);
    readState(object, key("_stencilFailOp").c_str(), out.failOp, true);
    readState(object, key("_stencilZFailOp").c_str(), out.zFailOp, true);
    readState(object, key("_stencilZPassOp").c_str(), out.zPassOp, true);
    readState(object, key("_stencilWriteMask").c_str(), out.writeMask);
}

// Fills one pass record. Only a failed conversion of the properties or defines fails the pass; a
// missing or wrongly typed name, stage or state just leaves its field unset.
bool readPass(se::Object* object, kestrel::renderer::PassRecord& pass) {
    se::Value value;
    if (object->getProperty("_properties", &value) && value.isObject() &&
        !seval_to_EffectProperty(value, &pass.properties)) {
        return false;
    }
    if (object->getProperty("_defines", &value) && value.isObject() && !seval_to_ccvaluemap(value, &pass.defines)) {
        report("Convert defines failed!");
        return false;
    }
    if (object->getProperty("_programName", &value) && value.isString()) pass.programName = value.toString();
    if (object->getProperty("_stage", &value) && value.isString()) pass.stage = value.toString();
    // The flag marks the states that are cut to sixteen bits. The blend colour is read without it,
    // because it needs the full 32 bits.
    readState(object, "_cullMode", pass.cullMode, true);
    readState(object, "_blend", pass.blend);
    readState(object, "_blendEq", pass.blendEq, true);
    readState(object, "_blendSrc", pass.blendSrc, true);
    readState(object, "_blendDst", pass.blendDst, true);
    readState(object, "_blendAlphaEq", pass.blendAlphaEq, true);
    readState(object, "_blendSrcAlpha", pass.blendSrcAlpha, true);
    readState(object, "_blendDstAlpha", pass.blendDstAlpha, true);
    readState(object, "_blendColor", pass.blendColor);
    readState(object, "_depthTest", pass.depthTest);
    readState(object, "_depthWrite", pass.depthWrite);
    readState(object, "_depthFunc", pass.depthFunc, true);
    readStencil(object, "Front", pass.front);
    readStencil(object, "Back", pass.back);
    return true;
}

// Roots `object` for as long as a copy of the view lives and points the view at `data`.
void shareObjectBytes(se::Object* object, uint8_t* data, size_t length, SharedMemory* out) {
    // Rooting keeps the collector away from the script object, and the reference keeps its native
    // wrapper alive for the deleter. Both are taken before the keeper exists, because the keeper
    // gives both back. The deleter drops the reference last, since the wrapper may be freed by
    // that.
    object->root();
    object->incRef();
    out->data = data;
    out->length = length;
    out->owner = object;
    out->keeper = std::shared_ptr<void>(object, [](void* held) {
        auto* rooted = static_cast<se::Object*>(held);
        rooted->unroot();
        rooted->decRef();
    });
}

// A property value: a number, a typed array, a texture object or an array of
// texture objects; null and undefined give none. A parameter's value may also
// be an ArrayBuffer (its bytes), and a value of another kind is no value.
bool readValue(const se::Value& value, kestrel::renderer::ValueRecord& out, bool parameterValue = false) {
    using Kind = kestrel::renderer::ValueRecord::Kind;
    if (value.isNumber()) {
        out.kind = Kind::Number;
        out.number = value.toNumber();
        return true;
    }
    // The record keeps its initial state, which stands for no value, and the read still succeeds.
    if (value.isNullOrUndefined()) return true;
    // Strings and booleans end here. In an effect's parameter they pass as no value, but in a
    // direct property change they are an error.
    if (!value.isObject()) return parameterValue;
    se::Object* object = value.toObject();
    if (object->isTypedArray()) {
        out.kind = Kind::Memory;
        return seval_to_SharedMemory(value, &out.memory);
    }
    if (parameterValue && object->isArrayBuffer()) {
        uint8_t* data = nullptr;
        size_t length = 0;
        if (!object->getArrayBufferData(&data, &length)) return false;
        out.kind = Kind::Memory;
        shareObjectBytes(object, data, length, &out.memory);
        return true;
    }
    if (object->isArray()) {
        out.kind = Kind::Textures;
        uint32_t length = 0;
        object->getArrayLength(&length);
        for (uint32_t i = 0; i < length; ++i) {
            se::Value element;
            object->getArrayElement(i, &element);
            // An element that is not a texture adds a null instead of being skipped, so positions
            // stay aligned: a texture, the number 5 and a texture give three entries with null in
            // the middle.
            out.textures.push_back(textureOf(element));
        }
        return true;
    }
    // Each remaining object lands here, so a plain object gives the texture kind with a null
    // texture. The parameter conversion relies on this when it discards such values for types that
    // are not textures.
    out.kind = Kind::Texture;
    out.texture = textureOf(value);
    return true;
}

} // namespace

bool seval_to_SharedMemory(const se::Value& value, SharedMemory* out) {
    // The type is tested before the bytes are asked for. Failures return without a report, which
    // is left to the caller.
    if (!value.isObject() || !value.toObject()->isTypedArray()) return false;
    se::Object* object = value.toObject();
    uint8_t* data = nullptr;
    size_t length = 0;
    if (!object->getTypedArrayData(&data, &length)) return false;
    shareObjectBytes(object, data, length, out);
    return true;
}

// Missing fields keep what the output already held. An id or defines that do not convert fail the
// template, but a name or source that does not convert is passed over.
bool seval_to_ProgramLib_Template(const se::Value& value, kestrel::renderer::ProgramLib::Template* out) {
    if (!value.isObject()) {
        report("Convert parameter to ProgramLib Template failed!");
        return false;
    }
    se::Object* object = value.toObject();
    se::Value field;
    if (readProperty(object, "id", &field) && !seval_to_uint32(field, &out->id)) {
        report("Convert id failed!");
        return false;
    }
    if (readProperty(object, "name", &field)) seval_to_std_string(field, &out->name);
    if (readProperty(object, "vert", &field) && seval_to_std_string(field, &out->vert)) {
        // Runs only when the source was present and converted, so an absent one leaves the field
        // alone.
        out->vert = kestrel::renderer::stripPrecision(out->vert);
    }
    if (readProperty(object, "frag", &field) && seval_to_std_string(field, &out->frag)) {
        out->frag = kestrel::renderer::stripPrecision(out->frag);
    }
    if (readProperty(object, "defines", &field) && !seval_to_ccvaluevector(field, &out->defines)) {
        report("Convert defines failed!");
        return false;
    }
    return true;
}

// Appends to the output without clearing it. An element that does not convert is dropped and does
// not fail the list, so an array of a template, the number 5 and a template gives two entries, and
// positions need not match the script array.
bool seval_to_std_vector_ProgramLib_Template(const se::Value& value,
                                             std::vector<kestrel::renderer::ProgramLib::Template>* out) {
    if (!value.isObject() || !value.toObject()->isArray()) {
        report("Convert parameter to vector of ProgramLib Template failed!");
        return false;
    }
    uint32_t length = 0;
    value.toObject()->getArrayLength(&length);
    out->reserve(length);
    for (uint32_t i = 0; i < length; ++i) {
        se::Value element;
        kestrel::renderer::ProgramLib::Template one;
        if (value.toObject()->getArrayElement(i, &element) && seval_to_ProgramLib_Template(element, &one)) {
            out->push_back(std::move(one));
        }
    }
    return true;
}

// Accepts two shapes: a texture object itself, or a description with name, type, size and value.
// Both fill one record, from which makeParameter builds the result.
bool seval_to_TechniqueParameter(const se::Value& value, Technique::Parameter* out) {
    if (!value.isObject()) {
        report("Convert parameter to TechniqueParameter failed!");
        return false;
    }
    se::Object* object = value.toObject();
    se::Value field;
    kestrel::renderer::ParameterRecord record;
    // An object with an updateSubImage member is taken as the texture itself. That is why the
    // texture is read from the whole object and not from a value field, and why the name stays
    // empty.
    if (object->getProperty("updateSubImage", &field) && !field.isUndefined()) {
        record.type = Technique::Parameter::TEXTURE_2D;
        record.value.kind = kestrel::renderer::ValueRecord::Kind::Texture;
        record.value.texture = textureOf(value);
    } else {
        if (readProperty(object, "name", &field)) seval_to_std_string(field, &record.name);
        if (readProperty(object, "type", &field) && !seval_to_uint8(field, &record.type)) {
            report("Convert Parameter type failed!");
            return false;
        }
        if (readProperty(object, "size", &field) && !seval_to_uint8(field, &record.size)) {
            report("Convert Parameter size failed!");
            return false;
        }
        // Undefined needs no filter here, because readValue accepts it as no value.
        if (object->getProperty("value", &field) && !readValue(field, record.value, true)) {
            report("Convert Parameter val failed!");
            return false;
        }
        using Kind = kestrel::renderer::ValueRecord::Kind;
        const bool textureType = Technique::Parameter::isTextureType(record.type);
        // This check has to wait until both type and value are read. An array is refused for a
        // type that is not a texture, even when it is empty, whereas a single object is merely
        // dropped below.
        if (record.value.kind == Kind::Textures && !textureType) {
            report("Convert Parameter val failed!");
            return false;
        }
        // Only texture types take a plain object as their value.
        if (record.value.kind == Kind::Texture && !textureType) record.value = {};
    }
    if (!kestrel::renderer::makeParameter(record, *out)) {
        report("Convert Parameter val failed!");
        return false;
    }
    return true;
}

// Null or undefined empties the map, while an object adds to what is there. Entries that are not
// objects are skipped.
bool seval_to_EffectProperty(const se::Value& value, kestrel::renderer::Pass::PropertyMap* out) {
    if (value.isNullOrUndefined()) {
        out->clear();
        return true;
    }
    if (!value.isObject()) {
        report("Convert parameter to EffectProperty failed!");
        return false;
    }
    std::vector<std::string> keys;
    value.toObject()->getAllKeys(&keys);
    for (const std::string& key : keys) {
        se::Value element;
        if (!value.toObject()->getProperty(key.c_str(), &element) || !element.isObject()) continue;
        const uint32_t hash = kestrel::renderer::hashName(key);
        // The map knows only the hash, so when two keys hash alike, or the hash was there before
        // the call, the first entry stays. Testing before the conversion saves work that emplace
        // would throw away.
        if (out->count(hash) != 0) continue;
        Technique::Parameter parameter;
        seval_to_TechniqueParameter(element, &parameter);
        out->emplace(hash, std::move(parameter));
    }
    return true;
}

// Array elements that are not objects are skipped, but one pass that cannot be read fails the
// whole technique. The output is written only once all passes are read, so callers should start it
// at null.
bool seval_to_EffectTechnique(const se::Value& value, Technique** out) {
    if (!value.isObject()) {
        report("Convert Effect Technique failed!");
        return false;
    }
    se::Value passes;
    // Returns without a report of its own; seval_to_EffectAsset reports the failed technique.
    if (!value.toObject()->getProperty("_passes", &passes) || !passes.isObject()) return false;
    kestrel::renderer::TechniqueRecord record;
    uint32_t length = 0;
    passes.toObject()->getArrayLength(&length);
    for (uint32_t i = 0; i < length; ++i) {
        se::Value element;
        if (!passes.toObject()->getArrayElement(i, &element) || !element.isObject()) continue;
        kestrel::renderer::PassRecord pass;
        if (!readPass(element.toObject(), pass)) return false;
        record.passes.push_back(std::move(pass));
    }
    *out = kestrel::renderer::makeTechnique(record);
    return *out != nullptr;
}

// Appends one technique for each object in the array. On failure the techniques built so far stay
// in the output with their references, so the caller must release them whatever the result, as the
// effect's init binding does.
bool seval_to_EffectAsset(const se::Value& value, std::vector<Technique*>* out) {
    if (!value.isObject() || !value.toObject()->isArray()) {
        report("Convert Effect Asset Failed!");
        return false;
    }
    uint32_t length = 0;
    value.toObject()->getArrayLength(&length);
    for (uint32_t i = 0; i < length; ++i) {
        se::Value element;
        if (!value.toObject()->getArrayElement(i, &element) || !element.isObject()) continue;
        Technique* technique = nullptr;
        if (!seval_to_EffectTechnique(element, &technique)) {
            report("Effect Technique Create Failed!");
            return false;
        }
        out->push_back(technique);
    }
    return true;
}

bool seval_to_Effect_setProperty(const std::string& name, const se::Value& value,
                                 kestrel::renderer::EffectBase* effect, int32_t passIndex, bool share) {
    kestrel::renderer::ValueRecord record;
    // Read without the parameter flag, so a string or boolean fails here, and an ArrayBuffer is
    // not taken as bytes.
    if (!readValue(value, record)) {
        report("Convert parameter to float array failed!");
        return false;
    }
    return kestrel::renderer::setEffectProperty(*effect, name, record, passIndex, share);
}
