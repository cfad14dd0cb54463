// One frame of particles: 10 systems of 1 000 live particles (steady
// emission and death) simulated and written into the shared mesh buffer by
// the middleware manager, beside the same number of plain position updates
// in a loop (the baseline).
#include "RenderBenchSupport.h"

#include "NodeUnits.h"

#include "middleware/MiddlewareManager.h"
#include "middleware/ParticleSimulator.h"
#include "render/assembler/CustomAssembler.h"
#include "render/gfx/DeviceGraphics.h"
#include "render/scene/Effect.h"
#include "render/tree/NodeProxy.h"

#include <GL/glew.h>

#include <vector>

namespace {

using kestrel::ParticleSimulator;
using kestrel::middleware::MiddlewareManager;
namespace renderer = kestrel::renderer;

// The baseline takes its 10 000 points from the same two constants, so the loads change together;
// the text printed in main does not follow them.
constexpr uint32_t kSystems = 10;
constexpr uint32_t kParticles = 1000;
constexpr float kStep = 0.016f;

void BM_TenSystemsOf1000Particles(benchmark::State& state) {
    renderer::NodeMemPool pool;
    renderer::treetest::NodeUnit unit(kSystems);
    unit.bind(pool, 0);
    // The effect, nodes, assemblers and simulators all come from new, and this function drops its
    // own reference to each at the end.
    auto* effect = new renderer::Effect();
    std::vector<renderer::NodeProxy*> nodes;
    std::vector<renderer::CustomAssembler*> assemblers;
    std::vector<ParticleSimulator*> systems;
    for (uint32_t s = 0; s < kSystems; ++s) {
        // The proxy names unit 0 and slot s, matching the unit bound as 0 above with room for
        // kSystems nodes.
        nodes.push_back(new renderer::NodeProxy(0, s, "n", "particles"));
        assemblers.push_back(new renderer::CustomAssembler());
        nodes.back()->setAssembler(assemblers.back());
        auto* sim = new ParticleSimulator();
        sim->bindNodeProxy(nodes.back());
        sim->setEffect(effect);
        sim->updateUVs({0, 1, 1, 1, 0, 0, 1, 0});
        sim->setTotalParticles(kParticles);
        // At 1 000 births a second and a life of about one second, some 1 000 particles are live
        // at once, which is also the total allowed. Changing one of these settings alone shifts
        // the load being measured.
        sim->setLife(1);
        sim->setLifeVar(0.2f);
        sim->setEmissionRate(kParticles);  // steady: as many born as die
        sim->setStartSize(8);
        sim->setEndSize(2);
        sim->setSpeed(100);
        sim->setAngleVar(180);
        sim->setGravity(0, -50, 0);
        sim->setRadialAccel(10);
        sim->setTangentialAccel(5);
        // Spreads the position types 0, 1 and 2 over the systems: four get type 0 (0, 3, 6 and 9)
        // and three each get the others, so no single type decides the figure.
        sim->setPositionType(s % 3);
        sim->onEnable();
        sim->reset();
        systems.push_back(sim);
    }
    MiddlewareManager* manager = MiddlewareManager::getInstance();
    // 200 steps of 0.016 make 3.2 seconds, about three lifetimes, so births and deaths have
    // levelled out before timing begins. Only render is called here, so the filling depends on it
    // to move the simulation on.
    for (int f = 0; f < 200; ++f) manager->render(kStep);  // fill to the total
    double live = 0;
    for (auto _ : state) {
        manager->update(kStep);
        manager->render(kStep);
        glFinish();
    }
    // Counted once after the timed loop and before the systems are released, so that the report
    // shows how many particles the last frame really held.
    for (ParticleSimulator* sim : systems) live += sim->getParticleCount();
    state.counters["particles"] = live;
    // References are dropped from the users down to what they use: simulators, then nodes,
    // assemblers and the effect. The manager goes last, so that a repeated call of this function,
    // which the library makes while it settles the iteration count, begins with a new one.
    for (ParticleSimulator* sim : systems) sim->dropReference();
    for (renderer::NodeProxy* node : nodes) node->dropReference();
    for (renderer::CustomAssembler* assembler : assemblers) assembler->dropReference();
    effect->dropReference();
    MiddlewareManager::destroyInstance();
}

void BM_PlainPositionUpdates(benchmark::State& state) {
    struct Point {
        float x, y, vx, vy;
    };
    std::vector<Point> points(kSystems * kParticles, Point{0, 0, 1, 2});
    for (auto _ : state) {
        for (Point& p : points) {
            // Velocity is updated before position. In the first step vy goes from 2 to 1.2, as 50
            // * 0.016 is 0.8, and y then moves by 0.0192.
            p.vy -= 50 * kStep;
            p.x += p.vx * kStep;
            p.y += p.vy * kStep;
        }
        // These two make the compiler treat the points as read, so it cannot drop the loop whose
        // results nobody uses.
        benchmark::DoNotOptimize(points.data());
        benchmark::ClobberMemory();
    }
    state.counters["particles"] = double(points.size());
}

BENCHMARK(BM_TenSystemsOf1000Particles)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_PlainPositionUpdates)->Unit(benchmark::kMillisecond)->MinTime(0.5);

} // namespace

int main(int argc, char** argv) {
    GameWindowScope window;
    if (!kestrel::bench::prepareBenchmarksInWindow(argc, argv, window)) return 1;
    // The device is set up before any benchmark runs and destroyed before main returns, while the
    // window that was declared first still exists.
    renderer::DeviceGraphics::getInstance();
    kestrel::bench::SideBySideReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto* systems = reporter.find("BM_TenSystemsOf1000Particles");
    const auto* plain = reporter.find("BM_PlainPositionUpdates");
    // Printed only when both benchmarks ran, since a filter may have left one out.
    if (systems && plain) {
        std::printf("\n10 000 particles per frame:\n");
        std::printf("  %-50s %10.3f CPU ms\n", "10 systems of 1 000, simulated, written, uploaded",
                    systems->millisecondsPerIteration);
        std::printf("  %-50s %10.3f CPU ms\n", "plain position updates (baseline)", plain->millisecondsPerIteration);
    }
    renderer::DeviceGraphics::destroy();
    return 0;
}
