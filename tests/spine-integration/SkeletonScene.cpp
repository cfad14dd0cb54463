/*
 * Builds a small drawing scene by hand, renders it frame by frame and reads pixels back from the
 * window. The constructor lays the nodes out in one shared unit, then makes the renderer, flow,
 * effect and camera; frame walks the tree from the root node, and pixelAt and readSquare read what
 * it drew. With white textures everywhere, a pixel's colour comes from the slot colours alone.
 * Atlas pages made by the loader stay in one process-wide list until a scene's destructor drops
 * them.
 */
#include "SkeletonScene.h"

#include "GameWindow.h"

#include "middleware/MiddlewareManager.h"
#include "render/gfx/DeviceGraphics.h"
#include "render/gfx/NameHash.h"
#include "render/gfx/Texture2D.h"
#include "render/scene/Pass.h"
#include "spine-integration/SkeletonDataGlue.h"

namespace spinetest {

using namespace kestrel::renderer;

const char* const HandmadeSkeleton::atlas = R"(
one.png
size: 16,16
format: RGBA8888
filter: Nearest,Nearest
repeat: none
red
  rotate: false
  xy: 0, 0
  size: 8, 8
  orig: 8, 8
  offset: 0, 0
  index: -1
green
  rotate: false
  xy: 8, 0
  size: 8, 8
  orig: 8, 8
  offset: 0, 0
  index: -1

two.png
size: 16,16
format: RGBA8888
filter: Nearest,Nearest
repeat: none
blue
  rotate: false
  xy: 0, 0
  size: 8, 8
  orig: 8, 8
  offset: 0, 0
  index: -1
white
  rotate: false
  xy: 8, 8
  size: 8, 8
  orig: 8, 8
  offset: 0, 0
  index: -1
)";

// Slot colours give the regions their look. In the setup pose, with the node at the origin, red
// covers x from -250 to -150, and blue, on arm at x 200, covers 170 to 230; white sits 100 higher,
// at y 80 to 120.
const char* const HandmadeSkeleton::json = R"({
"skeleton": { "hash": "handmade-render", "spine": "3.8.99", "width": 600, "height": 100 },
"bones": [
  { "name": "root" },
  { "name": "arm", "parent": "root", "x": 200, "length": 50 }
],
"slots": [
  { "name": "red", "bone": "root", "color": "ff0000ff", "attachment": "red" },
  { "name": "green", "bone": "root", "color": "00ff00ff", "attachment": "green", "blend": "additive" },
  { "name": "blue", "bone": "arm", "color": "0000ffff", "attachment": "blue" },
  { "name": "white", "bone": "arm", "attachment": "white" }
],
"skins": [ { "name": "default", "attachments": {
  "red": { "red": { "x": -200, "width": 100, "height": 100 } },
  "green": { "green": { "width": 100, "height": 100 } },
  "blue": { "blue": { "width": 60, "height": 60 } },
  "white": { "white": { "y": 100, "width": 40, "height": 40 } }
} } ],
"animations": {
  "move": { "bones": { "arm": { "translate": [ { "time": 0, "x": 0 }, { "time": 1, "x": 100 } ] } } },
  "fade": { "slots": { "red": { "color": [ { "time": 0, "color": "ff0000ff" }, { "time": 0.5, "color": "ff000000" } ] } } }
}
})";

namespace {

const char* const vertexShader = R"(attribute vec3 a_position;
attribute vec2 a_uv0;
attribute vec4 a_color;
uniform mat4 cc_matViewProj;
uniform mat4 cc_matWorld;
varying vec2 v_uv0;
varying vec4 v_color;
void main() {
    v_uv0 = a_uv0;
    v_color = a_color;
    gl_Position = cc_matViewProj * cc_matWorld * vec4(a_position, 1.0);
}
)";
// A white texel times the vertex colour is the vertex colour itself, so a pixel shows the slot's
// tint.
const char* const fragmentShader = R"(uniform sampler2D texture;
varying vec2 v_uv0;
varying vec4 v_color;
void main() { gl_FragColor = texture2D(texture, v_uv0) * v_color; }
)";

// Each entry owns one reference. The list is shared by the whole process, so the end of one scene
// releases the pages of all.
std::vector<kestrel::middleware::Texture2D*>& madeTextures() {
    static std::vector<kestrel::middleware::Texture2D*> textures;
    return textures;
}

// A white RGBA texture of side × side texels, sampled nearest.
Texture2D* whiteTexture(uint32_t side) {
    auto* texture = new Texture2D();
    Texture::Options options;
    options.width = options.height = side;
    options.glFormat = options.glInternalFormat = GL_RGBA;
    options.minFilter = options.magFilter = Texture::FilterNearest;
    // Every channel is 255, alpha included; side 16 needs 16 * 16 * 4 = 1024 bytes. The options
    // are given a pointer to this memory, so it has to live through init.
    const std::vector<uint8_t> texels(size_t(side) * side * 4, 255);
    options.images.push_back({texels.data(), texels.size()});
    texture->init(DeviceGraphics::getInstance(), options);
    return texture;
}

// Serves any page path with the same texture, 16 by 16 like the pages of the handmade atlas. The
// GPU texture's creation reference is dropped once the middleware texture has it; the middleware
// texture's own goes into madeTextures.
kestrel::middleware::Texture2D* whitePage(const char*) {
    Texture2D* gpu = whiteTexture(16);
    auto* texture = new kestrel::middleware::Texture2D();
    texture->setNativeTexture(gpu);
    gpu->dropReference();
    texture->setPixelsWide(16);
    texture->setPixelsHigh(16);
    madeTextures().push_back(texture);
    return texture;
}

} // namespace

