// One frame of 100 copies of the mecha export (19 slots, one child armature):
// posed by the world clock and drawn by real-time displays, beside the same
// armatures played from one shared cache, beside the baseline of copying the
// same vertex and index bytes into the mesh buffer as one block. Each prints
// its CPU ms per frame and its segments (the draw ranges given to the assemblers).
// Then the same armatures as the nodes of a sprite scene drawn through the
// render flow, each in its own model space and batched in world space, with
// the draw calls the device made in the frame.
#include "RenderBenchSupport.h"

#include "dragonbones-integration/ArmatureCache.h"
#include "dragonbones-integration/CCArmatureCacheDisplay.h"
#include "dragonbones-integration/CCArmatureDisplay.h"
#include "dragonbones-integration/CCFactory.h"
#include "dragonbones-integration/CCTextureData.h"
#include "dragonbones-runtime/animation/Animation.h"
#include "dragonbones-runtime/armature/Armature.h"
#include "middleware/MeshBuffer.h"
#include "middleware/MiddlewareManager.h"
#include "middleware/MiddlewareTexture.h"
#include "render/assembler/CustomAssembler.h"
#include "render/gfx/DeviceGraphics.h"
#include "render/gfx/Texture2D.h"
#include "render/scene/Effect.h"

#include "NodeForest.h"
#include "flow/SpriteScene.h"

#include <GL/glew.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace {

using namespace dragonBones;
namespace mw = kestrel::middleware;
namespace rd = kestrel::renderer;

constexpr int kArmatures = 100;
constexpr float kFrame = 1.0f / 60;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The factory with the mecha data, one atlas texture, and one node with a
// custom assembler per armature.
class Scene {
public:
    Scene() : forest(kArmatures, 8) {
        const std::string dir = KESTREL_DRAGONBONES_FIXTURES;
        factory = CCFactory::getFactory();
        manager = mw::MiddlewareManager::getInstance();
        const std::string skeleton =
            readFile(dir + "/HelloDragonBones_mecha_1002_101d_show_mecha_1002_101d_show_ske.json");
        const std::string atlas =
            readFile(dir + "/HelloDragonBones_mecha_1002_101d_show_mecha_1002_101d_show_tex.json");
        factory->parseDragonBonesData(skeleton.c_str(), "mecha");
        auto* data = static_cast<CCTextureAtlasData*>(factory->parseTextureAtlasData(atlas.c_str(), nullptr, "mecha"));
        if (!data) return;
        const std::vector<uint8_t> texels(size_t(data->width) * size_t(data->height) * 4, 255);
        auto* native = new rd::Texture2D();
        rd::Texture::Options options;
        options.width = uint32_t(data->width);
        options.height = uint32_t(data->height);
        options.glFormat = GL_RGBA;
        options.glInternalFormat = GL_RGBA;
        options.images.push_back(rd::Texture::Image{texels.data(), texels.size()});
        native->init(rd::DeviceGraphics::getInstance(), options);
        texture = new mw::Texture2D();
        texture->setPixelsWide(int(data->width));
        texture->setPixelsHigh(int(data->height));
        texture->setNativeTexture(native);
        native->dropReference();
        data->setRenderTexture(texture);
        effect = new rd::EffectVariant();
        for (int i = 0; i < kArmatures; ++i) {
            auto* assembler = new rd::CustomAssembler();
            forest.proxy(size_t(i))->setAssembler(assembler);
            assemblers.push_back(assembler);
        }
        ready = true;
    }
    ~Scene() {
        factory->clear(true);
        factory->stopSchedule();
        CCFactory::destroyFactory();
        kestrel::drainCurrentReleasePool();
        for (rd::CustomAssembler* assembler : assemblers) assembler->dropReference();
        if (effect) effect->dropReference();
        if (texture) texture->dropReference();
        mw::MiddlewareManager::destroyInstance();
    }
    void frame() {
        manager->update(kFrame);
        manager->render(kFrame);
        glFinish();
    }
    // The draw ranges handed to the assemblers (what the batcher starts from).
    double drawCalls() const {
        size_t total = 0;
        for (const rd::CustomAssembler* assembler : assemblers) total += assembler->countIAs();
        return double(total);
    }

    bool ready = false;
    CCFactory* factory = nullptr;
    mw::MiddlewareManager* manager = nullptr;
    rd::treetest::NodeForest forest;
    std::vector<rd::CustomAssembler*> assemblers;
    rd::EffectVariant* effect = nullptr;
    mw::Texture2D* texture = nullptr;
};

void BM_HundredRealTimeArmatures(benchmark::State& state) {
    Scene scene;
    if (!scene.ready) return state.SkipWithError("the mecha export did not load");
    for (int i = 0; i < kArmatures; ++i) {
        CCArmatureDisplay* display = scene.factory->buildArmatureDisplay("mecha_1002_101d", "mecha");
        display->bindNodeProxy(scene.forest.proxy(size_t(i)));
        display->setEffect(scene.effect);
        scene.factory->add(display->getArmature());
        display->getAnimation()->play("idle");
    }
    for (auto _ : state) scene.frame();
    state.counters["segments"] = scene.drawCalls();
    state.counters["vertices"] = scene.manager->acquireMeshBuffer(5)->getVB().getWriteCursor() / 20.0;
}

