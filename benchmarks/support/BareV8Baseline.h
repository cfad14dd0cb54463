#pragma once
// The bare V8 side of the script-call benchmarks: a plain function-template
// callback put on an object, and the timed loop that calls a target from
// script, so bound and bare calls are measured the same way.
#include <benchmark/benchmark.h>

#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"

namespace kestrel::bench {

constexpr int callsPerIteration = 1000;

// Puts `callback` on `target` as `name`, with nothing of the engine between.
inline void defineBareFunction(v8::Local<v8::Object> target, const char* name, v8::FunctionCallback callback) {
    v8::Isolate* isolate = se::ScriptEngine::getInstance()->getIsolate();
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::Local<v8::Function> function =
        v8::FunctionTemplate::New(isolate, callback)->GetFunction(context).ToLocalChecked();
    target->Set(context, v8::String::NewFromUtf8(isolate, name).ToLocalChecked(), function).Check();
}

// Runs the global `runner(target, callsPerIteration)` from script once per
// iteration, `runner` and `target` being names on the global object.
inline void callFromScript(benchmark::State& state, const char* runner, const char* target) {
    se::ScopedHandleScope scope;
    se::Object* global = se::ScriptEngine::getInstance()->getGlobalObject();
    se::Value runnerValue;
    se::Value targetValue;
    global->getProperty(runner, &runnerValue);
    global->getProperty(target, &targetValue);
    const se::ValueList args{targetValue, se::Value(callsPerIteration)};
    for (auto _ : state) {
        se::ScopedHandleScope iterationScope;
        runnerValue.toObject()->call(args, nullptr);
    }
    state.counters["calls"] = benchmark::Counter(callsPerIteration, benchmark::Counter::kIsIterationInvariant);
}

} // namespace kestrel::bench
