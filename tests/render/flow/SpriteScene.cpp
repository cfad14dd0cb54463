/*
 * Builds a grid of coloured squares below one root node and draws it through the render flow into
 * the game-size window. The constructor fills the node arrays, then makes the renderer, the
 * material, a proxy and an assembler for each sprite, and the camera. Node 0 is the root, sprite i
 * is node i + 1, and the node after the last sprite is kept for a mask. Assemblers work on views
 * into spriteData and maskSprite, so that storage must stay in place while they live. Tests may
 * change materials or add a mask before calling frame, which moves sprites and renders.
 */
#include "SpriteScene.h"

#include "GameWindow.h"

#include "render/gfx/DeviceGraphics.h"
#include "render/gfx/NameHash.h"
#include "render/gfx/VertexFormat.h"
#include "render/scene/Pass.h"

namespace kestrel::renderer::flowtest {
namespace {

// The sprite vertices carry only x and y; GL supplies 0 for the missing z of a_position.
const char* const kSpriteVertex = R"(attribute vec3 a_position;
attribute vec2 a_uv0;
attribute vec4 a_color;
uniform mat4 cc_matViewProj;
varying vec2 v_uv0;
varying vec4 v_color;
void main() {
    v_uv0 = a_uv0;
    v_color = a_color;
    gl_Position = cc_matViewProj * vec4(a_position, 1.0);
}
)";
// With a white texture and white vertices the output is just tint, so a pixel's colour tells which
// variant drew it.
const char* const kSpriteFragment = R"(uniform sampler2D mainTexture;
uniform vec4 tint;
varying vec2 v_uv0;
varying vec4 v_color;
void main() { gl_FragColor = texture2D(mainTexture, v_uv0) * v_color * tint; }
)";

// Wraps memory without taking it over: the caller's bytes must outlive whatever uses the view.
SharedMemory viewOfBytes(void* data, size_t bytes) {
    return SharedMemory{data, bytes, data, nullptr};
}

} // namespace

