#pragma once
// The entry of the script engine's own native functions (the console
// replacements): converts the V8 arguments, reads the native this pointer,
// runs the converter with a call context and hands its result back to V8.
// Bindings do not use it: theirs is the binding kit's one entry path
// (scripting/kit/Entry.h), which also counts and reports each call.
#include <v8.h>

#include "scripting/jswrapper/v8/CallContext.h"
#include "scripting/jswrapper/v8/Utils.h"

namespace se {

using NativeConverter = bool (*)(CallContext& context);

inline bool invokeNativeFunction(const v8::FunctionCallbackInfo<v8::Value>& info, NativeConverter converter) {
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope scope(isolate);
    ValueList args;
    internal::fromV8Args(info, &args);
    void* nativeThis = internal::getPrivatePointer(isolate, info.This());
    CallContext context(nativeThis, &args);
    const bool ok = converter(context);
    internal::setV8ReturnValue(context.rval(), info);
    return ok;
}

// A V8 callback over one converter, for functions that need no failure message.
template <NativeConverter Converter>
void nativeFunctionEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
    invokeNativeFunction(info, Converter);
}

} // namespace se
