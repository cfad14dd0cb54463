#pragma once
// A game-like scene on the whole native path: sprites (SimpleSprite2D over
// render data script would fill) under one root node in shared units, one
// material, a forward renderer with a sprite template, a window camera and
// the render flow. Frames can move every sprite as script would (positions
// and the local-dirty bit).
#include "render/assembler/BuiltInAssemblers.h"
#include "render/flow/RenderFlow.h"
#include "render/gfx/Texture2D.h"
#include "render/scene/Camera.h"
#include "render/scene/Effect.h"
#include "render/scene/ForwardRenderer.h"
#include "render/scene/Scene.h"
#include "render/tree/NodeProxy.h"

#include "NodeUnits.h"

#include <array>
#include <memory>
#include <vector>

namespace kestrel::renderer::flowtest {

struct SpriteVertex {
    float x, y, u, v;
    uint8_t r, g, b, a;
};

class SpriteScene {
public:
    static constexpr size_t SlotsPerUnit = 128;

    // sprites quads of side pixels, laid out over the window; the device
    // must exist.
    SpriteScene(size_t sprites, float side);
    ~SpriteScene();
    SpriteScene(const SpriteScene&) = delete;
    SpriteScene& operator=(const SpriteScene&) = delete;

    // Moves the first share (0 to 1) of the sprites by (dx, dy) as script
    // does, then renders one frame.
    void frame(float dx, float dy, double share = 1.0);
    // The effect variant the sprites from first to last (excluded) draw with.
    EffectVariant* makeVariant(std::array<float, 4> tint);
    void setSpriteVariant(size_t first, size_t last, EffectVariant* variant);
    // A node under the root with a mask that clips the sprites moved under it.
    void addMask(float left, float bottom, float right, float top, size_t firstMasked, size_t lastMasked);

    size_t spriteCount() const { return sprites; }
    // The node of sprite i, for tests that give it another assembler.
    NodeProxy* spriteNode(size_t i) const { return proxies[i + 1]; }
    DeviceGraphics* device = nullptr;
    Camera* camera = nullptr;
    std::unique_ptr<RenderFlow> flow;
    Scene scene;

private:
    struct Sprite {
        SpriteVertex vertices[4];
        uint16_t indices[6];
        float rect[4];
        uint32_t dirty;
    };
    size_t nodeCount() const { return sprites + 2; }  // root, sprites, mask
    treetest::NodeUnit& unitOf(size_t node) { return *units[node / SlotsPerUnit]; }
    void link(size_t child, size_t parent);

    size_t sprites;
    NodeMemPool pool;
    std::vector<std::unique_ptr<treetest::NodeUnit>> units;
    std::vector<NodeProxy*> proxies;
    std::vector<Sprite> spriteData;
    std::vector<SimpleSprite2D*> assemblers;
    std::vector<RenderDataList*> lists;
    std::vector<EffectVariant*> variants;
    ForwardRenderer* renderer = nullptr;
    Effect* effect = nullptr;
    MaskAssembler* mask = nullptr;
    RenderDataList* maskData = nullptr;
    Sprite maskSprite{};
};

} // namespace kestrel::renderer::flowtest
