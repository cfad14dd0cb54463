// The GL command batch ("_flushCommands") per command: the reader alone over
// a stream of uniform4f commands, the whole flush (reader, checks and the GL
// call), and the baseline of the same glUniform4f calls made directly, all in
// one run on one context. Prints ns per command side by side after the run.
#include <benchmark/benchmark.h>

#include "GameWindow.h"
#include "RenderBenchSupport.h"

#include "benchmarks/support/PerCallReporter.h"
#include "render/webgl/WebGLBatchCommands.h"
#include "render/webgl/WebGLCommandBatch.h"
#include "render/webgl/WebGLCommandReader.h"
#include "render/webgl/WebGLContextState.h"

#include <cstdio>
#include <vector>

namespace {

using namespace kestrel::renderer;

constexpr int kCommands = 1000;
GLint tintLocation = -1;
std::vector<float> stream;

GLuint compile(GLenum type, const char* text) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

// A program with a vec4 uniform in use, and the stream of kCommands uniform4f
// commands that set it.
bool prepare() {
    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, "void main() { gl_Position = vec4(0.0); }"));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, "uniform vec4 u_tint; void main() { gl_FragColor = u_tint; }"));
    glLinkProgram(program);
    glUseProgram(program);
    tintLocation = glGetUniformLocation(program, "u_tint");
    for (int k = 0; k < kCommands; ++k) {
        const float command[] = {static_cast<float>(WebGLOpcode::Uniform4f), static_cast<float>(tintLocation),
                                 static_cast<float>(k % 7), 0.5f, 0.25f, 1.0f};
        stream.insert(stream.end(), std::begin(command), std::end(command));
    }
    webglReadDefaultFramebuffer();
    return tintLocation >= 0;
}

void perCommand(benchmark::State& state) {
    state.counters["calls"] = benchmark::Counter(kCommands, benchmark::Counter::kIsIterationInvariant);
}

void BM_ReaderPerCommand(benchmark::State& state) {
    for (auto _ : state) {
        WebGLCommandReader reader(stream.data(), stream.size());
        WebGLCommand command;
        uint32_t sum = 0;
        while (reader.next(command)) sum += command.opcode;
        benchmark::DoNotOptimize(sum);
    }
    perCommand(state);
}

void BM_FlushPerUniform4f(benchmark::State& state) {
    const WebGLBytes bytes{stream.data(), stream.size() * sizeof(float)};
    for (auto _ : state) {
        benchmark::DoNotOptimize(webgl::flushCommands(static_cast<uint32_t>(stream.size()), bytes));
    }
    perCommand(state);
}

void BM_DirectUniform4f(benchmark::State& state) {
    for (auto _ : state) {
        for (int k = 0; k < kCommands; ++k) glUniform4f(tintLocation, static_cast<float>(k % 7), 0.5f, 0.25f, 1.0f);
    }
    perCommand(state);
}

BENCHMARK(BM_ReaderPerCommand);
BENCHMARK(BM_FlushPerUniform4f);
BENCHMARK(BM_DirectUniform4f);

} // namespace

int main(int argc, char** argv) {
    GameWindowScope window;
    if (!kestrel::bench::prepareBenchmarksInWindow(argc, argv, window) || !prepare()) {
        return 1;
    }
    kestrel::bench::PerCallReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& figures = reporter.nanosecondsPerCall;
    const auto figure = [&](const char* name) {
        const auto found = figures.find(name);
        return found == figures.end() ? -1.0 : found->second;
    };
    const double flush = figure("BM_FlushPerUniform4f");
    const double direct = figure("BM_DirectUniform4f");
    std::printf("\nper uniform4f command, ns:\n");
    std::printf("  reader alone                 %8.2f\n", figure("BM_ReaderPerCommand"));
    std::printf("  flush (reader + executor+GL) %8.2f\n", flush);
    std::printf("  glUniform4f direct (baseline)%8.2f\n", direct);
    std::printf("  batch's own cost             %8.2f\n", flush - direct);
    return 0;
}
