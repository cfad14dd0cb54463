/*
 * Applies edits and lookups to the passes of an effect and manages the pass lists behind them. The
 * EffectBase operations get a range from choosePasses, walk getPasses over it and skip null
 * entries. Effect takes its list from the technique chosen among those it holds, while
 * EffectVariant builds passes of its own from an effect's current ones. Changes to defines and
 * properties also set dirty; the render state setters leave it alone.
 */
#include "render/scene/Effect.h"

#include "render/gfx/RefSlot.h"
#include "render/gfx/RendererLog.h"
#include "render/scene/Pass.h"

namespace kestrel::renderer {

// Turns a pass index into the half-open range first to end. With three passes, -1 gives 0 to 3 and
// 1 gives 1 to 2, while 3 or -2 is logged and refused with first and end untouched. The message
// needs one %d, which receives the index.
bool EffectBase::choosePasses(int32_t passIndex, const char* message, size_t& first, size_t& end) const {
    const size_t count = getPasses().size();
    if (passIndex == -1) {
        first = 0;
        end = count;
        return true;
    }
    if (passIndex >= 0 && size_t(passIndex) < count) {
        first = size_t(passIndex);
        end = first + 1;
        return true;
    }
    kestrel::writeLog(message, passIndex);
    return false;
}

// Runs an operation on the chosen passes; false for a bad index.
#define KESTREL_FOR_CHOSEN_PASSES(message, passIndex, operation)             \
    size_t first = 0, end = 0;                                               \
    if (!choosePasses(passIndex, message, first, end)) return;              \
    for (size_t i = first; i < end; ++i) {                                   \
        if (Pass* pass = getPasses()[i]) pass->operation;                    \
    }

// A bad index makes the macro return from the method itself, so dirty is not set then. With -1 it
// is set even if there are no passes.
void EffectBase::define(const std::string& name, const Value& value, int32_t passIndex) {
    KESTREL_FOR_CHOSEN_PASSES("D/renderer (66): EffectBase::define error passIdx [%d]", passIndex, define(name, value))
    dirty = true;
}

const Value* EffectBase::getDefine(const std::string& name, int32_t passIndex) const {
    size_t first = 0, end = 0;
    if (!choosePasses(passIndex, "D/renderer (43): EffectBase::getDefine error passIdx [%d]", first, end)) {
        return nullptr;
    }
    for (size_t i = first; i < end; ++i) {
        if (const Pass* pass = getPasses()[i]) {
            // The first pass in order that has the define decides; later passes are not asked.
            if (const Value* value = pass->getDefine(name)) return value;
        }
    }
    return nullptr;
}

const Technique::Parameter* EffectBase::getProperty(const std::string& name, int32_t passIndex) const {
    size_t first = 0, end = 0;
    if (!choosePasses(passIndex, "D/renderer (86): EffectBase::getProperty error passIdx [%d]", first, end)) {
        return nullptr;
    }
    for (size_t i = first; i < end; ++i) {
        if (const Pass* pass = getPasses()[i]) {
            // As with defines, the earliest pass holding the property wins, and null means either
            // a bad index or no match.
            if (const Technique::Parameter* property = pass->getProperty(name)) return property;
        }
    }
    return nullptr;
}

void EffectBase::setBlend(bool blend, uint32_t equation, uint32_t src, uint32_t dst, uint32_t alphaEquation,
                          uint32_t srcAlpha, uint32_t dstAlpha, uint32_t color, int32_t passIndex) {
    KESTREL_FOR_CHOSEN_PASSES("D/renderer (167): EffectBase::setBlend error passIdx [%d]", passIndex,
                              setBlend(blend, equation, src, dst, alphaEquation, srcAlpha, dstAlpha, color))
}

void EffectBase::setCullMode(uint32_t mode, int32_t passIndex) {
    KESTREL_FOR_CHOSEN_PASSES("D/renderer (149): EffectBase::setCullMode error passIdx [%d]", passIndex,
                              setCullMode(mode))
}

void EffectBase::setDepth(bool test, bool write, uint32_t func, int32_t passIndex) {
    KESTREL_FOR_CHOSEN_PASSES("D/renderer (222): EffectBase::setDepth error passIdx [%d]", passIndex,
                              setDepth(test, write, func))
}

void EffectBase::setProperty(const std::string& name, const Technique::Parameter& parameter, int32_t passIndex) {
    KESTREL_FOR_CHOSEN_PASSES("D/renderer (109): EffectBase::setProperty error passIdx [%d]", passIndex,
                              setProperty(name, parameter))
    dirty = true;
}

void EffectBase::setProperty(const std::string& name, Texture* texture, int32_t passIndex) {
    KESTREL_FOR_CHOSEN_PASSES("D/renderer (129): EffectBase::setProperty error passIdx [%d]", passIndex,
                              setProperty(name, texture))
    dirty = true;
}

// Gives front and back faces the same settings. That takes two calls per pass, while the macro
// runs a single operation, so the loop is written out.
void EffectBase::setStencil(uint32_t func, uint32_t ref, uint32_t mask, uint32_t failOp, uint32_t zFailOp,
                            uint32_t zPassOp, uint32_t writeMask, int32_t passIndex) {
    size_t first = 0, end = 0;
    if (!choosePasses(passIndex, "D/renderer (203): EffectBase::setStencil error passIdx [%d]", first, end)) {
        return;
    }
    for (size_t i = first; i < end; ++i) {
        if (Pass* pass = getPasses()[i]) {
            pass->setFrontStencil(func, ref, mask, failOp, zFailOp, zPassOp, writeMask);
            pass->setBackStencil(func, ref, mask, failOp, zFailOp, zPassOp, writeMask);
        }
    }
}

void EffectBase::setStencilTest(bool enabled, int32_t passIndex) {
    KESTREL_FOR_CHOSEN_PASSES("D/renderer (185): EffectBase::setStencilTest error passIdx [%d]", passIndex,
                              setStencilTest(enabled ? 1 : 0))
}

#undef KESTREL_FOR_CHOSEN_PASSES

Effect::~Effect() {
    clear();
}

// Without a current technique the empty member list is returned, so callers can loop over the
// result without a null check.
const std::vector<Pass*>& Effect::getPasses() const {
    return currentTechnique ? currentTechnique->getPasses() : noPasses;
}

std::vector<Pass*>& Effect::getPasses() {
    return currentTechnique ? currentTechnique->getPasses() : noPasses;
}

void Effect::init(const std::vector<Technique*>& list) {
    for (Technique* technique : list) {
        // References are added before clear drops the old ones. A technique in both the old and
        // the new list could otherwise lose its last reference and be destroyed before it is
        // stored.
        if (technique) technique->addReference();
    }
    clear();
    techniques = list;
    // clear has set the current technique to null, so an empty list leaves the effect with none
    // and getPasses falls back to the empty list.
    switchTechnique(0);
}

void Effect::switchTechnique(int32_t index) {
    // An index out of range is ignored and the current technique stays.
    if (index >= 0 && size_t(index) < techniques.size()) {
        currentTechnique = techniques[size_t(index)];
    }
}

void Effect::copy(const Effect& other) {
    // Iterates over a copy of the pointer list because the loop appends to techniques; if other is
    // this effect, appending to the vector being walked would invalidate the iteration.
    const std::vector<Technique*> source = other.techniques;  // other may be this effect
    for (const Technique* technique : source) {
        if (technique == nullptr) continue;
        auto* copy = new Technique();
        copy->copy(*technique);
        techniques.push_back(copy);
    }
    switchTechnique(0);
}

void Effect::clear() {
    // currentTechnique is a plain pointer into the list and holds no reference, so it is dropped
    // before the techniques are released.
    currentTechnique = nullptr;
    releaseAllRetained(techniques);
}

EffectVariant::EffectVariant(Effect* source) {
    setEffect(source);
}

EffectVariant::~EffectVariant() {
    releasePasses();
    releaseRetained(effect);
}

void EffectVariant::releasePasses() {
    releaseAllRetained(passes);
}

// Makes one new Pass for each non-null pass of the effect's current technique. The list is built
// once, here, so a later switchTechnique on the source does not change it. A null source leaves
// the variant with no effect and no passes.
void EffectVariant::setEffect(Effect* source) {
    assignRetained(effect, source);
    releasePasses();
    if (effect == nullptr) {
        return;
    }
    for (Pass* pass : effect->getPasses()) {
        if (pass) passes.push_back(new Pass(pass->getProgramName(), pass));
    }
}

void EffectVariant::copy(const EffectVariant& other) {
    if (this == &other) {
        return;
    }
    assignRetained(effect, other.effect);
    // Copies the other variant's own passes, where setEffect would make new ones from the shared
    // effect.
    std::vector<Pass*> copies = Pass::copyAll(other.passes);
    releasePasses();
    passes = std::move(copies);
}

} // namespace kestrel::renderer