SpriteScene::SpriteScene(size_t count, float side) : sprites(count), spriteData(count) {
    device = DeviceGraphics::getInstance();
    // Rounds up, so that nodes left over after the last full unit still get a unit.
    const size_t unitCount = (nodeCount() + SlotsPerUnit - 1) / SlotsPerUnit;
    for (size_t u = 0; u < unitCount; ++u) {
        units.push_back(std::make_unique<treetest::NodeUnit>(SlotsPerUnit));
        units.back()->bind(pool, uint32_t(u));
    }

    auto* white = new Texture2D();
    Texture::Options options;
    options.width = options.height = 1;
    options.glFormat = GL_RGBA;
    const uint8_t texel[] = {255, 255, 255, 255};
    options.images.push_back({texel, 4});
    white->init(device, options);
    renderer = new ForwardRenderer();
    renderer->init(device, {{1, "sprite", kSpriteVertex, kSpriteFragment, {}}}, white, kGameWindowWidth,
                   kGameWindowHeight);
    white->dropReference();
    flow = std::make_unique<RenderFlow>(device, &scene, renderer);

    using Parameter = Technique::Parameter;
    Pass::PropertyMap properties;
    properties[hashName("mainTexture")] = Parameter("mainTexture", Parameter::TEXTURE_2D);
    const float tint[4] = {1, 1, 1, 1};
    properties[hashName("tint")] = Parameter("tint", Parameter::COLOR4, tint, 1);
    auto* pass = new Pass("sprite", properties, ValueMap{});
    // Has to be one of the stages given to the camera below, or the sprites would not be drawn.
    pass->setStage("opaque");
    pass->setCullMode(0);
    auto* technique = new Technique("sprite", {pass});
    pass->dropReference();
    effect = new Effect();
    effect->init({technique});
    technique->dropReference();
    // Red, and shared by all sprites at first, which is what lets them merge into few draw calls.
    EffectVariant* material = makeVariant({1, 0, 0, 1});

    for (size_t n = 0; n < nodeCount(); ++n) {
        proxies.push_back(new NodeProxy(uint32_t(n / SlotsPerUnit), uint32_t(n % SlotsPerUnit), "n" + std::to_string(n),
                                        n == 0 ? "root" : "sprite"));
        unitOf(n).dirty[n % SlotsPerUnit] = NodeFlag::LocalTransform | NodeFlag::Opacity;
    }
    const size_t columns = 160;
    for (size_t i = 0; i < sprites; ++i) {
        const size_t node = i + 1;
        Sprite& s = spriteData[i];
        // The bits of v give the texture corner: 0 to 3 become (0,0), (1,0), (0,1), (1,1).
        // Positions start at 0 and are worked out from rect, which the Vertices bit below asks
        // for.
        for (int v = 0; v < 4; ++v) s.vertices[v] = {0, 0, float(v & 1), float(v >> 1), 255, 255, 255, 255};
        // Two triangles that share the edge between corners 1 and 2.
        const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
        std::copy(quad, quad + 6, s.indices);
        // Left, bottom, right and top around the node's own position; a side of 8 gives -4 to 4.
        s.rect[0] = s.rect[1] = -side / 2;
        s.rect[2] = s.rect[3] = side / 2;
        s.dirty = AssemblerDirty::Vertices | AssemblerDirty::Opacity;
        auto* list = new RenderDataList();
        list->updateMesh(0, viewOfBytes(s.vertices, sizeof s.vertices), viewOfBytes(s.indices, sizeof s.indices));
        lists.push_back(list);
        auto* sprite = new SimpleSprite2D();
        sprite->setVertexFormat(VertexFormat::PosUvColor);
        sprite->setRenderDataList(list);
        sprite->setLocalData(viewOfBytes(s.rect, sizeof s.rect));
        sprite->setDirty(viewOfBytes(&s.dirty, sizeof s.dirty));
        sprite->updateEffect(0, material);
        assemblers.push_back(sprite);
        proxies[node]->setAssembler(sprite);
        treetest::NodeUnit& unit = unitOf(node);
        const size_t slot = node % SlotsPerUnit;
        // Added to the bits set when the proxy was made, so the first frame still computes matrix
        // and opacity.
        unit.dirty[slot] |= NodeFlag::Render;
        // Steps of 12 in rows of 160: sprite 161 is in column 1, row 1, at (-928, -508). After 90
        // rows, that is from sprite 14400 on, the grid starts over at the bottom and sprites
        // overlap.
        unit.setPosition(slot, -940.0f + float(i % columns) * 12, -520.0f + float(i / columns % 90) * 12, 0);
        link(node, 0);
    }
    camera = new Camera();
    camera->setType(Camera::Orthographic);
    // Half the window height makes one world unit one pixel, with the origin in the middle of the
    // window.
    camera->setOrthoHeight(kGameWindowHeight / 2.0f);
    camera->setNear(0.1f);
    camera->setFar(1000);
    // Blue, to tell bare background from the red sprites.
    camera->setColor(0, 0, 1, 1);
    camera->setStencil(0);
    camera->setClearFlags(7);
    camera->setStages({"opaque"});
    Mat4 back;
    // Moves the camera back so that sprites at z 0 lie 100 away, between near and far.
    Mat4::translation(0, 0, 100, back);
    camera->setWorldMatrix(back);
    scene.addCamera(camera);
}

// The camera leaves the scene before its reference is dropped, and the flow goes before the
// proxies and the renderer it works with.
SpriteScene::~SpriteScene() {
    while (scene.getCameraCount() > 0) scene.removeCamera(scene.getCamera(0));
    camera->dropReference();
    flow.reset();
    for (NodeProxy* proxy : proxies) proxy->dropReference();
    for (SimpleSprite2D* sprite : assemblers) sprite->dropReference();
    for (RenderDataList* list : lists) list->dropReference();
    for (EffectVariant* variant : variants) variant->dropReference();
    if (mask) mask->dropReference();
    if (maskData) maskData->dropReference();
    effect->dropReference();
    renderer->dropReference();
}

