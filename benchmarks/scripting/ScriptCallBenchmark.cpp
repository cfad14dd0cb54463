// The cost of one call from script into a bound native function beside a bare
// V8 function-template callback doing the same work, and of one gameTick
// dispatch. Prints ns per call and the bound/bare ratios after the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "scripting/jswrapper/v8/FunctionEntry.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/manual/ScriptEventDispatcher.h"

namespace {

constexpr int callsPerIteration = 1000;
double accumulator = 0;

bool boundNoArguments(se::CallContext&) {
    accumulator += 1;
    return true;
}

bool boundThreeNumbers(se::CallContext& context) {
    const se::ValueList& args = context.args();
    if (args.size() != 3 || !args[0].isNumber() || !args[1].isNumber() || !args[2].isNumber()) return false;
    accumulator += args[0].toNumber() + args[1].toNumber() + args[2].toNumber();
    return true;
}

void bareNoArguments(const v8::FunctionCallbackInfo<v8::Value>&) { accumulator += 1; }

void bareThreeNumbers(const v8::FunctionCallbackInfo<v8::Value>& info) {
    if (info.Length() != 3 || !info[0]->IsNumber() || !info[1]->IsNumber() || !info[2]->IsNumber()) return;
    accumulator += info[0].As<v8::Number>()->Value() + info[1].As<v8::Number>()->Value() +
                   info[2].As<v8::Number>()->Value();
}

void defineBareFunction(const char* name, v8::FunctionCallback callback) {
    v8::Isolate* isolate = se::ScriptEngine::getInstance()->getIsolate();
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::Local<v8::Function> function =
        v8::FunctionTemplate::New(isolate, callback)->GetFunction(context).ToLocalChecked();
    context->Global()->Set(context, v8::String::NewFromUtf8(isolate, name).ToLocalChecked(), function).Check();
}

bool registerBenchmarkFunctions(se::Object* global) {
    global->defineFunction("boundNoArguments", &se::nativeFunctionEntry<boundNoArguments>);
    global->defineFunction("boundThreeNumbers", &se::nativeFunctionEntry<boundThreeNumbers>);
    defineBareFunction("bareNoArguments", &bareNoArguments);
    defineBareFunction("bareThreeNumbers", &bareThreeNumbers);
    return se::ScriptEngine::getInstance()->evalString(
        "function loop0(f, n) { for (let i = 0; i < n; i++) f(); }"
        "function loop3(f, n) { for (let i = 0; i < n; i++) f(i, 2.5, 3); }"
        "function gameTick(ms) { globalThis.lastTick = ms; }");
}

// Runs `runner(function, callsPerIteration)` from script once per iteration.
void callFromScript(benchmark::State& state, const char* runner, const char* function) {
    se::ScopedHandleScope scope;
    se::Object* global = se::ScriptEngine::getInstance()->getGlobalObject();
    se::Value runnerValue;
    se::Value functionValue;
    global->getProperty(runner, &runnerValue);
    global->getProperty(function, &functionValue);
    const se::ValueList args{functionValue, se::Value(callsPerIteration)};
    for (auto _ : state) {
        se::ScopedHandleScope iterationScope;
        runnerValue.toObject()->call(args, nullptr);
    }
    state.counters["calls"] = benchmark::Counter(callsPerIteration, benchmark::Counter::kIsIterationInvariant);
    benchmark::DoNotOptimize(accumulator);
}

void BM_BoundNoArguments(benchmark::State& state) { callFromScript(state, "loop0", "boundNoArguments"); }
void BM_BareNoArguments(benchmark::State& state) { callFromScript(state, "loop0", "bareNoArguments"); }
void BM_BoundThreeNumbers(benchmark::State& state) { callFromScript(state, "loop3", "boundThreeNumbers"); }
void BM_BareThreeNumbers(benchmark::State& state) { callFromScript(state, "loop3", "bareThreeNumbers"); }

void BM_GameTickDispatch(benchmark::State& state) {
    for (auto _ : state) kestrel::ScriptEventDispatcher::dispatchTick();
    state.counters["calls"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariant);
}

BENCHMARK(BM_BoundNoArguments);
BENCHMARK(BM_BareNoArguments);
BENCHMARK(BM_BoundThreeNumbers);
BENCHMARK(BM_BareThreeNumbers);
BENCHMARK(BM_GameTickDispatch);

// Keeps each benchmark's nanoseconds per call for the summary.
class PerCallReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto calls = run.counters.find("calls");
            if (run.iterations == 0 || calls == run.counters.end()) continue;
            const double callsPerRun = calls->second.value / static_cast<double>(run.iterations);
            nanosecondsPerCall[run.benchmark_name()] =
                run.GetAdjustedRealTime() * nanosecondsPerUnit(run.time_unit) / callsPerRun;
        }
    }
    std::map<std::string, double> nanosecondsPerCall;

private:
    static double nanosecondsPerUnit(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kNanosecond:
            return 1.0;
        case benchmark::kMicrosecond:
            return 1e3;
        case benchmark::kMillisecond:
            return 1e6;
        default:
            return 1e9;
        }
    }
};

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
    const auto ratio = [&](const char* bound, const char* bare) {
        if (ns.count(bound) && ns.count(bare) && ns.at(bare) > 0) {
            printf("%s / %s = %.2f\n", bound, bare, ns.at(bound) / ns.at(bare));
        }
    };
    ratio("BM_BoundNoArguments", "BM_BareNoArguments");
    ratio("BM_BoundThreeNumbers", "BM_BareThreeNumbers");

    kestrel::ScriptEventDispatcher::destroy();
    se::ScriptEngine::destroyInstance();
    se::setScriptLogSink(nullptr);
    benchmark::Shutdown();
    return 0;
}
