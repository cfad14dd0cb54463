// One frame of 1 000 draws with 10 materials through the graphics device:
// CPU time and GL calls per frame with the draw-state diff, against the same
// frame with the committed state and the GL state cache forgotten before every
// draw, so that each draw sets its whole state.
#include <benchmark/benchmark.h>

#include "GLCallLog.h"
#include "GameWindow.h"
#include "RenderBenchSupport.h"

#include "render/GLStateCache.h"
#include "render/gfx/DeviceGraphics.h"
#include "render/gfx/NameHash.h"
#include "render/gfx/Program.h"
#include "render/gfx/Texture2D.h"
#include "render/gfx/VertexBuffer.h"
#include "render/gfx/VertexFormat.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace kestrel::renderer;

constexpr int kDraws = 1000;
constexpr int kMaterials = 10;

// The offset is added straight in clip space, so a quad's place on screen comes from u_offset
// alone and no matrix uniform is needed.
const char* const kVertex = R"(#version 120
attribute vec2 a_position;
attribute vec2 a_uv0;
attribute vec4 a_color;
uniform vec2 u_offset;
varying vec2 v_uv;
varying vec4 v_color;
void main() { v_uv = a_uv0; v_color = a_color; gl_Position = vec4(a_position + u_offset, 0.0, 1.0); }
)";
const char* const kFragment = R"(#version 120
uniform sampler2D u_texture;
uniform vec4 u_tint;
varying vec2 v_uv;
varying vec4 v_color;
void main() { gl_FragColor = texture2D(u_texture, v_uv) * v_color * u_tint; }
)";

// Uniforms are set by the hash of their name: each string has to match the spelling in the shaders
// above.
const uint32_t kOffset = hashName("u_offset");
const uint32_t kTextureUniform = hashName("u_texture");
const uint32_t kTint = hashName("u_tint");

// What one draw sets besides its offset. The texture reference belongs to the material, but the
// program is borrowed from Frame::programs, where five materials share each one; releasing it
// through the materials would drop it five times.
struct Material {
    Program* program;
    Texture2D* texture;
    float tint[4];
    bool blend;
    bool depth;
};

// The scene of the frame: two programs, ten textures, one small quad.
class Frame {
public:
    Frame() {
        device = DeviceGraphics::getInstance();
        for (auto& program : programs) {
            program = new Program();
            program->init(device, kVertex, kFragment);
            program->link();
        }
        for (int i = 0; i < kMaterials; ++i) {
            auto* texture = new Texture2D();
            Texture::Options options;
            options.width = options.height = 2;
            options.glFormat = GL_RGBA;
            // 2 × 2 RGBA texels take 16 bytes, and the largest value, 20 * 9 = 180, fits a byte.
            // The options only point into this vector, so it has to outlive the init call.
            std::vector<uint8_t> texels(16, uint8_t(20 * i));
            options.images.push_back({texels.data(), texels.size()});
            texture->init(device, options);
            // Neighbouring materials always differ in program and texture. Blending falls to
            // materials 0, 3, 6 and 9, depth testing to the even ones: material 6 has both,
            // material 1 neither.
            materials.push_back({programs[i % 2], texture, {1, 1, 1, 0.1f * float(i)}, i % 3 == 0, i % 2 == 0});
        }
        // Four floats and four bytes make 20 bytes a vertex, which has to agree with the
        // PosUvColor format given to init.
        struct Vertex {
            float x, y, u, v;
            uint8_t r, g, b, a;
        };
        // Corners in strip order: the first three make one triangle, the last three the other.
        const Vertex quad[] = {{0, 0, 0, 0, 255, 255, 255, 255}, {0.01f, 0, 1, 0, 255, 255, 255, 255},
                               {0, 0.01f, 0, 1, 255, 255, 255, 255}, {0.01f, 0.01f, 1, 1, 255, 255, 255, 255}};
        vertices = new VertexBuffer();
        vertices->init(device, VertexFormat::PosUvColor, GL_STATIC_DRAW, quad, sizeof quad, 4);
        device->setViewport(0, 0, kGameWindowWidth, kGameWindowHeight);
    }

