#pragma once
// The native half of a TTF label: it reads the label's text and font path
// from its script object, owns the layout that turns them into glyph quads
// and hands those to the custom assembler of the bound node proxy. What it
// needs of script goes through LabelScriptSide, which the script bindings
// implement, so this library never sees the script engine.
#include <memory>
#include <optional>
#include <string>

#include "core/Ref.h"
#include "text/LabelLayoutInfo.h"

namespace kestrel {
namespace renderer {
class EffectVariant;
class NodeProxy;
} // namespace renderer

class LabelLayout;

// The script objects of one label, held by the binding: the renderer's own
// object (source of "string" and "fontPath"; looked up when read, never kept),
// the two shared blocks (held so their memory outlives every read, even after
// the renderer's script object is collected) and the component (a counted
// reference). The binding's setJsComponent and init fill it.
class LabelScriptSide {
public:
    virtual ~LabelScriptSide() = default;
    // The property of the renderer's script object as a string; empty when missing or gone.
    virtual std::string readProperty(const char* name) = 0;
    virtual bool hasComponent() const = 0;
    // Calls setContentSize(width, height) on the component's "node" when it has that function.
    virtual void setNodeContentSize(float width, float height) = 0;
};

class LabelRenderer : public Ref {
public:
    static constexpr int32_t TextChanged = 1;
    static constexpr int32_t RebuildLayout = 2 | 4;
    static constexpr int32_t EffectChanged = 4;

    LabelRenderer();
    ~LabelRenderer() override;

    // The script side replaces the previous one (a second init makes new blocks).
    void setScriptSide(std::unique_ptr<LabelScriptSide> side);
    LabelScriptSide* getScriptSide() const { return scriptSide.get(); }
    // The block addresses stay valid while the script side holds the blocks.
    void bindSharedBlocks(LabelRendererConfig* config, LabelLayoutInfo* layout);
    void bindNodeProxy(renderer::NodeProxy* proxy);
    void setEffect(renderer::EffectVariant* effect);
    void render();

    // Called by the layout: the node's new content size, applied once render has finished.
    void recordContentSize(float width, float height);

    LabelLayout* getLayout() const { return layout.get(); }
    LabelRendererConfig* getConfig() const { return cfg; }
    LabelLayoutInfo* getLayoutInfo() const { return layoutInfo; }
    renderer::NodeProxy* getNodeProxy() const { return nodeProxy; }
    renderer::EffectVariant* getEffect() const { return effect; }

private:
    void rebuildLayout(const std::string& text, const std::string& fontPath);
    void updateContent(const std::string& text, const std::string& fontPath);
    void fillAssembler();
    void applyContentSize();

    std::unique_ptr<LabelLayout> layout;
    std::unique_ptr<LabelScriptSide> scriptSide;
    LabelRendererConfig* cfg = nullptr;
    LabelLayoutInfo* layoutInfo = nullptr;
    renderer::NodeProxy* nodeProxy = nullptr;     // retained
    renderer::EffectVariant* effect = nullptr;    // retained
    struct ContentSize {
        float width;
        float height;
    };
    std::optional<ContentSize> pendingContentSize;
};

} // namespace kestrel
