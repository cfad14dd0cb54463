// Matrix products and point transforms, which run per node per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/math/Mat4.h"
#include "core/math/Vec3.h"

namespace {

using kestrel::Mat4;
using kestrel::Vec3;

// Times matrix products and point transforms on inputs built once, ahead of the timed loops, so
// allocation and trigonometry stay out of the figures. sampleTransform mixes a translation, a Z
// rotation and an unequal scale, giving the benchmarks a matrix that is not a plain identity. Each
// loop overwrites the same output on every iteration.
Mat4 sampleTransform(float angle) {
    Mat4 m;
    Mat4::translation(1, 2, 3, m);
    m.rotateByZ(angle);
    m.scaleBy(1.5f, 0.5f, 2.0f);
    return m;
}

void BM_Mat4Multiply(benchmark::State& state) {
    const Mat4 a = sampleTransform(0.3f);
    const Mat4 b = sampleTransform(1.1f);
    Mat4 out;
    for (auto _ : state) {
        Mat4::product(a, b, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Mat4Multiply);

void BM_Mat4MultiplyChain(benchmark::State& state) {
    // A parent-to-child chain of world matrices, as a node tree walk computes them.
    std::vector<Mat4> locals(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < locals.size(); ++i) locals[i] = sampleTransform(0.01f * static_cast<float>(i));
    std::vector<Mat4> worlds(locals.size());
    for (auto _ : state) {
        // The root has no parent, so its world matrix is a plain copy. This needs a chain of at
        // least one matrix.
        worlds[0] = locals[0];
        // Each product reads the world matrix written just before it, so the steps must run in
        // order and their delays add up.
        for (size_t i = 1; i < locals.size(); ++i) Mat4::product(worlds[i - 1], locals[i], worlds[i]);
        // Handing over the pointer makes the buffer visible to outside code; the clobber then
        // counts as a read of it, so the stores can't be dropped.
        benchmark::DoNotOptimize(worlds.data());
        benchmark::ClobberMemory();
    }
    // Counts matrices, not products: with 1024 there are 1023 products and one copy per iteration.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Mat4MultiplyChain)->Arg(1024);

void BM_TransformPoints(benchmark::State& state) {
    const Mat4 m = sampleTransform(0.7f);
    std::vector<Vec3> points(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < points.size(); ++i) {
        const float f = static_cast<float>(i);
        points[i] = {std::sin(f), std::cos(f), f * 0.001f};
    }
    std::vector<Vec3> out(points.size());
    for (auto _ : state) {
        // A w of 1 makes the translation act on the point; with 0 only rotation and scale would.
        for (size_t i = 0; i < points.size(); ++i) m.transform(points[i].x, points[i].y, points[i].z, 1.0f, out[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TransformPoints)->Arg(4096);

void BM_TransformPointsProjective(benchmark::State& state) {
    Mat4 m;
    Mat4::perspective(60, 16.0f / 9.0f, 0.1f, 1000, m);
    m.multiplyBy(sampleTransform(0.2f));
    std::vector<Vec3> points(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < points.size(); ++i) {
        const float f = static_cast<float>(i);
        points[i] = {std::sin(f), std::cos(f), -1.0f - f * 0.01f};
    }
    std::vector<Vec3> out(points.size());
    for (auto _ : state) {
        // Uses Vec3::transformByMat4 where BM_TransformPoints calls Mat4::transform, so the two
        // figures differ in the call as well as in the matrix.
        for (size_t i = 0; i < points.size(); ++i) out[i].transformByMat4(points[i], m);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TransformPointsProjective)->Arg(4096);

} // namespace

BENCHMARK_MAIN();
