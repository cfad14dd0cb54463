// The cost of one call from script into a bound native function beside a bare
// V8 function-template callback doing the same work, and of one gameTick
// dispatch. Prints ns per call and the bound/bare ratios after the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "benchmarks/support/BareV8Baseline.h"
#include "benchmarks/support/PerCallReporter.h"
#include "scripting/jswrapper/v8/FunctionEntry.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/manual/ScriptEventDispatcher.h"

namespace {

using kestrel::bench::defineBareFunction;
using kestrel::bench::PerCallReporter;

// Times script calls into native functions, bound and bare, and the dispatch of one game tick. The
// engine's start runs registerBenchmarkFunctions, which puts the four natives and the script loops
// on the global object; the benchmarks then refer to them by name. All four natives add to this
// one accumulator, which gives bound and bare versions the same work and a result that can be
// observed. main prints each time, then the bound/bare ratios.
double accumulator = 0;

bool boundNoArguments(se::CallContext&) {
    accumulator += 1;
    return true;
}

bool boundThreeNumbers(se::CallContext& context) {
    const se::ValueList& args = context.args();
    // Returning false reports the call as failed to the entry wrapper, whereas the bare version
    // just returns; the loops pass three numbers, so neither path is taken while timing.
    if (args.size() != 3 || !args[0].isNumber() || !args[1].isNumber() || !args[2].isNumber()) return false;
    accumulator += args[0].toNumber() + args[1].toNumber() + args[2].toNumber();
    return true;
}

void bareNoArguments(const v8::FunctionCallbackInfo<v8::Value>&) { accumulator += 1; }

void bareThreeNumbers(const v8::FunctionCallbackInfo<v8::Value>& info) {
    // The type checks must come before As<v8::Number>(), which casts without converting.
    if (info.Length() != 3 || !info[0]->IsNumber() || !info[1]->IsNumber() || !info[2]->IsNumber()) return;
    accumulator += info[0].As<v8::Number>()->Value() + info[1].As<v8::Number>()->Value() +
                   info[2].As<v8::Number>()->Value();
}

bool registerBenchmarkFunctions(se::Object* global) {
    // The native is a template argument, so each bound function gets its own V8 callback with its
    // target fixed at compile time.
    global->defineFunction("boundNoArguments", &se::nativeFunctionEntry<boundNoArguments>);
    global->defineFunction("boundThreeNumbers", &se::nativeFunctionEntry<boundThreeNumbers>);
    const v8::Local<v8::Object> globalObject = global->getV8Object();
    defineBareFunction(globalObject, "bareNoArguments", &bareNoArguments);
    defineBareFunction(globalObject, "bareThreeNumbers", &bareThreeNumbers);
    // The loops take the function as a parameter, so bound and bare run through the same script.
    // With n = 2, loop3 adds 0 + 2.5 + 3 and 1 + 2.5 + 3, 12 in total. gameTick is the handler for
    // the dispatch benchmark and stores its argument so that it has an effect.
    return se::ScriptEngine::getInstance()->evalString(
        "function loop0(f, n) { for (let i = 0; i < n; i++) f(); }"
        "function loop3(f, n) { for (let i = 0; i < n; i++) f(i, 2.5, 3); }"
        "function gameTick(ms) { globalThis.lastTick = ms; }");
}

// The shared timed loop, with the calls' sum kept alive past it.
void callFromScript(benchmark::State& state, const char* runner, const char* function) {
    // The qualification is needed: without it the name would find this wrapper, which would call
    // itself without end.
    kestrel::bench::callFromScript(state, runner, function);
    benchmark::DoNotOptimize(accumulator);
}

void BM_BoundNoArguments(benchmark::State& state) { callFromScript(state, "loop0", "boundNoArguments"); }
void BM_BareNoArguments(benchmark::State& state) { callFromScript(state, "loop0", "bareNoArguments"); }
void BM_BoundThreeNumbers(benchmark::State& state) { callFromScript(state, "loop3", "boundThreeNumbers"); }
void BM_BareThreeNumbers(benchmark::State& state) { callFromScript(state, "loop3", "bareThreeNumbers"); }

void BM_GameTickDispatch(benchmark::State& state) {
    for (auto _ : state) kestrel::ScriptEventDispatcher::dispatchTick();
    // One iteration is one dispatch; the flag multiplies the 1 by the iteration count, so 1000
    // iterations give 1000 calls.
    state.counters["calls"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariant);
}

BENCHMARK(BM_BoundNoArguments);
BENCHMARK(BM_BareNoArguments);
BENCHMARK(BM_BoundThreeNumbers);
BENCHMARK(BM_BareThreeNumbers);
BENCHMARK(BM_GameTickDispatch);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    se::setScriptLogSink([](FILE*, std::string_view) {});
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->addRegisterCallback(&registerBenchmarkFunctions);
    if (!engine->start()) {
        fprintf(stderr, "script engine did not start\n");
        return 1;
    }
    PerCallReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto& ns = reporter.nanosecondsPerCall;
    for (const auto& [name, value] : ns) printf("%-24s %8.2f ns per call\n", name.c_str(), value);
    // Prints nothing unless both benchmarks ran and the bare time is above zero; 30 ns against 12
    // ns prints 2.50.
    const auto ratio = [&](const char* bound, const char* bare) {
        if (ns.count(bound) && ns.count(bare) && ns.at(bare) > 0) {
            printf("%s / %s = %.2f\n", bound, bare, ns.at(bound) / ns.at(bare));
        }
    };
    ratio("BM_BoundNoArguments", "BM_BareNoArguments");
    ratio("BM_BoundThreeNumbers", "BM_BareThreeNumbers");

    // The dispatcher calls into the script engine, so it is destroyed while the engine still
    // exists.
    kestrel::ScriptEventDispatcher::destroy();
    se::ScriptEngine::destroyInstance();
    se::setScriptLogSink(nullptr);
    benchmark::Shutdown();
    return 0;
}
