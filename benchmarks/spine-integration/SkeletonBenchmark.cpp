// One frame of 100 animated skeletons of 30 bones (a chain, one region per
// bone) through the render flow, live and in cached mode, each in its own model
// space and batched in world space (one atlas and effect: one draw), beside
// the same frame without skeletons (the baseline): CPU ms per frame and the
// device's draw calls.
#include "RenderBenchSupport.h"
#include "SkeletonScene.h"

#include "render/gfx/DeviceGraphics.h"
#include "spine-integration/SkeletonAnimation.h"
#include "spine-integration/SkeletonCacheAnimation.h"
#include "spine-integration/SkeletonDataGlue.h"
#include "tests/support/TemporaryTree.h"

#include <GL/glew.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Renders the same scene with no skeletons, with live ones and with cached ones, to show what each
// mode adds to a frame. The skeleton is generated as text, written to temporary files, loaded once
// by Bench and stored under kUUID, where each animation finds it. A benchmark builds a Bench,
// attaches its animations to the scene's nodes, calls run, and drops them before the Bench goes.
// main keeps the window and the device alive around all of this.
constexpr size_t kSkeletons = 100;
constexpr int kBones = 30;
const char* const kUUID = "bench-chain";

std::string chainAtlas() {
    // The page has a single region, `link`, which every bone's slot uses, so all skeletons draw
    // from one texture.
    return "\nchain.png\nsize: 16,16\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n"
           "link\n  rotate: false\n  xy: 0, 0\n  size: 8, 8\n  orig: 8, 8\n  offset: 0, 0\n  index: -1\n";
}

// Bone i follows bone i - 1 at 6 units; every bone sways by up to 10 degrees a second.
std::string chainSkeleton() {
    // Four JSON fragments grow side by side in the loop and are joined at the end. b0 is written
    // here because the root has no parent and needs no comma before it.
    std::string bones = "{ \"name\": \"b0\" }", slots, attachments, timelines;
    for (int i = 0; i < kBones; ++i) {
        const std::string name = "b" + std::to_string(i);
        // For i = 2 this adds b2 with parent b1 at x = 6.
        if (i > 0)
            bones += ", { \"name\": \"" + name + "\", \"parent\": \"b" + std::to_string(i - 1) +
                     "\", \"x\": 6, \"length\": 6 }";
        // The std::string around the separator is required, as two character pointers cannot be
        // added.
        slots += std::string(i ? ", " : "") + "{ \"name\": \"s" + std::to_string(i) + "\", \"bone\": \"" + name +
                 "\", \"attachment\": \"link\" }";
        attachments += std::string(i ? ", " : "") + "\"s" + std::to_string(i) +
                       "\": { \"link\": { \"width\": 6, \"height\": 6 } }";
        // Each bone turns from 0 to 10 degrees at half a second and back to 0 at one second, a
        // missing angle counting as 0. Children inherit rotation, so at the half second the last
        // of the 30 bones is turned by 30 * 10 = 300 degrees.
        timelines += std::string(i ? ", " : "") + "\"" + name +
                     "\": { \"rotate\": [ { \"time\": 0 }, { \"time\": 0.5, \"angle\": 10 }, { \"time\": 1 } ] }";
    }
    return "{ \"skeleton\": { \"spine\": \"3.8.99\" }, \"bones\": [ " + bones + " ], \"slots\": [ " + slots +
           " ], \"skins\": [ { \"name\": \"default\", \"attachments\": { " + attachments +
           " } } ], \"animations\": { \"sway\": { \"bones\": { " + timelines + " } } } }";
}

struct Bench {
    std::unique_ptr<spinetest::SkeletonScene> scene;
    kestrel::test::TemporaryTree files;

