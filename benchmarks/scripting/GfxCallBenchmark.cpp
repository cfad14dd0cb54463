// The cost of one bound gfx member call from script: IndexBuffer.setCount (a
// generated member with one uint32 argument) and the hand-written accessor
// IndexBuffer._numIndices, each beside a bare V8 callback doing the same
// work on the same native, in the same run. Needs no GL context: neither
// member reaches GL.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "benchmarks/support/BareV8Baseline.h"
#include "benchmarks/support/PerCallReporter.h"
#include "core/Ref.h"
#include "render/gfx/IndexBuffer.h"
#include "scripting/auto/GfxBindings.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "scripting/manual/GfxManualBindings.h"

namespace {

using kestrel::bench::callFromScript;
using kestrel::bench::defineBareFunction;
using kestrel::bench::PerCallReporter;
using kestrel::renderer::IndexBuffer;

// Compares bound IndexBuffer members with bare V8 callbacks that act on the same native object.
// While the engine starts, registerBenchmarkModule creates the script objects `ib` and `bare`,
// points bareTarget at the native behind `ib`, and defines the script loops. Each benchmark then
// names a loop and a target, and main pairs the results by the common end of their names.
// bareTarget is borrowed, so it is valid only as long as `ib` lives.
IndexBuffer* bareTarget = nullptr;

void bareSetCount(const v8::FunctionCallbackInfo<v8::Value>& info) {
    // A wrong argument count or type returns quietly without touching the native.
    if (info.Length() != 1 || !info[0]->IsNumber()) return;
    // Uint32Value converts modulo 2^32, so 4294967296 would become 0; a conversion that throws
    // yields 0 through FromMaybe.
    bareTarget->setCount(info[0]->Uint32Value(info.GetIsolate()->GetCurrentContext()).FromMaybe(0));
}

void bareGetCount(const v8::FunctionCallbackInfo<v8::Value>& info) {
    info.GetReturnValue().Set(bareTarget->getCount());
}

bool registerBenchmarkModule(se::Object* global) {
    registerGfxBindings(global);
    registerGfxManualBindings(global);
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // The gfx bindings must already be registered for this constructor to exist. Top-level `var`
    // makes both objects properties of the global, where getProperty finds them and where they
    // stay reachable for the garbage collector.
    engine->evalString("var ib = new gfx.IndexBuffer(); var bare = {};");
    se::Value ib, bare;
    global->getProperty("ib", &ib);
    global->getProperty("bare", &bare);
    bareTarget = static_cast<IndexBuffer*>(ib.toObject()->getPrivateData());
    v8::Local<v8::Object> bareObject = bare.toObject()->getV8Object();
    defineBareFunction(bareObject, "setCount", &bareSetCount);
    defineBareFunction(bareObject, "getCount", &bareGetCount);
    // setCount has the same call form on both targets and shares a loop. The count needs two, as
    // one side reads a property and the other calls a function; both return the sum so that the
    // reads are used.
    return engine->evalString(
        "function loopSetCount(t, n) { for (let i = 0; i < n; i++) t.setCount(i); }"
        "function loopAccessor(t, n) { let s = 0; for (let i = 0; i < n; i++) s += t._numIndices; return s; }"
        "function loopBareAccessor(t, n) { let s = 0; for (let i = 0; i < n; i++) s += t.getCount(); return s; }");
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    se::setScriptLogSink([](FILE*, std::string_view) {});
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // Hooks and callbacks have to be added before start(), which runs them.
    engine->addBeforeInitHook([] { JSBTypeRegistry::init(); });
    engine->addRegisterCallback(&registerBenchmarkModule);
    if (!engine->start()) {
        fprintf(stderr, "script engine did not start\n");
        return 1;
    }
    benchmark::RegisterBenchmark("BM_GfxSetCount", [](benchmark::State& s) { callFromScript(s, "loopSetCount", "ib"); });
    benchmark::RegisterBenchmark("BM_BareSetCount", [](benchmark::State& s) { callFromScript(s, "loopSetCount", "bare"); });
    benchmark::RegisterBenchmark("BM_GfxAccessor", [](benchmark::State& s) { callFromScript(s, "loopAccessor", "ib"); });
    benchmark::RegisterBenchmark("BM_BareAccessor",
                                 [](benchmark::State& s) { callFromScript(s, "loopBareAccessor", "bare"); });
    PerCallReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto& ns = reporter.nanosecondsPerCall;
    printf("%-10s %12s %12s %8s\n", "member", "gfx ns/call", "bare ns/call", "gfx/bare");
    for (const char* shape : {"SetCount", "Accessor"}) {
        const std::string bound = std::string("BM_Gfx") + shape;
        const std::string bare = std::string("BM_Bare") + shape;
        // Skips a pair when either half did not run, and keeps a zero bare time out of the
        // division.
        if (!ns.count(bound) || !ns.count(bare) || ns.at(bare) <= 0) continue;
        printf("%-10s %12.2f %12.2f %8.2f\n", shape, ns.at(bound), ns.at(bare), ns.at(bound) / ns.at(bare));
    }

    // The pool is drained after the engine is gone, so that objects released during its teardown
    // are freed too; the type registry goes after both.
    se::ScriptEngine::destroyInstance();
    kestrel::drainCurrentReleasePool();
    JSBTypeRegistry::destroy();
    se::setScriptLogSink(nullptr);
    benchmark::Shutdown();
    return 0;
}
