/*
 * Implements the parameter, whose value lives in its own bytes, in shared memory or in a list of
 * textures, and the technique, which holds a list of passes. Texture and pass pointers are counted
 * per list entry: whatever puts an entry in a list takes a reference or takes over an existing
 * one, and release gives it up. Construction, copying, moving and assignment of a parameter all
 * keep to that balance. Readers of value bytes see shared memory first and the own bytes only when
 * none is held.
 */
#include "render/scene/Technique.h"

#include "render/gfx/NameHash.h"
#include "render/gfx/RefSlot.h"
#include "render/gfx/RendererLog.h"
#include "render/gfx/Texture.h"
#include "render/scene/Pass.h"

#include <cstring>
#include <utility>

namespace kestrel::renderer {
namespace {

// Only the constructor that takes passes draws from this counter; a default-constructed technique
// has id 0 and does not advance it.
int32_t nextTechniqueId = 0;

// Null entries are skipped, and a texture listed twice is retained twice, so releasing must also
// go entry by entry.
void retainAll(const std::vector<Texture*>& textures) {
    for (Texture* texture : textures) {
        if (texture) texture->addReference();
    }
}


} // namespace

using Parameter = Technique::Parameter;

uint8_t Parameter::elementCountOf(uint8_t type) {
    switch (type) {
    case INT:
    case FLOAT:
        return 1;
    case INT2:
    case FLOAT2:
        return 2;
    case INT3:
    case FLOAT3:
    case COLOR3:
        return 3;
    case INT4:
    case FLOAT4:
    case MAT2:
    case COLOR4:
        return 4;
    case MAT3:
        return 9;
    case MAT4:
        return 16;
    default:
        return 0;
    }
}

bool Parameter::isFloatType(uint8_t type) {
    switch (type) {
    case FLOAT:
    case FLOAT2:
    case FLOAT3:
    case FLOAT4:
    case MAT2:
    case MAT3:
    case MAT4:
    case COLOR3:
    case COLOR4:
        return true;
    default:
        return false;
    }
}

void Parameter::setName(const std::string& value) {
    name = value;
    hash = hashName(name);
}

Parameter::Parameter(const std::string& parameterName, uint8_t parameterType) : count(1), type(parameterType) {
    setName(parameterName);
    if (isTextureType(type) || type == NONE) {
        return;
    }
    // An unknown type has no elements, so its buffer stays empty and hasValue is false.
    bytes.assign(size_t{elementCountOf(type)} * 4, 0);
    if (type == COLOR4) {
        const float one = 1.0f;
        // Alpha is the fourth float, so it begins at byte 3 * 4 = 12.
        std::memcpy(bytes.data() + 12, &one, 4);
    }
}

Parameter::Parameter(const std::string& parameterName, uint8_t parameterType, const std::vector<Texture*>& list)
    : count(uint32_t(list.size())), type(parameterType), textures(list) {
    setName(parameterName);
    retainAll(textures);
}

Parameter::Parameter(const std::string& parameterName, uint8_t parameterType, const int32_t* values,
                     uint32_t valueCount)
    : count(valueCount), type(parameterType) {
    setName(parameterName);
    // A type of another kind leaves the parameter named and typed but without a value, so hasValue
    // is false.
    if (!isIntegerType(type)) {
        kestrel::writeLog("W/renderer (139): This constructor only supports INT/INT2/INT3/INT4.");
        return;
    }
    if (values != nullptr) {
        const auto* begin = reinterpret_cast<const uint8_t*>(values);
        // Two INT3 values take 2 * 3 * 4 = 24 bytes. The count is widened to size_t first so that
        // the product is not computed in 32 bits.
        bytes.assign(begin, begin + size_t{valueCount} * elementCountOf(type) * 4);
    }
}

Parameter::Parameter(const std::string& parameterName, uint8_t parameterType, const float* values,
                     uint32_t valueCount)
    : count(valueCount), type(parameterType) {
    setName(parameterName);
    if (!isFloatType(type)) {
        kestrel::writeLog(
            "W/renderer (191): This constructor only supports FLAOT/FLOAT2/FLOAT3/FLOAT4/MAT2/MAT3/MAT4/COLOR3/COLOR4.");
        return;
    }
    if (values != nullptr) {
        const auto* begin = reinterpret_cast<const uint8_t*>(values);
        bytes.assign(begin, begin + size_t{valueCount} * elementCountOf(type) * 4);
    }
}

Parameter::Parameter(const std::string& parameterName, uint8_t parameterType, const SharedMemory& memory,
                     uint32_t valueCount)
    : count(valueCount), type(parameterType) {
    setName(parameterName);
    // Null memory is ignored there, which leaves a parameter that has a type and a count but no
    // value.
    shareTypedArray(memory);
}

Parameter::Parameter(const std::string& parameterName, uint8_t parameterType, Texture* texture)
    : count(1), type(parameterType), textures{texture} {
    setName(parameterName);
    retainAll(textures);
}

Parameter::Parameter(const Parameter& other) {
    copyFrom(other);
}

Parameter::Parameter(Parameter&& other) noexcept
    : shared(std::move(other.shared)),
      name(std::move(other.name)),
      hash(other.hash),
      count(other.count),
      type(other.type),
      bytes(std::move(other.bytes)),
      textures(std::move(other.textures)) {
    // The texture references moved along with the list and none were added. The source is emptied
    // so that its destructor does not give them up a second time.
    other.shared.reset();
    other.bytes.clear();
    other.textures.clear();
}

Parameter& Parameter::operator=(const Parameter& other) {
    if (this != &other) {
        // Retain the other's textures before dropping ours: they may be the same.
        retainAll(other.textures);
        std::vector<Texture*> held = other.textures;
        releaseValue();
        copyFrom(other);
        // Gives back the extra references taken above. A texture held once by each side starts at
        // 2, goes to 3, drops to 2 on release, returns to 3 in copyFrom and ends at 2.
        releaseAllRetained(held);
    }
    return *this;
}

Parameter& Parameter::operator=(Parameter&& other) noexcept {
    if (this != &other) {
        // The self check above matters here: assigning a parameter to itself would otherwise
        // release the value it is about to take.
        releaseValue();
        shared = std::move(other.shared);
        name = std::move(other.name);
        hash = other.hash;
        count = other.count;
        type = other.type;
        bytes = std::move(other.bytes);
        textures = std::move(other.textures);
        other.shared.reset();
        other.bytes.clear();
        other.textures.clear();
    }
    return *this;
}

Parameter::~Parameter() {
    releaseValue();
}

// Overwrites the texture list without releasing it, so the caller must have no textures held: a
// new object, or one that went through releaseValue.
void Parameter::copyFrom(const Parameter& other) {
    shared = other.shared;
    name = other.name;
    hash = other.hash;
    count = other.count;
    type = other.type;
    bytes = other.bytes;
    textures = other.textures;
    retainAll(textures);
}

// Empties all three stores but leaves name, hash, count and type, which the caller sets if they
// change.
void Parameter::releaseValue() {
    releaseAllRetained(textures);
    bytes.clear();
    shared.reset();
}

const void* Parameter::getValueData() const {
    if (shared.data != nullptr) {
        return shared.data;
    }
    // An empty vector may return a pointer that is not null, and hasValue relies on null to mean
    // no value.
    return bytes.empty() ? nullptr : bytes.data();
}

size_t Parameter::getBytes() const {
    return shared.data != nullptr ? shared.length : bytes.size();
}

bool Parameter::hasValue() const {
    if (isTextureType(type)) {
        for (const Texture* texture : textures) {
            if (texture) return true;
        }
        return false;
    }
    return getValueData() != nullptr;
}

void Parameter::shareTypedArray(const SharedMemory& memory) {
    // Null memory is ignored and does not unbind what is held. Own bytes are not cleared by
    // sharing; they are hidden, because getValueData and getBytes both prefer the shared memory.
    if (memory.data == nullptr || (shared.data != nullptr && shared.sameOwner(memory))) {
        return;
    }
    shared = memory;
}

void Parameter::setTexture(Texture* texture) {
    if (textures.size() == 1 && textures.front() == texture && type == TEXTURE_2D) {
        return;
    }
    // Retained before the release because the texture may already be in the list, as when the type
    // was TEXTURE_CUBE, and that entry may be its last reference. A null texture leaves one null
    // entry, for which hasValue is false.
    if (texture) texture->addReference();
    releaseValue();
    textures.assign(1, texture);
    count = 1;
    type = TEXTURE_2D;
}

void Parameter::setValue(Texture* texture) {
    if (type != TEXTURE_2D) {
        kestrel::writeLog("D/renderer (412): Not support Parameter::setValue with type : %d", int{type});
        return;
    }
    setTexture(texture);
}

// Null passes keep their place in the list and take no reference.
Technique::Technique(const std::string&, const std::vector<Pass*>& list) : id(nextTechniqueId++), passes(list) {
    for (Pass* pass : passes) {
        if (pass) pass->addReference();
    }
}

Technique::~Technique() {
    releasePasses();
}

void Technique::releasePasses() {
    releaseAllRetained(passes);
}

void Technique::copy(const Technique& other) {
    if (this == &other) {
        return;
    }
    // The copy shares the other's id, so an id does not identify a single object.
    id = other.id;
    std::vector<Pass*> copies = Pass::copyAll(other.passes);
    releasePasses();
    // No reference is added here: the list relies on the ones that come with the copies, and
    // releasePasses gives them up later.
    passes = std::move(copies);
}

} // namespace kestrel::renderer
