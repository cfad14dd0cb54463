#pragma once
// An assembler whose geometry lies in GPU buffers of its own: a list of draw
// inputs (buffers and index ranges) and one effect per input, filled each
// frame by the middleware renderers and labels. The batcher merges inputs
// whose ranges touch.
#include "render/assembler/AssemblerBase.h"
#include "render/scene/DrawModel.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace kestrel::renderer {

class EffectVariant;
class IndexBuffer;
class VertexBuffer;

class CustomAssembler : public AssemblerBase {
public:
    CustomAssembler() = default;
    ~CustomAssembler() override;

    void handleRender(NodeProxy* node, ModelBatcher* batcher, Scene* scene) override;
    // No live input; the inputs stay allocated for reuse.
    void reset() override;

    virtual void setIARange(size_t index, int32_t start, int32_t count);
    virtual void updateIABuffer(size_t index, VertexBuffer* vertices, IndexBuffer* indices);
    virtual size_t countIAs() const { return liveCount; }
    // Input index: appended when it equals the number of inputs, null
    // (logged) beyond it.
    virtual DrawInput* updateIA(size_t index);
    virtual void updateEffect(size_t index, EffectVariant* effect);
    virtual void clearEffect();

    // Null at or past the live count.
    DrawInput* getIA(size_t index) const { return index < liveCount ? inputs[index].get() : nullptr; }
    EffectVariant* getEffectAt(size_t index) const { return index < effects.size() ? effects[index] : nullptr; }
    size_t effectCount() const { return effects.size(); }

protected:
    std::vector<std::unique_ptr<DrawInput>> inputs;
    std::vector<EffectVariant*> effects;  // retained
    size_t liveCount = 0;
};

} // namespace kestrel::renderer