    ~Frame() {
        // Everything initialised with the device is released before the device itself is
        // destroyed.
        vertices->dropReference();
        for (Material& material : materials) material.texture->dropReference();
        for (Program* program : programs) program->dropReference();
        DeviceGraphics::destroy();
    }

    // Draws one frame; with forget set, every draw finds GL's state unknown.
    void draw(bool forget) {
        for (int i = 0; i < kDraws; ++i) {
            // Draws come sorted by material: 0 to 99 use material 0, 100 to 199 material 1, 999
            // material 9. Within a frame the material changes only nine times, which leaves the
            // diff much to skip.
            const Material& m = materials[size_t(i * kMaterials / kDraws)];
            if (forget) {
                device->invalidateCommittedState();
                glCacheInvalidate();
            }
            device->setProgram(m.program);
            device->setVertexBuffer(0, vertices);
            device->setTexture(kTextureUniform, m.texture, 0);
            device->setUniformFloat4(kTint, m.tint[0], m.tint[1], m.tint[2], m.tint[3]);
            // This value differs from draw to draw, from (-1, -1) to about (0.998, 0.4985), so the
            // offset has to be sent each time even with the diff.
            device->setUniformFloat2(kOffset, -1.0f + 0.002f * float(i), -1.0f + 0.0015f * float(i));
            if (m.blend) {
                device->enableBlend();
                device->setBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            }
            if (m.depth) {
                device->enableDepthTest();
                // All quads lie at depth 0 and neighbours overlap; GL_LEQUAL lets equal depths
                // pass where GL_LESS would reject them.
                device->setDepthFunc(GL_LEQUAL);
            }
            device->setPrimitiveType(GL_TRIANGLE_STRIP);
            device->draw(0, 4);
        }
    }

    DeviceGraphics* device = nullptr;

private:
    Program* programs[2] = {};
    std::vector<Material> materials;
    VertexBuffer* vertices = nullptr;
};

// Benchmark functions receive only their State, so the scene reaches them through this pointer,
// which main sets before the run.
Frame* frame = nullptr;

void drawFrames(benchmark::State& state, bool forget) {
    {
        // GL calls are counted over one untimed frame, and the log's scope ends before the timed
        // loop.
        GLCallLog calls;
        frame->draw(forget);
        state.counters["gl_calls"] = calls.total();
    }
    // Waits out the counted frame, so that its rendering doesn't run into the first timed one.
    glFinish();
    for (auto _ : state) {
        frame->draw(forget);
        state.PauseTiming();
        glFinish();  // llvmpipe's rasterising is not the device's cost
        state.ResumeTiming();
    }
    state.counters["draws"] = kDraws;
}

void BM_ThousandDrawsWithTheDiff(benchmark::State& state) {
    drawFrames(state, false);
}
void BM_ThousandDrawsSettingEverything(benchmark::State& state) {
    drawFrames(state, true);
}
// MinTime appends a suffix to the reported name; main's lookup still matches, as find accepts a
// slash after the name.
BENCHMARK(BM_ThousandDrawsWithTheDiff)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ThousandDrawsSettingEverything)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    GameWindowScope window;
    if (!kestrel::bench::prepareBenchmarksInWindow(argc, argv, window)) {
        return 1;
    }
    // Building the scene makes GL objects, so it waits until the window's context is known to be
    // there.
    frame = new Frame();
    kestrel::bench::SideBySideReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto* with = reporter.find("BM_ThousandDrawsWithTheDiff");
    const auto* without = reporter.find("BM_ThousandDrawsSettingEverything");
    // A benchmark filter on the command line can leave either run out; the table needs both.
    if (with && without) {
        std::printf("\n1000 draws, 10 materials, per frame:\n");
        std::printf("  %-28s %10s %12s\n", "", "GL calls", "CPU ms");
        std::printf("  %-28s %10.0f %12.3f\n", "state diff", with->counters.at("gl_calls"),
                    with->millisecondsPerIteration);
        std::printf("  %-28s %10.0f %12.3f\n", "every state set (baseline)", without->counters.at("gl_calls"),
                    without->millisecondsPerIteration);
    }
    // Deleted by hand while the window, destroyed at the end of main, still exists.
    delete frame;
    return 0;
}