void BM_HundredCachedArmatures(benchmark::State& state) {
    Scene scene;
    if (!scene.ready) return state.SkipWithError("the mecha export did not load");
    std::vector<CCArmatureCacheDisplay*> displays;
    for (int i = 0; i < kArmatures; ++i) {
        auto* display = new CCArmatureCacheDisplay("mecha_1002_101d", "mecha", "", true);
        display->bindNodeProxy(scene.forest.proxy(size_t(i)));
        display->setEffect(scene.effect);
        display->playAnimation("idle", 0);
        displays.push_back(display);
    }
    // The cache is filled once, before timing: this measures playing from it.
    for (int i = 0; i < 200; ++i) scene.frame();
    for (auto _ : state) scene.frame();
    state.counters["segments"] = scene.drawCalls();
    state.counters["vertices"] = scene.manager->acquireMeshBuffer(5)->getVB().getWriteCursor() / 20.0;
    for (CCArmatureCacheDisplay* display : displays) display->dropReference();
    ArmatureCacheMgr::destroyInstance();
}

// The armatures as the nodes of a scene drawn through the render flow (the
// middleware steps and writes them, the batcher merges what it may, the
// forward renderer draws); range(0) turns batching on. Device draw calls of
// the last frame.
void BM_HundredArmaturesThroughTheFlow(benchmark::State& state) {
    rd::flowtest::SpriteScene sprites(kArmatures, 8);
    Scene scene;
    if (!scene.ready) return state.SkipWithError("the mecha export did not load");
    // The scene's sprite material, which the forward renderer can draw.
    rd::EffectVariant* material = sprites.makeVariant({1, 1, 1, 1});
    std::vector<rd::CustomAssembler*> assemblers;
    for (int i = 0; i < kArmatures; ++i) {
        auto* assembler = new rd::CustomAssembler();
        sprites.spriteNode(size_t(i))->setAssembler(assembler);
        assemblers.push_back(assembler);
        CCArmatureDisplay* display = scene.factory->buildArmatureDisplay("mecha_1002_101d", "mecha");
        display->bindNodeProxy(sprites.spriteNode(size_t(i)));
        display->setEffect(material);
        display->setBatchEnabled(state.range(0) != 0);
        scene.factory->add(display->getArmature());
        display->getAnimation()->play("idle");
    }
    int drawCalls = 0;
    for (auto _ : state) {
        sprites.device->resetDrawCalls();
        sprites.frame(0, 0);
        glFinish();
        drawCalls = sprites.device->getDrawCalls();
    }
    state.counters["draw calls"] = drawCalls;
    for (int i = 0; i < kArmatures; ++i) sprites.spriteNode(size_t(i))->clearAssembler();
    for (rd::CustomAssembler* assembler : assemblers) assembler->dropReference();
}

// The floor under both: the same bytes a cached frame of 100 armatures
// writes, copied as one block and uploaded.
void BM_SameBytesAsOneBlock(benchmark::State& state) {
    mw::MeshBuffer mesh(5);
    const size_t vertices = size_t(kArmatures) * 19 * 4;
    std::vector<uint8_t> vertexBytes(vertices * 20, 1);
    std::vector<uint16_t> indices(size_t(kArmatures) * 19 * 6, 1);
    for (auto _ : state) {
        mesh.rewind();
        mesh.reserve(uint32_t(vertices), uint32_t(indices.size()));
        mesh.getVB().appendBytes(vertexBytes.data(), uint32_t(vertexBytes.size()));
        mesh.getIB().appendBytes(indices.data(), uint32_t(indices.size() * 2));
        mesh.uploadIndices();
        mesh.uploadVertices();
        glFinish();
    }
    state.counters["draw calls"] = 1;
}

BENCHMARK(BM_HundredRealTimeArmatures)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_HundredCachedArmatures)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_SameBytesAsOneBlock)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_HundredArmaturesThroughTheFlow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.5);

} // namespace

int main(int argc, char** argv) {
    GameWindowScope window;
    if (!kestrel::bench::prepareBenchmarksInWindow(argc, argv, window)) return 1;
    kestrel::renderer::DeviceGraphics::getInstance();
    kestrel::bench::SideBySideReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n100 mecha armatures per frame:\n");
    for (const char* name : {"BM_HundredRealTimeArmatures", "BM_HundredCachedArmatures", "BM_SameBytesAsOneBlock",
                             "BM_HundredArmaturesThroughTheFlow/0", "BM_HundredArmaturesThroughTheFlow/1"}) {
        if (const auto* figures = reporter.find(name)) {
            auto calls = figures->counters.find("draw calls");
            const bool segments = calls == figures->counters.end();
            if (segments) calls = figures->counters.find("segments");
            std::printf("  %-40s %10.3f CPU ms %8.0f %s\n", name, figures->millisecondsPerIteration,
                        calls != figures->counters.end() ? calls->second : 0.0, segments ? "segments" : "draw calls");
        }
    }
    std::printf("  (through the flow: /0 each armature in its model space, /1 batched in world space)\n");
    kestrel::renderer::DeviceGraphics::destroy();
    return 0;
}
