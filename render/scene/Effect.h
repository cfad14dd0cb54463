#pragma once
// What a draw is shaded with. EffectBase is a list of passes with operations
// on one pass (index 0 up) or all of them (index -1); Effect, the shared
// material, takes its passes from its current technique; EffectVariant, one
// renderable's instance, owns passes whose parents are an effect's, so it can
// override properties, defines and state and inherit the rest. A variant
// holds its effect by reference.
#include "core/Ref.h"
#include "core/Value.h"
#include "render/scene/Technique.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::renderer {

class Pass;
class Texture;

class EffectBase : public Ref {
public:
    virtual const std::vector<Pass*>& getPasses() const = 0;
    virtual std::vector<Pass*>& getPasses() = 0;

    void define(const std::string& name, const Value& value, int32_t passIndex = -1);
    const Value* getDefine(const std::string& name, int32_t passIndex = -1) const;
    const Technique::Parameter* getProperty(const std::string& name, int32_t passIndex = -1) const;
    void setBlend(bool blend, uint32_t equation, uint32_t src, uint32_t dst, uint32_t alphaEquation,
                  uint32_t srcAlpha, uint32_t dstAlpha, uint32_t color, int32_t passIndex = -1);
    void setCullMode(uint32_t mode, int32_t passIndex = -1);
    void setDepth(bool test, bool write, uint32_t func, int32_t passIndex = -1);
    void setProperty(const std::string& name, const Technique::Parameter& parameter, int32_t passIndex = -1);
    void setProperty(const std::string& name, Texture* texture, int32_t passIndex = -1);
    void setStencil(uint32_t func, uint32_t ref, uint32_t mask, uint32_t failOp, uint32_t zFailOp, uint32_t zPassOp,
                    uint32_t writeMask, int32_t passIndex = -1);
    void setStencilTest(bool enabled, int32_t passIndex = -1);

    bool isDirty() const { return dirty; }
    void setDirty(bool value) { dirty = value; }

protected:
    EffectBase() = default;

private:
    // The passes an operation acts on; false (logged with the operation's
    // message) for an index that is neither -1 nor a pass.
    bool choosePasses(int32_t passIndex, const char* message, size_t& first, size_t& end) const;

    bool dirty = true;
};

class Effect : public EffectBase {
public:
    Effect() = default;
    ~Effect() override;

    const std::vector<Pass*>& getPasses() const override;
    std::vector<Pass*>& getPasses() override;

    // New techniques in place of the old ones; the first becomes current.
    void init(const std::vector<Technique*>& techniques);
    void switchTechnique(int32_t index);
    // Appends a full copy of each technique of the other; the first technique becomes current.
    void copy(const Effect& other);
    void clear();
    const std::vector<Technique*>& getTechniques() const { return techniques; }
    Technique* getCurrentTechnique() const { return currentTechnique; }

private:
    std::vector<Technique*> techniques;
    Technique* currentTechnique = nullptr;
    std::vector<Pass*> noPasses;
};

class EffectVariant : public EffectBase {
public:
    EffectVariant() = default;
    explicit EffectVariant(Effect* effect);
    ~EffectVariant() override;

    const std::vector<Pass*>& getPasses() const override { return passes; }
    std::vector<Pass*>& getPasses() override { return passes; }

    // One own pass per pass of the effect's current technique, each with that pass as parent.
    void setEffect(Effect* effect);
    Effect* getEffect() const { return effect; }
    // The other's effect and a full copy of each of its passes.
    void copy(const EffectVariant& other);
    void updateHash(double value) { hash = value; }
    double getHash() const { return hash; }

private:
    void releasePasses();

    double hash = 0;
    Effect* effect = nullptr;  // retained
    std::vector<Pass*> passes;
};

} // namespace kestrel::renderer
