// The binding kit's cost per call for the common member shapes (no
// arguments, three numbers, a string, a bound-object argument), each beside a
// bare V8 function-template callback doing the same work, in the same run.
// Prints ns per call and the kit/bare ratio of each shape after the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "benchmarks/support/BareV8Baseline.h"
#include "benchmarks/support/PerCallReporter.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/Kit.h"
#include "scripting/kit/JSBTypeRegistry.h"

namespace {

using kestrel::bench::callFromScript;
using kestrel::bench::defineBareFunction;
using kestrel::bench::PerCallReporter;

// Each method does one small addition, so the time measured is nearly all call and argument
// conversion. The sum in accumulator gives every call an effect that stays visible after it
// returns. The kit binding and the bare callbacks run these same methods, so work added here lands
// on both sides of the ratio.
class Probe {
public:
    void touch() { accumulator += 1; }
    void addThree(float a, float b, float c) { accumulator += a + b + c; }
    void addLength(const std::string& text) { accumulator += static_cast<double>(text.size()); }
    void addOther(Probe* other) { accumulator += other ? 1 : 0; }
    double accumulator = 0;
};

// The bare callbacks act on this one object and never look at their receiver, which is a plain
// script object with no Probe behind it.
Probe bareProbe;

KIT_BOUND_NAMES(Probe, Probe);
// It has to be constexpr because registerClass takes it as a template argument. Each form pairs
// the argument kinds of the script call with the C++ method, so a changed Probe signature must be
// changed here and in the matching bare callback too.
constexpr auto probeClass = kit::boundClass<Probe>(
    "Probe", "js_bench_Probe_", kit::constructor<>(),
    kit::function("touch", kit::form<kit::Void()>(&Probe::touch)),
    kit::function("addThree", kit::form<kit::Void(kit::Float, kit::Float, kit::Float)>(&Probe::addThree)),
    kit::function("addLength", kit::form<kit::Void(kit::String)>(&Probe::addLength)),
    kit::function("addOther", kit::form<kit::Void(kit::Ptr<Probe>)>(&Probe::addOther)));

// The bare callbacks check and convert what the kit checks and converts.
void bareTouch(const v8::FunctionCallbackInfo<v8::Value>& info) {
    if (info.Length() == 0) bareProbe.touch();
}

void bareAddThree(const v8::FunctionCallbackInfo<v8::Value>& info) {
    // Script numbers are doubles and are narrowed to float below, as addThree takes floats. For i
    // = 2 the loop passes 2, 2.5 and 3, and the accumulator grows by 7.5.
    if (info.Length() != 3 || !info[0]->IsNumber() || !info[1]->IsNumber() || !info[2]->IsNumber()) return;
    bareProbe.addThree(static_cast<float>(info[0].As<v8::Number>()->Value()),
                       static_cast<float>(info[1].As<v8::Number>()->Value()),
                       static_cast<float>(info[2].As<v8::Number>()->Value()));
}

void bareAddLength(const v8::FunctionCallbackInfo<v8::Value>& info) {
    if (info.Length() != 1) return;
    // The length is that of the UTF-8 bytes, not of script characters. Passing it on explicitly
    // spares a search for the terminator and keeps embedded zero characters. The loop's 16-letter
    // text adds 16.
    v8::String::Utf8Value text(info.GetIsolate(), info[0]);
    bareProbe.addLength(std::string(*text, static_cast<size_t>(text.length())));
}

void bareAddOther(const v8::FunctionCallbackInfo<v8::Value>& info) {
    if (info.Length() != 1 || !info[0]->IsObject()) return;
    v8::Local<v8::Object> object = info[0].As<v8::Object>();
    // The field count comes first because reading an internal field that does not exist is an
    // error in V8. The pointer is only compared with null in addOther and never followed.
    bareProbe.addOther(object->InternalFieldCount() > 0
                           ? static_cast<Probe*>(object->GetAlignedPointerFromInternalField(0))
                           : nullptr);
}

// The class must be registered before the first script runs, since that script constructs
// bench.Probe. The bare functions are then put on the object which the same script made.
bool registerBenchmarkModule(se::Object* global) {
    kit::registerModule(global, "bench", {kit::registerClass<probeClass>});
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // These are globals because they are found by name later: registerShapes passes "probe" and
    // "bare" as text, and loopObject reads other directly.
    engine->evalString("var probe = new bench.Probe(); var other = new bench.Probe(); var bare = {};");
    se::Value bare;
    global->getProperty("bare", &bare);
    v8::Local<v8::Object> bareObject = bare.toObject()->getV8Object();
    defineBareFunction(bareObject, "touch", &bareTouch);
    defineBareFunction(bareObject, "addThree", &bareAddThree);
    defineBareFunction(bareObject, "addLength", &bareAddLength);
    defineBareFunction(bareObject, "addOther", &bareAddOther);
    // Both sides run through the same four loops, with only the receiver t exchanged, so the loop
    // belongs to both figures. The literals join into one script without line breaks, which
    // function declarations allow.
    return engine->evalString(
        "function loopNone(t, n) { for (let i = 0; i < n; i++) t.touch(); }"
        "function loopThree(t, n) { for (let i = 0; i < n; i++) t.addThree(i, 2.5, 3); }"
        "function loopString(t, n) { for (let i = 0; i < n; i++) t.addLength('sixteen letters!'); }"
        "function loopObject(t, n) { for (let i = 0; i < n; i++) t.addOther(other); }");
}

// Each pair holds the suffix of the benchmark names and the script loop that runs it. The
// registration and the final table both build their names from this list, so they cannot drift
// apart.
const char* const shapes[][2] = {
    {"NoArguments", "loopNone"}, {"ThreeNumbers", "loopThree"}, {"String", "loopString"}, {"Object", "loopObject"}};

void registerShapes() {
    for (const auto& [shape, runner] : shapes) {
        // The init capture copies the pointer, as a structured binding cannot be captured by plain
        // name before C++20. The copy outlives this loop and points at a string literal, so it is
        // still valid when the benchmark runs later.
        benchmark::RegisterBenchmark((std::string("BM_Kit") + shape).c_str(),
                                     [runner = runner](benchmark::State& state) { callFromScript(state, runner, "probe"); });
        benchmark::RegisterBenchmark((std::string("BM_Bare") + shape).c_str(),
                                     [runner = runner](benchmark::State& state) { callFromScript(state, runner, "bare"); });
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    se::setScriptLogSink([](FILE*, std::string_view) {});
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // The hook and the callback are both added before start(), because the benchmarks rely on the
    // globals and loops that the callback defines.
    engine->addBeforeInitHook([] { JSBTypeRegistry::init(); });
    engine->addRegisterCallback(&registerBenchmarkModule);
    if (!engine->start()) {
        fprintf(stderr, "script engine did not start\n");
        return 1;
    }
    registerShapes();
    PerCallReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto& ns = reporter.nanosecondsPerCall;
    printf("%-14s %12s %12s %8s\n", "shape", "kit ns/call", "bare ns/call", "kit/bare");
    for (const auto& [shape, runner] : shapes) {
        const std::string kit = std::string("BM_Kit") + shape;
        const std::string bare = std::string("BM_Bare") + shape;
        // A benchmark filter on the command line can leave out one or both halves of a shape. Such
        // a shape gets no row, and a bare time of zero is never divided by.
        if (!ns.count(kit) || !ns.count(bare) || ns.at(bare) <= 0) continue;
        // With 30 ns for the kit and 20 ns for the bare callback, the last column shows 1.50.
        printf("%-14s %12.2f %12.2f %8.2f\n", shape, ns.at(kit), ns.at(bare), ns.at(kit) / ns.at(bare));
    }

    // The engine goes first and the registry after it, the reverse of the order in which main and
    // its hook bring them up.
    se::ScriptEngine::destroyInstance();
    JSBTypeRegistry::destroy();
    se::setScriptLogSink(nullptr);
    benchmark::Shutdown();
    return 0;
}
