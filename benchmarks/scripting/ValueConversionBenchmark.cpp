// The time of converting a script value into the engine variant against its
// size: an array of 10 000 or 100 000 numbers in one level (the baseline),
// and the same numbers spread over 96 nested arrays, the deepest nesting a
// conversion accepts. Prints ns per converted entry and the nested/flat
// ratios after the run; a conversion linear in the value's size keeps both
// near 1 whatever the depth.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "benchmarks/support/PerCallReporter.h"
#include "core/Value.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/Conversions.h"

namespace {

using kestrel::bench::PerCallReporter;

constexpr int nestedLevels = 96;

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
    se::ScopedHandleScope scope;
    se::Value value;
    se::ScriptEngine::getInstance()->evalString(valueScript(state.range(0), levels).c_str(), -1, &value);
    for (auto _ : state) {
        kestrel::ValueVector out;
        if (!seval_to_ccvaluevector(value, &out)) state.SkipWithError("the value was refused");
        benchmark::DoNotOptimize(out);
    }
    state.counters["calls"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                 benchmark::Counter::kIsIterationInvariant);
}

void BM_ConvertFlat(benchmark::State& state) { convert(state, 1); }
void BM_ConvertNested(benchmark::State& state) { convert(state, nestedLevels); }

BENCHMARK(BM_ConvertFlat)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertNested)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    se::setScriptLogSink([](FILE*, std::string_view) {});
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->addRegisterCallback([](se::Object*) { return true; });
    if (!engine->start()) {
        fprintf(stderr, "script engine did not start\n");
        return 1;
    }
    PerCallReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto& ns = reporter.nanosecondsPerCall;
    for (const auto& [name, value] : ns) printf("%-24s %8.2f ns per entry\n", name.c_str(), value);
    for (const char* size : {"10000", "100000"}) {
        const std::string flat = std::string("BM_ConvertFlat/") + size;
        const std::string nested = std::string("BM_ConvertNested/") + size;
        if (ns.count(flat) && ns.count(nested) && ns.at(flat) > 0) {
            printf("%s entries: nested / flat = %.2f\n", size, ns.at(nested) / ns.at(flat));
        }
    }
    if (ns.count("BM_ConvertNested/10000") && ns.count("BM_ConvertNested/100000")) {
        printf("nested: per entry at 100000 / at 10000 = %.2f\n",
               ns.at("BM_ConvertNested/100000") / ns.at("BM_ConvertNested/10000"));
    }

    se::ScriptEngine::destroyInstance();
    se::setScriptLogSink(nullptr);
    benchmark::Shutdown();
    return 0;
}
