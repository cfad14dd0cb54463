/*
 * Tracks nested masks and writes the matching stencil state into an effect's passes. Each open
 * mask owns one stencil bit, and the stack remembers whether it is inverted. The stage selects
 * between writing a level's bit and testing content against the open levels; pushes and exits must
 * pair up.
 */
#include "render/batch/StencilManager.h"

#include "render/gfx/RendererLog.h"
#include "render/scene/Effect.h"
#include "render/scene/Pass.h"

#include <GL/glew.h>

namespace kestrel::renderer {

StencilManager* StencilManager::getInstance() {
    static StencilManager manager;
    return &manager;
}

bool StencilManager::pushMask(bool inverted) {
    // Once a level is refused, deeper ones are refused too, so exits unwind in the reverse order
    // of the pushes.
    if (refusedLevels > 0 || maskStack.size() + 1 > size_t(MaxLevel)) {
        kestrel::writeLog("StencilManager:pushMask _maxLevel:%d is out of range", MaxLevel);
        ++refusedLevels;
        return false;
    }
    maskStack.push_back(inverted);
    return true;
}

void StencilManager::exitMask() {
    if (refusedLevels > 0) {
        --refusedLevels;  // a refused level opened nothing; the open ones stay
        return;
    }
    if (maskStack.empty()) {
        kestrel::writeLog("StencilManager:exitMask _maskStack:%zu size is 0", size_t{0});
    } else {
        maskStack.pop_back();
    }
    // Leaving an inner mask returns to testing against the outer ones.
    stage = maskStack.empty() ? Disabled : Enabled;
}

void StencilManager::reset() {
    maskStack.clear();
    refusedLevels = 0;
    stage = Disabled;
}

void StencilManager::applyToEffect(EffectBase* effect) const {
    if (effect == nullptr) {
        return;
    }
    std::vector<Pass*>& passes = effect->getPasses();
    if (stage == Disabled) {
        for (Pass* pass : passes) {
            if (pass && pass->getState(Pass::StencilTest) != 0) pass->setStencilTest(0);
        }
        return;
    }
    if (maskStack.empty()) {
        return;
    }
    // With three open masks, w is 4, the bit of the innermost, while Enabled compares against 7,
    // so content must lie inside all three.
    const size_t n = maskStack.size();
    const bool top = maskStack.back();
    const uint32_t w = uint8_t(1u << (n - 1));
    // GL_NEVER fails each fragment, so Clear and EnterLevel act through the fail operation alone.
    // A normal mask clears its bit to 0 and sets it inside the shape; an inverted one does the
    // opposite.
    uint32_t func = GL_NEVER, ref = w, mask = w, fail = GL_KEEP;
    switch (stage) {
    case Enabled:
        func = GL_EQUAL;
        ref = (1u << n) - 1;
        mask = ref & 0xFF;
        fail = GL_KEEP;
        break;
    case Clear:
        fail = top ? GL_REPLACE : GL_ZERO;
        break;
    case EnterLevel:
        fail = top ? GL_ZERO : GL_REPLACE;
        break;
    default:
        break;
    }
    for (Pass* pass : passes) {
        if (pass == nullptr) continue;
        pass->setFrontStencil(func, ref, mask, fail, GL_KEEP, GL_KEEP, w);
        pass->setBackStencil(func, ref, mask, fail, GL_KEEP, GL_KEEP, w);
    }
}

} // namespace kestrel::renderer
