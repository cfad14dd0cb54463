// The scene renderer's costs: a program-library request that hits its
// one-entry cache, one that hits its map, and one that misses and builds a
// program; and one frame of the forward renderer over 1 000 and 10 000 quad
// models of one material, in CPU milliseconds (llvmpipe's rasterising is kept
// out of the timing).
#include <benchmark/benchmark.h>

#include "GameWindow.h"
#include "RenderBenchSupport.h"

#include "render/gfx/DeviceGraphics.h"
#include "render/gfx/IndexBuffer.h"
#include "render/gfx/NameHash.h"
#include "render/gfx/Texture2D.h"
#include "render/gfx/VertexBuffer.h"
#include "render/gfx/VertexFormat.h"
#include "render/scene/Camera.h"
#include "render/scene/DrawModel.h"
#include "render/scene/Effect.h"
#include "render/scene/ForwardRenderer.h"
#include "render/scene/Pass.h"
#include "render/scene/ProgramLib.h"
#include "render/scene/Scene.h"
#include "render/scene/ShaderDefines.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace kestrel;
using namespace kestrel::renderer;

// Times three kinds of program request against a library holding one sprite template, then whole
// frames of quads drawn through the forward renderer. Each library benchmark builds its own
// library, so programs from one never serve another. The frame benchmark creates its GL objects
// once in QuadScene and repeats only frame(), which fills the scene and renders it. main has to
// open the window before anything touches the device, and destroys the device while that window
// still exists.
const char* const kVertex = R"(attribute vec3 a_position;
attribute vec2 a_uv0;
uniform mat4 cc_matViewProj;
uniform mat4 cc_matWorld;
varying vec2 v_uv0;
void main() { v_uv0 = a_uv0; gl_Position = cc_matViewProj * cc_matWorld * vec4(a_position, 1.0); }
)";
// USE_TINT picks one of two bodies, so a request with it true and one with it false ask for
// different programs.
const char* const kFragment = R"(uniform sampler2D mainTexture;
varying vec2 v_uv0;
void main() {
#if USE_TINT
    gl_FragColor = texture2D(mainTexture, v_uv0) * 0.5;
#else
    gl_FragColor = texture2D(mainTexture, v_uv0);
#endif
}
)";

const ProgramLib::Template kSprite{1, "sprite", kVertex, kFragment, {}};

// Name and defines stay the same throughout, so only the first request has a program to build;
// that one build falls inside the timing and is spread over all iterations.
void BM_ProgramLibLastProgramHit(benchmark::State& state) {
    ProgramLib library(DeviceGraphics::getInstance(), {kSprite});
    const ShaderDefines defines(ValueMap{{"USE_TINT", Value(true)}, {"CC_NUM_LIGHTS", Value(int32_t{0})}});
    const std::vector<const ShaderDefines*> list = {&defines};
    for (auto _ : state) {
        benchmark::DoNotOptimize(library.getProgram(hashName("sprite"), defines.hash(), list));
    }
}
BENCHMARK(BM_ProgramLibLastProgramHit);

void BM_ProgramLibMapHit(benchmark::State& state) {
    ProgramLib library(DeviceGraphics::getInstance(), {kSprite});
    const ShaderDefines a(ValueMap{{"USE_TINT", Value(true)}});
    const ShaderDefines b(ValueMap{{"USE_TINT", Value(false)}});
    const std::vector<const ShaderDefines*> listA = {&a};
    const std::vector<const ShaderDefines*> listB = {&b};
    bool flip = false;
    for (auto _ : state) {
        // Flipping before the request makes neighbouring requests differ: a, b, a, b. A cache that
        // remembers only the last program can therefore not answer, and after the first two builds
        // the map has to.
        flip = !flip;
        benchmark::DoNotOptimize(library.getProgram(hashName("sprite"), flip ? a.hash() : b.hash(), flip ? listA : listB));
    }
}
BENCHMARK(BM_ProgramLibMapHit);

void BM_ProgramLibMissBuildsAProgram(benchmark::State& state) {
    ProgramLib library(DeviceGraphics::getInstance(), {kSprite});
    int32_t serial = 0;
    for (auto _ : state) {
        // The serial puts a new value (0, 1, 2 and so on) into each iteration's defines, so no
        // request repeats an earlier one. Building and hashing the defines is part of the time
        // measured.
        const ShaderDefines defines(ValueMap{{"SERIAL", Value(serial++)}});
        benchmark::DoNotOptimize(library.getProgram(hashName("sprite"), defines.hash(), {&defines}));
    }
}
BENCHMARK(BM_ProgramLibMissBuildsAProgram)->Unit(benchmark::kMicrosecond);

