#pragma once
// The stack of open mask levels and the stage of mask drawing. Each level owns
// one bit of the 8-bit stencil buffer; just before the model batcher turns a
// batch into a draw, the manager rewrites the stencil state of its effect for
// the current stage. A level past the eighth is refused (logged): it gets no
// bit, so its mask draws nothing and its content stays clipped by the levels
// that are open.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel::renderer {

class EffectBase;

class StencilManager {
public:
    enum Stage : uint8_t { Disabled = 0, Clear = 1, EnterLevel = 2, Enabled = 3 };

    static StencilManager* getInstance();

    // False (logged) when the level would be a ninth.
    bool pushMask(bool inverted);
    void clear() { stage = Clear; }
    void enterLevel() { stage = EnterLevel; }
    void enableMask() { stage = Enabled; }
    // Closes the latest level (a refused one first).
    void exitMask();
    void reset();
    void applyToEffect(EffectBase* effect) const;

    Stage getStage() const { return stage; }
    size_t levels() const { return maskStack.size(); }
    static constexpr int32_t MaxLevel = 8;

private:
    std::vector<bool> maskStack;
    uint32_t refusedLevels = 0;
    Stage stage = Disabled;
};

} // namespace kestrel::renderer
