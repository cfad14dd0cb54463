// The time of converting a script value into the engine variant against its
// size: an array of 10 000 or 100 000 numbers in one level (the baseline),
// and the same numbers spread over 96 nested arrays, the deepest nesting a
// conversion accepts. Each row reports the time per converted entry
// ("per_entry"); a conversion linear in the value's size keeps it the same
// for both shapes and both sizes.
#include <benchmark/benchmark.h>

#include <string>

#include "core/Value.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/Conversions.h"

namespace {

// The script engine, started at the first benchmark with its log silenced;
// it lasts until the program ends.
bool engineStarted() {
    static const bool started = [] {
        se::setScriptLogSink([](FILE*, std::string_view) {});
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        engine->addRegisterCallback([](se::Object*) { return true; });
        return engine->start();
    }();
    return started;
}

// `entries` numbers in `levels` nested arrays, each level holding its share
// of the numbers and then the next level.
std::string valueScript(int64_t entries, int levels) {
    return "(function () { var levels = " + std::to_string(levels) + ", per = Math.floor(" +
           std::to_string(entries) + " / levels), top = [], at = top;"
           "for (var l = 0; l < levels; l++) { for (var i = 0; i < per; i++) at.push(i);"
           "  if (l + 1 < levels) { var inner = []; at.push(inner); at = inner; } }"
           "return top; })()";
}

void convert(benchmark::State& state, int levels) {
    if (!engineStarted()) {
        state.SkipWithError("the script engine did not start");
        return;
    }
    se::ScopedHandleScope scope;
    se::Value value;
    se::ScriptEngine::getInstance()->evalString(valueScript(state.range(0), levels).c_str(), -1, &value);
    for (auto _ : state) {
        se::ScopedHandleScope iterationScope;
        kestrel::ValueVector out;
        if (!seval_to_ccvaluevector(value, &out)) state.SkipWithError("the value was refused");
        benchmark::DoNotOptimize(out);
    }
    state.counters["per_entry"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_ConvertFlat(benchmark::State& state) { convert(state, 1); }
void BM_ConvertNested(benchmark::State& state) { convert(state, kestrel::maxValueNesting); }

BENCHMARK(BM_ConvertFlat)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertNested)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
