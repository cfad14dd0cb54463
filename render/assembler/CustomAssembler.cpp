/*
 * Keeps a list of draw inputs with their effects and hands itself to the batcher when rendered. A
 * fill reaches its inputs through updateIA, which also raises the live count; reset zeroes that
 * count while the allocated inputs stay. Effects are tracked apart from the inputs and survive
 * reset, until they are replaced or clearEffect runs.
 */
#include "render/assembler/CustomAssembler.h"

#include "render/batch/ModelBatcher.h"
#include "render/gfx/IndexBuffer.h"
#include "render/gfx/RefSlot.h"
#include "render/gfx/RendererLog.h"
#include "render/gfx/VertexBuffer.h"
#include "render/scene/Effect.h"
#include "render/tree/NodeProxy.h"

namespace kestrel::renderer {

CustomAssembler::~CustomAssembler() {
    clearEffect();
}

void CustomAssembler::handleRender(NodeProxy* node, ModelBatcher* batcher, Scene*) {
    batcher->commitCustomAssembler(node, this, int32_t(node ? node->getCullingMask() : 0));
}

void CustomAssembler::reset() {
    liveCount = 0;
    for (auto& input : inputs) {
        input->clear();
    }
}

DrawInput* CustomAssembler::updateIA(size_t index) {
    if (index > inputs.size()) {
        kestrel::writeLog("CustomAssembler:updateIA index:%zu is out of range", index);
        return nullptr;
    }
    if (index == inputs.size()) {
        inputs.push_back(std::make_unique<DrawInput>());
    }
    // Going back to a lower index does not shrink the live range: with three live inputs,
    // updateIA(0) leaves the count at 3.
    if (liveCount < index + 1) {
        liveCount = index + 1;
    }
    return inputs[index].get();
}

void CustomAssembler::setIARange(size_t index, int32_t start, int32_t count) {
    if (DrawInput* input = updateIA(index)) {
        input->start = start;
        input->count = count;
    }
}

void CustomAssembler::updateIABuffer(size_t index, VertexBuffer* vertices, IndexBuffer* indices) {
    if (DrawInput* input = updateIA(index)) {
        input->setVertexBuffer(vertices);
        input->setIndexBuffer(indices);
    }
}

void CustomAssembler::updateEffect(size_t index, EffectVariant* effect) {
    if (index == effects.size()) {
        // An appended slot takes its reference by hand. Null takes a slot too, so later effects
        // keep the index of their input.
        if (effect) effect->addReference();
        effects.push_back(effect);
    } else if (index < effects.size()) {
        assignRetained(effects[index], effect);
    } else {
        kestrel::writeLog("CustomAssembler:updateEffect index:%zu out of range", index);
    }
}

void CustomAssembler::clearEffect() {
    releaseAllRetained(effects);
}

} // namespace kestrel::renderer
