#include "text/LabelRenderer.h"

#include "render/assembler/CustomAssembler.h"
#include "render/scene/Effect.h"
#include "render/tree/NodeProxy.h"
#include "text/LabelLayout.h"

namespace kestrel {
namespace {

template <typename T>
void assignRetained(T*& slot, T* value) {
    if (slot == value) return;
    if (value) value->addReference();
    if (slot) slot->dropReference();
    slot = value;
}

} // namespace

LabelRenderer::LabelRenderer() = default;

LabelRenderer::~LabelRenderer() {
    assignRetained(effect, static_cast<renderer::EffectVariant*>(nullptr));
    assignRetained(nodeProxy, static_cast<renderer::NodeProxy*>(nullptr));
    layout.reset();
    scriptSide.reset();
}

void LabelRenderer::setScriptSide(std::unique_ptr<LabelScriptSide> side) {
    scriptSide = std::move(side);
}

void LabelRenderer::bindSharedBlocks(LabelRendererConfig* config, LabelLayoutInfo* info) {
    cfg = config;
    layoutInfo = info;
    // The layout reads the block it was made with: a new block needs a new layout.
    layout.reset();
}

void LabelRenderer::bindNodeProxy(renderer::NodeProxy* proxy) {
    assignRetained(nodeProxy, proxy);
}

void LabelRenderer::setEffect(renderer::EffectVariant* newEffect) {
    if (newEffect == effect) return;
    assignRetained(effect, newEffect);
    if (cfg) cfg->updateFlags |= EffectChanged;
}

void LabelRenderer::recordContentSize(float width, float height) {
    if (scriptSide && scriptSide->hasComponent()) pendingContentSize = ContentSize{width, height};
}

// The text and font are read once, before any of the label's state is used:
// reading them may run script (a getter, a toString) that re-initialises the
// label, dropping its layout and blocks.
void LabelRenderer::render() {
    if (!scriptSide || cfg == nullptr || layoutInfo == nullptr) return;
    const std::string text = scriptSide->readProperty("string");
    const std::string fontPath = scriptSide->readProperty("fontPath");
    if (effect == nullptr || text.empty() || fontPath.empty()) return;
    if (!layout) {
        rebuildLayout(text, fontPath);
        cfg->updateFlags &= ~RebuildLayout;
    }
    updateContent(text, fontPath);
    applyContentSize();
}

void LabelRenderer::rebuildLayout(const std::string& text, const std::string& fontPath) {
    if (text.empty() || fontPath.empty() || layout) return;
    layout = std::make_unique<LabelLayout>(this);
    layout->init(fontPath, text, cfg->fontSize, cfg->fontSizeRetina, layoutInfo);
}

void LabelRenderer::updateContent(const std::string& text, const std::string& fontPath) {
    if (!layout) return;
    if (cfg->updateFlags & RebuildLayout) {
        layout.reset();
        rebuildLayout(text, fontPath);
        fillAssembler();
    } else if (cfg->updateFlags & TextChanged) {
        if (layout->isInitialised()) {
            layout->setString(text, true);
            fillAssembler();
        }
    }
    cfg->updateFlags = 0;
}

void LabelRenderer::fillAssembler() {
    if (!layout || effect == nullptr || nodeProxy == nullptr) return;
    auto* assembler = dynamic_cast<renderer::CustomAssembler*>(nodeProxy->getAssembler());
    if (assembler) layout->fillAssembler(assembler, effect);
}

// Script runs only once the layout and the assembler are consistent again,
// so a setContentSize that renders the label anew finds a finished state.
void LabelRenderer::applyContentSize() {
    if (!pendingContentSize || !scriptSide) return;
    const ContentSize size = *pendingContentSize;
    pendingContentSize.reset();
    scriptSide->setNodeContentSize(size.width, size.height);
}

} // namespace kestrel