// Takes node numbers, not sprite numbers. The array is written first because the proxy reads its
// new parent from there.
void SpriteScene::link(size_t child, size_t parent) {
    unitOf(child).setParent(child % SlotsPerUnit, int32_t(parent / SlotsPerUnit), int32_t(parent % SlotsPerUnit));
    proxies[child]->notifyUpdateParent();
}

EffectVariant* SpriteScene::makeVariant(std::array<float, 4> tint) {
    auto* variant = new EffectVariant(effect);
    variant->setProperty("tint", Technique::Parameter("tint", Technique::Parameter::COLOR4, tint.data(), 1));
    // Numbers the variants 1, 2, 3 and so on, so that no two of them share a hash. The scene keeps
    // the reference; callers must not drop it.
    variant->updateHash(double(variants.size() + 1));
    variants.push_back(variant);
    return variant;
}

// Covers first up to but not including last, and stops at the last sprite.
void SpriteScene::setSpriteVariant(size_t first, size_t last, EffectVariant* variant) {
    for (size_t i = first; i < last && i < sprites; ++i) assemblers[i]->updateEffect(0, variant);
}

void SpriteScene::addMask(float left, float bottom, float right, float top, size_t firstMasked, size_t lastMasked) {
    const size_t node = sprites + 1;
    maskSprite = Sprite{};
    for (int v = 0; v < 4; ++v) maskSprite.vertices[v] = {0, 0, 0, 0, 255, 255, 255, 255};
    const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
    std::copy(quad, quad + 6, maskSprite.indices);
    // The mask node is given no position, so these are in effect world coordinates.
    maskSprite.rect[0] = left;
    maskSprite.rect[1] = bottom;
    maskSprite.rect[2] = right;
    maskSprite.rect[3] = top;
    maskSprite.dirty = AssemblerDirty::Vertices;
    maskData = new RenderDataList();
    maskData->updateMesh(0, viewOfBytes(maskSprite.vertices, sizeof maskSprite.vertices),
                         viewOfBytes(maskSprite.indices, sizeof maskSprite.indices));
    mask = new MaskAssembler();
    mask->setVertexFormat(VertexFormat::PosUvColor);
    mask->setRenderDataList(maskData);
    mask->setLocalData(viewOfBytes(maskSprite.rect, sizeof maskSprite.rect));
    mask->setDirty(viewOfBytes(&maskSprite.dirty, sizeof maskSprite.dirty));
    mask->setImageStencil(true);
    mask->updateEffect(0, makeVariant({1, 1, 1, 1}));
    proxies[node]->setAssembler(mask);
    // PostRender brings the traversal back to the mask after its children, when its level can be
    // closed.
    unitOf(node).dirty[node % SlotsPerUnit] |= NodeFlag::Render | NodeFlag::PostRender;
    link(node, 0);
    // Moves the sprites from the root to the mask: 0 to 100 relinks nodes 1 to 100.
    for (size_t i = firstMasked; i < lastMasked && i < sprites; ++i) link(i + 1, node);
}

void SpriteScene::frame(float dx, float dy, double share) {
    if (dx != 0 || dy != 0) {
        // The fraction is cut off, and share is expected to be between 0 and 1: 0.25 of 10000
        // sprites moves the first 2500.
        const size_t moving = size_t(double(sprites) * share);
        for (size_t i = 0; i < moving; ++i) {
            const size_t node = i + 1;
            treetest::NodeUnit& unit = unitOf(node);
            const size_t slot = node % SlotsPerUnit;
            // Each slot has ten floats, starting with x and y. Offsets add up over frames, and
            // without the flag below the new position would not reach the matrix.
            unit.trs[slot * 10] += dx;
            unit.trs[slot * 10 + 1] += dy;
            unit.dirty[slot] |= NodeFlag::LocalTransform;
        }
    }
    flow->render(proxies[0], 0.016f);
}

} // namespace kestrel::renderer::flowtest
