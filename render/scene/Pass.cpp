/*
 * Stores render state sparsely: states holds the words, and ownStates has one bit for each word
 * this pass has set. Setters change this pass alone, while lookups of states, stage, defines and
 * properties climb the parent chain and stop at the first hit. extractDefines lists the chain the
 * other way, root first, which is the order ProgramLib needs for its overrides.
 */
#include "render/scene/Pass.h"

#include "core/Utilities.h"
#include "render/gfx/NameHash.h"
#include "render/gfx/RefSlot.h"
#include "render/gfx/Texture.h"

namespace kestrel::renderer {
namespace {

// Indexed by StateWord, so the entries must keep the enum's order: DepthFunc is word 11 and finds
// 513 here.
constexpr int32_t kDefaultStates[Pass::StateCount] = {
    1029,         // cull mode: GL_BACK
    0,            // blend
    32774,        // blend equation: GL_FUNC_ADD
    770,          // source: GL_SRC_ALPHA
    771,          // destination: GL_ONE_MINUS_SRC_ALPHA
    32774, 770, 771,
    -1,           // blend colour: all bits set
    0, 0, 513,    // depth test, write, GL_LESS
    2,            // stencil test: on, passing every fragment
    519, 0, 255, 7680, 7680, 7680, 255,  // front: GL_ALWAYS, ref, mask, GL_KEEP ×3, write mask
    519, 0, 255, 7680, 7680, 7680, 255,  // back
};

} // namespace

int32_t Pass::defaultState(int word) {
    return word >= 0 && word < StateCount ? kDefaultStates[word] : 0;
}

Pass::Pass() = default;

Pass::Pass(const std::string& name, const PropertyMap& propertyMap, const ValueMap& defineMap)
    : programName(name), programHash(hashName(name)), properties(propertyMap), defines(defineMap) {}

Pass::Pass(const std::string& name, Pass* parentPass) : programName(name), programHash(hashName(name)) {
    assignRetained(parent, parentPass);
}

Pass::~Pass() {
    releaseRetained(parent);
}

// The parent is shared by reference, not cloned. Copying ownStates along with the words keeps
// inherited words inherited in the copy.
void Pass::copy(const Pass& other) {
    if (this == &other) {
        return;
    }
    programName = other.programName;
    programHash = other.programHash;
    assignRetained(parent, other.parent);
    stage = other.stage;
    defines = other.defines;
    properties = other.properties;
    states = other.states;
    ownStates = other.ownStates;
}

std::vector<Pass*> Pass::copyAll(const std::vector<Pass*>& passes) {
    std::vector<Pass*> copies;
    for (const Pass* pass : passes) {
        // Skipped nulls shift later positions: a, null, b gives two copies, with b's at index 1.
        if (pass == nullptr) continue;
        auto* copy = new Pass();
        copy->copy(*pass);
        copies.push_back(copy);
    }
    return copies;
}

// Takes words 0 to 26, unchecked. The bit is set even when the value equals the default, so a
// false set here hides a parent's true.
void Pass::setState(int word, int32_t value) {
    states[size_t(word)] = value;
    ownStates |= 1u << word;
}

void Pass::setCullMode(uint32_t mode) {
    setState(CullMode, uint16_t(mode));
}

// Writes all eight blend words, so nothing of the parent's blend state shows through afterwards.
// The colour keeps its 32 bits, which makes 0xFFFFFFFF the same as the default -1.
void Pass::setBlend(bool blend, uint32_t equation, uint32_t src, uint32_t dst, uint32_t alphaEquation,
                    uint32_t srcAlpha, uint32_t dstAlpha, uint32_t color) {
    setState(BlendEnabled, blend ? 1 : 0);
    setState(BlendEquation, uint16_t(equation));
    setState(BlendSrc, uint16_t(src));
    setState(BlendDst, uint16_t(dst));
    setState(BlendAlphaEquation, uint16_t(alphaEquation));
    setState(BlendSrcAlpha, uint16_t(srcAlpha));
    setState(BlendDstAlpha, uint16_t(dstAlpha));
    setState(BlendColor, int32_t(color));
}

void Pass::setDepth(bool test, bool write, uint32_t func) {
    setState(DepthTest, test ? 1 : 0);
    setState(DepthWrite, write ? 1 : 0);
    setState(DepthFunc, uint16_t(func));
}

// The offsets rely on the seven words of a face being consecutive in StateWord: 13 to 19 for the
// front, 20 to 26 for the back. Masks keep their low 8 bits, so 0x1FF is stored as 255.
void Pass::setStencilFace(int first, uint32_t func, uint32_t ref, uint32_t mask, uint32_t failOp, uint32_t zFailOp,
                          uint32_t zPassOp, uint32_t writeMask) {
    setState(StencilTest, 1);
    setState(first, uint16_t(func));
    setState(first + 1, int32_t(ref));
    setState(first + 2, uint8_t(mask));
    setState(first + 3, uint16_t(failOp));
    setState(first + 4, uint16_t(zFailOp));
    setState(first + 5, uint16_t(zPassOp));
    setState(first + 6, uint8_t(writeMask));
}

void Pass::setFrontStencil(uint32_t func, uint32_t ref, uint32_t mask, uint32_t failOp, uint32_t zFailOp,
                           uint32_t zPassOp, uint32_t writeMask) {
    setStencilFace(StencilFuncFront, func, ref, mask, failOp, zFailOp, zPassOp, writeMask);
}

void Pass::setBackStencil(uint32_t func, uint32_t ref, uint32_t mask, uint32_t failOp, uint32_t zFailOp,
                          uint32_t zPassOp, uint32_t writeMask) {
    setStencilFace(StencilFuncBack, func, ref, mask, failOp, zFailOp, zPassOp, writeMask);
}

int32_t Pass::getState(int word) const {
    // Guards the shift below as well as the arrays: shifting by a negative count, or by 32 or
    // more, is undefined.
    if (word < 0 || word >= StateCount) {
        return 0;
    }
    for (const Pass* pass = this; pass != nullptr; pass = pass->parent) {
        if (pass->ownStates >> word & 1u) {
            return pass->states[size_t(word)];
        }
    }
    return kDefaultStates[word];
}

const std::string& Pass::getStage() const {
    for (const Pass* pass = this; pass != nullptr; pass = pass->parent) {
        if (!pass->stage.empty()) {
            return pass->stage;
        }
    }
    // Every stage in the chain is empty here; returning this pass's own keeps the reference valid
    // as long as the pass lives.
    return stage;
}

void Pass::define(const std::string& name, const Value& value) {
    defines.set(name, value);
}

const Value* Pass::getDefine(const std::string& name) const {
    for (const Pass* pass = this; pass != nullptr; pass = pass->parent) {
        if (const Value* value = pass->defines.find(name)) {
            return value;
        }
    }
    return nullptr;
}

const Technique::Parameter* Pass::getProperty(const std::string& name) const {
    return getProperty(hashName(name));
}

const Technique::Parameter* Pass::getProperty(uint32_t nameHash) const {
    for (const Pass* pass = this; pass != nullptr; pass = pass->parent) {
        auto found = pass->properties.find(nameHash);
        if (found != pass->properties.end()) {
            return &found->second;
        }
    }
    return nullptr;
}

void Pass::setProperty(const std::string& name, const Technique::Parameter& parameter) {
    properties[hashName(name)] = parameter;
}

void Pass::setProperty(const std::string& name, Texture* texture) {
    const uint32_t nameHash = hashName(name);
    auto own = properties.find(nameHash);
    if (own == properties.end()) {
        // The pass itself lacks the name, so the chain is searched; a name found nowhere makes the
        // call do nothing.
        const Technique::Parameter* inherited = parent ? parent->getProperty(nameHash) : nullptr;
        if (inherited == nullptr) {
            return;
        }
        // Gives this pass its own entry first, so that setValue below doesn't act on the parent's.
        own = properties.emplace(nameHash, *inherited).first;
    }
    Technique::Parameter& property = own->second;
    property.setValue(texture);
    if (property.getType() == Technique::Parameter::TEXTURE_2D && texture != nullptr) {
        const std::string defineName = "CC_USE_ALPHA_ATLAS_" + name;
        // An existing define is updated even for an ordinary texture; otherwise a true left by an
        // earlier alpha atlas would persist. With neither, no define is added and the program key
        // stays as it was.
        if (texture->isAlphaAtlas() || getDefine(defineName) != nullptr) {
            define(defineName, Value(texture->isAlphaAtlas()));
        }
    }
}

void Pass::extractDefines(uint32_t& hash, std::vector<const ShaderDefines*>& list) const {
    // Recursing first puts the root at the front of the list. The caller supplies the starting
    // hash, and the listed pointers are usable only while the passes live.
    if (parent != nullptr) {
        parent->extractDefines(hash, list);
    }
    hashCombine(hash, defines.hash());
    list.push_back(&defines);
}

} // namespace kestrel::renderer
