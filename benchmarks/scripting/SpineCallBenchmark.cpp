// One bound member call of the "spine" namespace (a skeleton animation's
// setTimeScale, one number) beside the binding kit's own one-number member
// and a bare V8 callback doing the same work, in the same run. Prints ns per
// call and the spine/kit and spine/bare ratios after the run.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "benchmarks/support/BareV8Baseline.h"
#include "benchmarks/support/PerCallReporter.h"
#include "scripting/auto/SpineBindings.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "scripting/kit/Kit.h"

namespace {

using kestrel::bench::callFromScript;

// Sets the same one-number member call on three targets: a spine animation, a Probe bound through
// the kit, and a plain object with a bare V8 callback. registerBenchmarkModule creates the three
// as script globals, and a single script loop drives whichever one a benchmark names. main adds
// the spine bindings ahead of this module because the module's script constructs a spine object,
// then prints one row with both ratios.
class Probe {
public:
    void setTimeScale(float value) { timeScale = value; }
    float timeScale = 1;
};

// The bare callback's own native, separate from the one that `new bench.Probe()` creates.
Probe bareProbe;

// Has to be a constant expression, since registerClass takes it as a template argument. The form
// declares one float in and nothing back.
constexpr auto probeClass = kit::boundClass<Probe>(
    "Probe", "js_bench_Probe_", kit::constructor<>(),
    kit::function("setTimeScale", kit::form<kit::Void(kit::Float)>(&Probe::setTimeScale)));

void bareSetTimeScale(const v8::FunctionCallbackInfo<v8::Value>& info) {
    if (info.Length() != 1 || !info[0]->IsNumber()) return;
    // Script numbers are doubles, so the value is narrowed to float: 16777217 is stored as
    // 16777216.
    bareProbe.setTimeScale(static_cast<float>(info[0].As<v8::Number>()->Value()));
}

bool registerBenchmarkModule(se::Object* global) {
    // The class must be registered before the script below can construct bench.Probe.
    kit::registerModule(global, "bench", {kit::registerClass<probeClass>});
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->evalString("var animation = new spine.SkeletonAnimation(); var probe = new bench.Probe(); var bare = {};");
    se::Value bare;
    global->getProperty("bare", &bare);
    kestrel::bench::defineBareFunction(bare.toObject()->getV8Object(), "setTimeScale", &bareSetTimeScale);
    return engine->evalString("function loop(t, n) { for (let i = 0; i < n; i++) t.setTimeScale(i); }");
}

void BM_SpineSetTimeScale(benchmark::State& state) { callFromScript(state, "loop", "animation"); }
void BM_KitSetTimeScale(benchmark::State& state) { callFromScript(state, "loop", "probe"); }
void BM_BareSetTimeScale(benchmark::State& state) { callFromScript(state, "loop", "bare"); }

BENCHMARK(BM_SpineSetTimeScale);
BENCHMARK(BM_KitSetTimeScale);
BENCHMARK(BM_BareSetTimeScale);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    se::setScriptLogSink([](FILE*, std::string_view) {});
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->addBeforeInitHook([] { JSBTypeRegistry::init(); });
    engine->addRegisterCallback(&registerSpineBindings);
    engine->addRegisterCallback(&registerBenchmarkModule);
    if (!engine->start()) {
        fprintf(stderr, "script engine did not start\n");
        return 1;
    }
    kestrel::bench::PerCallReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto& ns = reporter.nanosecondsPerCall;
    // The row needs all three figures, so a filtered run that leaves one out prints no table.
    if (ns.count("BM_SpineSetTimeScale") && ns.count("BM_KitSetTimeScale") && ns.count("BM_BareSetTimeScale")) {
        const double spine = ns.at("BM_SpineSetTimeScale"), kitCall = ns.at("BM_KitSetTimeScale"),
                     bareCall = ns.at("BM_BareSetTimeScale");
        printf("%-14s %10s %10s %10s %10s %10s\n", "member", "spine ns", "kit ns", "bare ns", "spine/kit",
               "spine/bare");
        // A zero time in a divisor prints a ratio of 0.00 instead of dividing by it.
        printf("%-14s %10.2f %10.2f %10.2f %10.2f %10.2f\n", "setTimeScale", spine, kitCall, bareCall,
               kitCall > 0 ? spine / kitCall : 0.0, bareCall > 0 ? spine / bareCall : 0.0);
    }

    // The engine is torn down before the type registry that its bindings were set up with.
    se::ScriptEngine::destroyInstance();
    JSBTypeRegistry::destroy();
    se::setScriptLogSink(nullptr);
    benchmark::Shutdown();
    return 0;
}