SkeletonScene::SkeletonScene(size_t extraSkeletons) {
    device = DeviceGraphics::getInstance();
    unit = std::make_unique<treetest::NodeUnit>(5 + extraSkeletons);
    unit->bind(pool, 0);
    const char* names[] = {"root", "skeleton", "ATTACHED_NODE_TREE", "ATTACHED_NODE:root", "ATTACHED_NODE:arm"};
    for (uint32_t n = 0; n < 5; ++n) {
        proxies.push_back(new NodeProxy(0, n, "n" + std::to_string(n), names[n]));
        // This is a plain assignment, so the skeleton node's Render flag has to be added after the
        // loop.
        unit->dirty[n] = NodeFlag::LocalTransform | NodeFlag::Opacity;
        if (n > 0) {
            unit->setParent(n, 0, int32_t(n - 1));
            proxies[n]->notifyUpdateParent();
        }
    }
    assembler = new CustomAssembler();
    proxies[1]->setAssembler(assembler);
    unit->dirty[1] |= NodeFlag::Render;
    for (uint32_t i = 0; i < extraSkeletons; ++i) {
        const uint32_t n = 5 + i;
        proxies.push_back(new NodeProxy(0, n, "n" + std::to_string(n), "skeleton"));
        unit->dirty[n] = NodeFlag::LocalTransform | NodeFlag::Opacity | NodeFlag::Render;
        unit->setParent(n, 0, 0);
        proxies[n]->notifyUpdateParent();
        extraAssemblers.push_back(new CustomAssembler());
        proxies[n]->setAssembler(extraAssemblers.back());
    }

    Texture2D* white = whiteTexture(1);
    renderer = new ForwardRenderer();
    // The program name here must equal the one makeEffect gives its Pass.
    renderer->init(device, {{1, "skeleton", vertexShader, fragmentShader, {}}}, white, kGameWindowWidth,
                   kGameWindowHeight);
    white->dropReference();
    kestrel::middleware::MiddlewareManager::getInstance();  // joins the render flow
    flow = std::make_unique<RenderFlow>(device, &scene, renderer);

    effect = makeEffect();

    camera = new Camera();
    camera->setType(Camera::Orthographic);
    // Half the window height on each side of the centre makes one world unit one pixel, which
    // pixelAt relies on.
    camera->setOrthoHeight(kGameWindowHeight / 2.0f);
    camera->setNear(0.1f);
    camera->setFar(1000);
    camera->setColor(0, 0, 0, 1);
    camera->setStencil(0);
    camera->setClearFlags(7);
    camera->setStages({"opaque"});
    // From z 100, with near 0.1 and far 1000, nodes at z 0 lie inside the view.
    kestrel::Mat4 back;
    kestrel::Mat4::translation(0, 0, 100, back);
    camera->setWorldMatrix(back);
    scene.addCamera(camera);
}

// Takes things down from users to used: the camera leaves the scene first, the flow goes before
// the middleware manager, nodes let go of their assemblers before either is dropped, and the page
// textures go last.
SkeletonScene::~SkeletonScene() {
    while (scene.getCameraCount() > 0) scene.removeCamera(scene.getCamera(0));
    camera->dropReference();
    flow.reset();
    kestrel::middleware::MiddlewareManager::destroyInstance();
    proxies[1]->clearAssembler();
    for (size_t i = 0; i < extraAssemblers.size(); ++i) proxies[5 + i]->clearAssembler();
    for (NodeProxy* proxy : proxies) proxy->dropReference();
    assembler->dropReference();
    for (CustomAssembler* extra : extraAssemblers) extra->dropReference();
    effect->dropReference();
    renderer->dropReference();
    spine::setTextureLoaderCallback(nullptr);
    for (auto* texture : madeTextures()) texture->dropReference();
    madeTextures().clear();
}

Effect* SkeletonScene::makeEffect() {
    using Parameter = Technique::Parameter;
    Pass::PropertyMap properties;
    properties[hashName("texture")] = Parameter("texture", Parameter::TEXTURE_2D);
    auto* pass = new Pass("skeleton", properties, kestrel::ValueMap{});
    pass->setStage("opaque");
    pass->setCullMode(0);
    auto* technique = new Technique("skeleton", {pass});
    // Pass and technique are dropped here once handed to their owners, which leaves the caller
    // just the effect to release.
    pass->dropReference();
    auto* made = new Effect();
    made->init({technique});
    technique->dropReference();
    return made;
}

void SkeletonScene::installTextureLoader() {
    spine::setTextureLoaderCallback(whitePage);
}

void SkeletonScene::frame(float dt) {
    flow->render(proxies[0], dt);
}

void SkeletonScene::moveSkeletonNode(float x, float y) {
    placeNode(1, x, y);
}

void SkeletonScene::placeNode(size_t index, float x, float y) {
    unit->setPosition(index, x, y, 0);
    unit->dirty[index] |= NodeFlag::LocalTransform;
}

std::array<int, 4> SkeletonScene::pixelAt(float worldX, float worldY) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The frame is read from the back buffer, so this has to run after frame and before the
    // buffers are swapped.
    glReadBuffer(GL_BACK);
    uint8_t rgba[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // World x -200 reads the column 200 left of the centre; GL counts rows upwards, so world y
    // needs no flip.
    glReadPixels(int(kGameWindowWidth / 2 + worldX), int(kGameWindowHeight / 2 + worldY), 1, 1, GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

std::vector<uint8_t> SkeletonScene::readSquare(int side) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    std::vector<uint8_t> bytes(size_t(side) * size_t(side) * 4);
    // Rows come bottom first and tightly packed.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(kGameWindowWidth / 2 - side / 2, kGameWindowHeight / 2 - side / 2, side, side, GL_RGBA,
                 GL_UNSIGNED_BYTE, bytes.data());
    return bytes;
}

} // namespace spinetest
