// One frame of middleware geometry: 100 renderers of 400 vertices (100
// quads each) written quad by quad into the shared mesh buffer and uploaded
// by the manager, beside the same bytes written as one block and uploaded
// once (the baseline).
#include "RenderBenchSupport.h"

#include "middleware/MeshBuffer.h"
#include "middleware/MiddlewareManager.h"
#include "render/gfx/DeviceGraphics.h"

#include <GL/glew.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using kestrel::middleware::IMiddleware;
using kestrel::middleware::MeshBuffer;
using kestrel::middleware::MiddlewareManager;

// Together these make 40 000 vertices, which stays below the 65 536 that a 16-bit index can tell
// apart. The summary printed in main spells the numbers out and has to follow a change here.
constexpr uint32_t kRenderers = 100;
constexpr uint32_t kVerticesPerRenderer = 400;

// Five 4-byte fields give 20 bytes without padding. The write cursors count in bytes, so this size
// decides how far they move.
struct Vertex {
    float x, y, u, v;
    uint32_t color;
};

// Only render does work here; the empty update leaves just the manager's own walk over its list in
// that half of the frame.
class QuadWriter : public IMiddleware {
public:
    QuadWriter(MiddlewareManager& manager, uint32_t order) : manager(manager), order(order) {}
    void update(float) override {}
    void render(float) override {
        MeshBuffer* mesh = manager.acquireMeshBuffer(5);
        for (uint32_t q = 0; q < kVerticesPerRenderer / 4; ++q) {
            // Space is reserved for each quad before the vertex offset and the write pointers are
            // read, and they are read again after every reserve, so none is used across one. When
            // a reserve fails, the renderer gives up its remaining quads for this frame.
            if (!mesh->reserve(4, 6).reserved) return;
            const uint32_t first = mesh->getVertexOffset();
            auto* v = reinterpret_cast<Vertex*>(mesh->getVB().getCurrentBuffer());
            const float x = float(q), y = float(order);
            v[0] = {x, y, 0, 0, 0xFFFFFFFF};
            v[1] = {x + 1, y, 1, 0, 0xFFFFFFFF};
            v[2] = {x, y + 1, 0, 1, 0xFFFFFFFF};
            v[3] = {x + 1, y + 1, 1, 1, 0xFFFFFFFF};
            // Writing through the raw pointer does not move the cursor, so it is advanced by hand,
            // 4 * 20 = 80 bytes a quad. Without this the next quad would overwrite this one.
            mesh->getVB().setWriteCursor(mesh->getVB().getWriteCursor() + 4 * sizeof(Vertex));
            auto* i = reinterpret_cast<uint16_t*>(mesh->getIB().getCurrentBuffer());
            const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
            // The corner numbers are relative to the quad, so the offset of its first vertex is
            // added. With first = 8 the two triangles become 8, 9, 10 and 10, 9, 11, sharing the
            // edge between 9 and 10.
            for (int k = 0; k < 6; ++k) i[k] = uint16_t(first + quad[k]);
            // Six indices of 2 bytes each.
            mesh->getIB().setWriteCursor(mesh->getIB().getWriteCursor() + 12);
        }
    }
    uint32_t getVisitOrder() override { return order; }

private:
    MiddlewareManager& manager;
    uint32_t order;
};

void BM_HundredRenderersOf400Vertices(benchmark::State& state) {
    MiddlewareManager manager;
    std::vector<std::unique_ptr<QuadWriter>> writers;
    for (uint32_t r = 0; r < kRenderers; ++r) {
        // The manager is handed raw pointers, so each writer is allocated on its own and keeps its
        // address while the vector grows. The orders run from 1 to 100, with no two alike.
        writers.push_back(std::make_unique<QuadWriter>(manager, r + 1));
        manager.addMiddleware(writers.back().get());
    }
    for (auto _ : state) {
        manager.update(0.016f);
        manager.render(0.016f);
        // Waits until GL has carried out the frame's commands, so that queued uploads do not spill
        // over into the next iteration.
        glFinish();
    }
    state.counters["vertices"] = kRenderers * kVerticesPerRenderer;
}

void BM_SameBytesAsOneBlock(benchmark::State& state) {
    MeshBuffer mesh(5);
    // The values do not matter, only the amounts: 800 000 bytes of vertices here and 60 000
    // indices, or 120 000 bytes, below, as much as the 10 000 quads of the other benchmark.
    std::vector<Vertex> vertices(kRenderers * kVerticesPerRenderer, Vertex{1, 2, 0, 1, 0xFFFFFFFF});
    std::vector<uint16_t> indices(kRenderers * kVerticesPerRenderer / 4 * 6, 1);
    for (auto _ : state) {
        // Every iteration writes the whole block again from the front. The cursors are set to
        // total sizes below, not advanced, which relies on this rewind.
        mesh.rewind();
        mesh.reserve(uint32_t(vertices.size()), uint32_t(indices.size()));
        std::memcpy(mesh.getVB().getCurrentBuffer(), vertices.data(), vertices.size() * sizeof(Vertex));
        mesh.getVB().setWriteCursor(uint32_t(vertices.size() * sizeof(Vertex)));
        std::memcpy(mesh.getIB().getCurrentBuffer(), indices.data(), indices.size() * 2);
        mesh.getIB().setWriteCursor(uint32_t(indices.size() * 2));
        mesh.uploadIndices();
        mesh.uploadVertices();
        glFinish();
    }
    state.counters["vertices"] = double(vertices.size());
}

BENCHMARK(BM_HundredRenderersOf400Vertices)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_SameBytesAsOneBlock)->Unit(benchmark::kMillisecond)->MinTime(0.5);

} // namespace

// The window is the first local and so the last to be destroyed, after the graphics device has
// been taken down explicitly at the end.
int main(int argc, char** argv) {
    GameWindowScope window;
    if (!kestrel::bench::prepareBenchmarksInWindow(argc, argv, window)) return 1;
    kestrel::renderer::DeviceGraphics::getInstance();
    kestrel::bench::SideBySideReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto* renderers = reporter.find("BM_HundredRenderersOf400Vertices");
    const auto* block = reporter.find("BM_SameBytesAsOneBlock");
    // Either result may be absent when a filter picks the benchmarks, and the comparison is
    // printed only with both.
    if (renderers && block) {
        std::printf("\n40 000 vertices written and uploaded per frame:\n");
        std::printf("  %-40s %10.3f CPU ms\n", "100 renderers of 400 vertices", renderers->millisecondsPerIteration);
        std::printf("  %-40s %10.3f CPU ms\n", "one block of the same bytes (baseline)", block->millisecondsPerIteration);
    }
    kestrel::renderer::DeviceGraphics::destroy();
    return 0;
}
