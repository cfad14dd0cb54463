#pragma once
// One pass of a technique: the shader template it draws with, its typed
// properties, its shader defines, its stage and 27 render-state words. A pass
// made from a parent pass (an effect variant's copy of an effect's pass)
// inherits every state word, define, property and stage it does not set
// itself; it holds its parent by reference.
#include "core/Ref.h"
#include "core/Value.h"
#include "render/scene/ShaderDefines.h"
#include "render/scene/Technique.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrel::renderer {

class Texture;

class Pass : public Ref {
public:
    enum StateWord : int {
        CullMode = 0,
        BlendEnabled,
        BlendEquation,
        BlendSrc,
        BlendDst,
        BlendAlphaEquation,
        BlendSrcAlpha,
        BlendDstAlpha,
        BlendColor,
        DepthTest,
        DepthWrite,
        DepthFunc,
        StencilTest,
        StencilFuncFront,
        StencilRefFront,
        StencilMaskFront,
        StencilFailOpFront,
        StencilZFailOpFront,
        StencilZPassOpFront,
        StencilWriteMaskFront,
        StencilFuncBack,
        StencilRefBack,
        StencilMaskBack,
        StencilFailOpBack,
        StencilZFailOpBack,
        StencilZPassOpBack,
        StencilWriteMaskBack,
        StateCount
    };

    using PropertyMap = std::unordered_map<uint32_t, Technique::Parameter>;

    // The value of a word no pass of a chain sets.
    static int32_t defaultState(int word);

    // Empty; the target of a full copy.
    Pass();
    Pass(const std::string& programName, const PropertyMap& properties, const ValueMap& defines);
    Pass(const std::string& programName, Pass* parent);
    ~Pass() override;

    // Program, parent, stage, defines, properties, defines hash and every word.
    void copy(const Pass& other);
    // New full copies of the passes (null entries skipped), one reference each.
    static std::vector<Pass*> copyAll(const std::vector<Pass*>& passes);

    void setCullMode(uint32_t mode);
    void setBlend(bool blend, uint32_t equation, uint32_t src, uint32_t dst, uint32_t alphaEquation,
                  uint32_t srcAlpha, uint32_t dstAlpha, uint32_t color);
    void setDepth(bool test, bool write, uint32_t func);
    // Both also turn the stencil test on.
    void setFrontStencil(uint32_t func, uint32_t ref, uint32_t mask, uint32_t failOp, uint32_t zFailOp,
                         uint32_t zPassOp, uint32_t writeMask);
    void setBackStencil(uint32_t func, uint32_t ref, uint32_t mask, uint32_t failOp, uint32_t zFailOp,
                        uint32_t zPassOp, uint32_t writeMask);
    void setStencilTest(uint8_t value) { setState(StencilTest, value); }
    // The word of the first pass of the chain that sets it, else the default.
    int32_t getState(int word) const;
    // This pass's own word, set or not.
    bool setsState(int word) const { return word >= 0 && word < StateCount && (ownStates >> word & 1u) != 0; }

    // The first non-empty stage of the chain.
    const std::string& getStage() const;
    void setStage(const std::string& value) { stage = value; }

    void define(const std::string& name, const Value& value);
    // The value of the first pass of the chain that defines the name, else null.
    const Value* getDefine(const std::string& name) const;
    // The property of the first pass of the chain that has it, else null.
    const Technique::Parameter* getProperty(const std::string& name) const;
    const Technique::Parameter* getProperty(uint32_t nameHash) const;
    void setProperty(const std::string& name, const Technique::Parameter& parameter);
    // Sets a texture on the property of that name, copying an inherited one
    // first; a TEXTURE_2D property also defines CC_USE_ALPHA_ATLAS_<name>
    // when the texture is an alpha atlas or the define exists in the chain.
    void setProperty(const std::string& name, Texture* texture);
    // From the root of the chain to this pass: folds each defines hash into
    // hash and appends each define map to list.
    void extractDefines(uint32_t& hash, std::vector<const ShaderDefines*>& list) const;

    const std::string& getProgramName() const { return programName; }
    uint32_t getProgramHash() const { return programHash; }
    uint32_t getDefinesHash() const { return defines.hash(); }
    const ShaderDefines& getDefines() const { return defines; }
    const PropertyMap& getProperties() const { return properties; }
    Pass* getParent() const { return parent; }

private:
    void setState(int word, int32_t value);
    void setStencilFace(int firstWord, uint32_t func, uint32_t ref, uint32_t mask, uint32_t failOp, uint32_t zFailOp,
                        uint32_t zPassOp, uint32_t writeMask);

    std::string programName;
    uint32_t programHash = 0;
    Pass* parent = nullptr;  // retained
    PropertyMap properties;
    ShaderDefines defines;
    std::array<int32_t, StateCount> states{};
    uint32_t ownStates = 0;  // bit w: word w is set in this pass
    std::string stage;
};

} // namespace kestrel::renderer