    Bench() {
        scene = std::make_unique<spinetest::SkeletonScene>(kSkeletons);
        // Must come before the atlas is built, which asks the loader for its page; chain.png is
        // only a name here, and no such file is written to the tree.
        scene->installTextureLoader();
        // Ten nodes to a row, 190 apart across and 100 apart in height: i = 37 gives node 42 at x
        // = -900 + 7 * 190 = 430, y = -500 + 3 * 100 = -200.
        for (size_t i = 0; i < kSkeletons; ++i)
            scene->placeNode(5 + i, -900 + float(i % 10) * 190, -500 + float(i / 10) * 100);
        auto* atlas = new spine::Atlas(spine::String(files.write("chain.atlas", chainAtlas())),
                                       spine::EngineTextureLoader::shared());
        // The reader resolves each `link` attachment through this loader, so the atlas has to be
        // loaded first.
        auto* loader = new spine::EngineAtlasAttachmentLoader(atlas);
        spine::SkeletonJson reader(loader);
        spine::SkeletonData* data =
            reader.readSkeletonDataFile(spine::String(files.write("chain.json", chainSkeleton())));
        if (!data) std::fprintf(stderr, "cannot read the chain skeleton: %s\n", reader.getError().str().c_str());
        // Data, atlas and loader are handed over together under the key; the destructor releases
        // them by that key and deletes none of them itself.
        spine::SkeletonDataMgr::getInstance()->storeSkeletonData(kUUID, data, atlas, loader, {});
    }
    ~Bench() {
        // Cached frames go first, then the skeleton data they were made from, and the scene last.
        spine::SkeletonCacheMgr::destroyInstance();
        spine::SkeletonDataMgr::getInstance()->releaseSkeletonData(kUUID);
        scene.reset();
    }
    // Renders frames, counting the draw calls of the last one.
    void run(benchmark::State& state) {
        for (int i = 0; i < 90; ++i) scene->frame();  // cached mode records its second here
        int drawCalls = 0;
        for (auto _ : state) {
            // Resetting in every iteration keeps the count to a single frame instead of a running
            // total.
            scene->device->resetDrawCalls();
            scene->frame();
            // Finishing inside the timed loop stops one frame's GL work from queueing up behind
            // the next.
            glFinish();
            drawCalls = scene->device->getDrawCalls();
        }
        state.counters["draw calls"] = drawCalls;
    }
};

void BM_FrameWithoutSkeletons(benchmark::State& state) {
    // The nodes and skeleton data are set up here as well, so the difference to the other
    // benchmarks comes from the animations alone.
    Bench bench;
    bench.run(state);
}

void BM_LiveSkeletons(benchmark::State& state) {
    Bench bench;
    std::vector<spine::SkeletonAnimation*> skeletons;
    for (size_t i = 0; i < kSkeletons; ++i) {
        auto* skeleton = new spine::SkeletonAnimation();
        skeleton->initWithUUID(kUUID);
        // The benchmark argument selects the mode: 0 draws in model space, 1 batches in world
        // space.
        skeleton->setBatchEnabled(state.range(0) != 0);
        skeleton->bindNodeProxy(bench.scene->extraSkeletonNode(i));
        skeleton->setEffect(bench.scene->effect);
        // Looping keeps the bones moving after the one-second animation ends, so every timed frame
        // has a pose to compute.
        skeleton->setAnimation(0, "sway", true);
        skeletons.push_back(skeleton);
    }
    bench.run(state);
    // Dropped before `bench` leaves scope, because its destructor releases the data the skeletons
    // use.
    for (auto* skeleton : skeletons) skeleton->dropReference();
}

void BM_CachedSkeletons(benchmark::State& state) {
    Bench bench;
    std::vector<spine::SkeletonCacheAnimation*> skeletons;
    for (size_t i = 0; i < kSkeletons; ++i) {
        auto* skeleton = new spine::SkeletonCacheAnimation(kUUID, true);
        skeleton->setBatchEnabled(state.range(0) != 0);
        skeleton->bindNodeProxy(bench.scene->extraSkeletonNode(i));
        skeleton->setEffect(bench.scene->effect);
        // Looped as in the live benchmark, so both modes play the same motion.
        skeleton->setAnimation("sway", true);
        skeletons.push_back(skeleton);
    }
    bench.run(state);
    for (auto* skeleton : skeletons) skeleton->dropReference();
}

BENCHMARK(BM_FrameWithoutSkeletons)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_LiveSkeletons)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_CachedSkeletons)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.5);

} // namespace

int main(int argc, char** argv) {
    GameWindowScope window;
    if (!kestrel::bench::prepareBenchmarksInWindow(argc, argv, window)) return 1;
    kestrel::renderer::DeviceGraphics::getInstance();
    kestrel::bench::SideBySideReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%zu skeletons of %d bones, one frame:\n", kSkeletons, kBones);
    // Each pair is the name a run is looked up by, with its argument after the slash, and the
    // label printed for it.
    const char* names[][2] = {{"BM_FrameWithoutSkeletons", "no skeletons (baseline)"},
                              {"BM_LiveSkeletons/0", "live, model space"},
                              {"BM_LiveSkeletons/1", "live, batched"},
                              {"BM_CachedSkeletons/0", "cached, model space"},
                              {"BM_CachedSkeletons/1", "cached, batched"}};
    for (const auto& name : names) {
        const auto* figures = reporter.find(name[0]);
        if (!figures) continue;
        const auto calls = figures->counters.find("draw calls");
        // A run without the counter shows -1 draw calls.
        std::printf("  %-26s %8.3f CPU ms  %4.0f draw calls\n", name[1], figures->millisecondsPerIteration,
                    calls == figures->counters.end() ? -1.0 : calls->second);
    }
    // Every Bench is gone by now, and the window, declared first, outlives the device.
    kestrel::renderer::DeviceGraphics::destroy();
    return 0;
}