// A camera over the window and n quads of one material.
class QuadScene {
public:
    explicit QuadScene(size_t n) {
        device = DeviceGraphics::getInstance();
        auto* texture = new Texture2D();
        Texture::Options options;
        options.width = options.height = 1;
        options.glFormat = GL_RGBA;
        const uint8_t white[] = {255, 255, 255, 255};
        options.images.push_back({white, 4});
        texture->init(device, options);
        renderer = new ForwardRenderer();
        renderer->init(device, {kSprite}, texture, kGameWindowWidth, kGameWindowHeight);
        // The renderer was given the texture in init, so the creator's reference ends here and the
        // destructor has no texture to release.
        texture->dropReference();

        Pass::PropertyMap properties;
        // The key is the hash of the sampler's name in the fragment shader; a different name would
        // leave the sampler without its property.
        properties[hashName("mainTexture")] = Technique::Parameter("mainTexture", Technique::Parameter::TEXTURE_2D);
        auto* pass = new Pass("sprite", properties, ValueMap{});
        // The camera below lists the same stage name; the two must agree for this pass to be
        // drawn.
        pass->setStage("opaque");
        pass->setCullMode(0);
        auto* technique = new Technique("t", {pass});
        pass->dropReference();
        effect = new Effect();
        effect->init({technique});
        technique->dropReference();
        variant = new EffectVariant(effect);

        struct Vertex {
            float x, y, u, v;
            uint8_t r, g, b, a;
        };
        // Four corners of a 2 by 2 quad, 20 bytes each (four floats and four colour bytes), 80 in
        // total. The field order has to match the PosUvColor format given to the buffer.
        const Vertex quad[] = {{0, 0, 0, 0, 255, 255, 255, 255}, {2, 0, 1, 0, 255, 255, 255, 255},
                               {0, 2, 0, 1, 255, 255, 255, 255}, {2, 2, 1, 1, 255, 255, 255, 255}};
        // Two triangles that share the edge between corners 1 and 2.
        const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
        vertices = new VertexBuffer();
        vertices->init(device, VertexFormat::PosUvColor, GL_STATIC_DRAW, quad, sizeof quad, 4);
        indexBuffer = new IndexBuffer();
        indexBuffer->init(device, GL_UNSIGNED_SHORT, GL_STATIC_DRAW, indices, sizeof indices, 6);
        for (size_t i = 0; i < n; ++i) {
            auto model = std::make_unique<DrawModel>();
            // Quads sit one unit apart in rows of 900: model 1000 lands at x = 100 - 900 = -800, y
            // = 1 - 500 = -499. The cast comes before the subtraction because i is unsigned and
            // would wrap instead of going negative.
            Mat4::translation(float(i % 900) - 900, float(i / 900 % 500) - 500, -10, model->worldMatrix);
            // All models share one variant and one pair of buffers, and differ only in their world
            // matrix.
            model->setEffect(variant);
            model->input.setVertexBuffer(vertices);
            model->input.setIndexBuffer(indexBuffer);
            models.push_back(std::move(model));
        }
        camera = new Camera();
        camera->setType(Camera::Orthographic);
        camera->setOrthoHeight(kGameWindowHeight / 2.0f);
        camera->setNear(0.1f);
        camera->setStages({"opaque"});
        scene.addCamera(camera);
        camera->dropReference();
    }

    // The models go before the variant and buffers they point to, and the renderer is released
    // last.
    ~QuadScene() {
        while (scene.getCameraCount() > 0) scene.removeCamera(scene.getCamera(0));
        models.clear();
        variant->dropReference();
        effect->dropReference();
        vertices->dropReference();
        indexBuffer->dropReference();
        renderer->dropReference();
    }

    void frame() {
        // Models are added again before every render, so filling the scene counts towards the
        // frame's time. The scene gets plain pointers; the vector keeps ownership.
        for (auto& model : models) scene.addModel(model.get());
        renderer->render(scene, 0.016f);
    }

    DeviceGraphics* device = nullptr;
    ForwardRenderer* renderer = nullptr;

private:
    Scene scene;
    Camera* camera = nullptr;
    Effect* effect = nullptr;
    EffectVariant* variant = nullptr;
    VertexBuffer* vertices = nullptr;
    IndexBuffer* indexBuffer = nullptr;
    std::vector<std::unique_ptr<DrawModel>> models;
};

void BM_RenderFrameOfQuads(benchmark::State& state) {
    QuadScene quads(size_t(state.range(0)));
    // One frame runs ahead of the loop to count its draw calls from zero, which also keeps
    // first-use work out of the timing.
    quads.device->resetDrawCalls();
    quads.frame();
    state.counters["draws"] = quads.device->getDrawCalls();
    glFinish();
    for (auto _ : state) {
        quads.frame();
        state.PauseTiming();
        // Waiting with the timer paused finishes this frame's rasterising, which would otherwise
        // run on into the next timed frame.
        glFinish();
        state.ResumeTiming();
    }
    state.counters["models"] = double(state.range(0));
}
BENCHMARK(BM_RenderFrameOfQuads)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    GameWindowScope window;
    if (!kestrel::bench::prepareBenchmarksInWindow(argc, argv, window)) {
        return 1;
    }
    kestrel::bench::SideBySideReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nProgram library, per request (CPU):\n");
    for (const char* name : {"BM_ProgramLibLastProgramHit", "BM_ProgramLibMapHit", "BM_ProgramLibMissBuildsAProgram"}) {
        // A benchmark left out by a command-line filter has no run, and its row is skipped.
        if (const auto* run = reporter.find(name)) {
            // Milliseconds times 1e6 gives nanoseconds: 0.0005 ms prints as 500.0 ns.
            std::printf("  %-34s %12.1f ns\n", name, run->millisecondsPerIteration * 1e6);
        }
    }
    std::printf("Forward renderer, one frame of quads of one material (CPU, rasterising excluded):\n");
    for (const char* models : {"1000", "10000"}) {
        if (const auto* run = reporter.find(std::string("BM_RenderFrameOfQuads/") + models)) {
            std::printf("  %6s models %12.3f ms\n", models, run->millisecondsPerIteration);
        }
    }
    kestrel::renderer::DeviceGraphics::destroy();
    return 0;
}
