#pragma once
// Constructors, the "ctor" member and finalizers of the binding kit.
// A script constructor wraps the new object with the class, makes the native
// from the converted arguments, binds the two and then calls the object's
// script function "_ctor" with the same arguments (also after a failure).
// A native that is not reference-counted is recorded as script-owned and
// deleted by the finalizer; a kestrel::Ref keeps its creation reference for
// the script object, and the finalizer drops it.
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include <v8.h>

#include "core/Ref.h"
#include "scripting/jswrapper/v8/CallContext.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/jswrapper/v8/Utils.h"
#include "scripting/kit/Bound.h"
#include "scripting/kit/Functions.h"
#include "scripting/kit/Messages.h"

namespace kit {

template <typename T>
struct Finalizer {
    const char* name;
    Site site;
};

// js_<qualified class with "::" as "_">_finalize.
#define KIT_FINALIZER(binding, T) constexpr auto binding = ::kit::Finalizer<T>{#binding, KIT_SITE}

template <typename T>
bool finalizeNative(const Finalizer<T>&, void* native) {
    if constexpr (std::is_base_of_v<kestrel::Ref, T>) {
        static_cast<T*>(native)->dropReference();
    } else {
        auto owned = se::ScriptOwnedNativePtrMap::find(native);
        if (owned != se::ScriptOwnedNativePtrMap::end()) {
            se::ScriptOwnedNativePtrMap::erase(owned);
            delete static_cast<T*>(native);
        }
    }
    return true;
}

template <const auto& Spec>
void finalizerEntry(void* native) {
    if (!native) return;
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->setCollectingGarbage(true);
    se::CallContext context(native);
    if (!finalizeNative(Spec, context.nativeThisObject())) reportFailedInvoke(Spec.site, Spec.name);
    engine->setCollectingGarbage(false);
}

// T made from the given argument kinds; finalize is the class's finalizer entry.
template <typename T, typename... Args>
struct Constructor {
    using Native = T;
    using ArgKinds = std::tuple<Args...>;
    using Natives = std::tuple<typename Args::Native...>;
    const char* name;
    Site site;
    se::Object::FinalizeCallback finalize;
};

// js_<module>_<Class>_constructor (or ..._ctor for the "ctor" member).
#define KIT_CONSTRUCTOR(binding, finalizer, T, ...) \
    constexpr auto binding = ::kit::Constructor<T, ##__VA_ARGS__>{#binding, KIT_SITE, &::kit::finalizerEntry<finalizer>}

namespace detail {

template <typename T, typename... Args, size_t... I>
bool makeNative(const Constructor<T, Args...>& spec, se::CallContext& context, std::index_sequence<I...>) {
    const se::ValueList& args = context.args();
    // Extra arguments are ignored; missing ones are refused, never read.
    typename Constructor<T, Args...>::Natives natives{};
    bool ok = args.size() >= sizeof...(Args);
    if (ok) ((ok = Args::fromScript(args[I], &std::get<I>(natives)) && ok), ...);
    if (!ok) {
        reportArgumentError(spec.site, spec.name);
        return false;
    }
    T* native = new (std::nothrow) T(Args::pass(std::get<I>(natives))...);
    if (!native) return false;
    context.thisObject()->setPrivateData(native);
    if constexpr (!std::is_base_of_v<kestrel::Ref, T>) se::ScriptOwnedNativePtrMap::emplace(native);
    return true;
}

// Calls "_ctor" of the object, when it is a function, with the call's arguments.
void callScriptInitializer(se::Object* object, const se::ValueList& args);

} // namespace detail

// The constructor steps on one receiver: wrap, make and bind the native, "_ctor".
template <const auto& Spec>
void construct(v8::Local<v8::Object> receiver, const se::ValueList& args) {
    using SpecT = std::decay_t<decltype(Spec)>;
    se::Object* object = se::Object::wrapV8Object(Bound<typename SpecT::Native>::scriptClass, receiver);
    if (!object) return;
    object->setFinalizeCallback(Spec.finalize);
    bool bound = false;
    {
        se::CallContext context(object, const_cast<se::ValueList*>(&args));
        bound = detail::makeNative(Spec, context, std::make_index_sequence<std::tuple_size_v<typename SpecT::ArgKinds>>());
        if (!bound) reportFailedInvoke(Spec.site, Spec.name);
    }
    detail::callScriptInitializer(object, args);
    // Bound, the creation reference belongs to the native-object map entry;
    // unbound, nothing will ever finalize the wrapper, so it goes now.
    if (!bound) object->decRef();
}

template <const auto& Spec>
void constructorEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
    ++bindingInvocationCount;
    v8::HandleScope scope(info.GetIsolate());
    se::ValueList args;
    args.reserve(10);
    se::internal::fromV8Args(info, &args);
    construct<Spec>(info.This(), args);
}

// The "ctor" member: the constructor steps on the call's receiver. A receiver
// that already carries a native is refused, so no native is replaced or leaked.
template <const auto& Spec>
void ctorEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
    ++bindingInvocationCount;
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope scope(isolate);
    if (se::internal::getPrivatePointer(isolate, info.This())) {
        reportAlreadyBound(Spec.site, Spec.name);
        reportFailedInvoke(Spec.site, Spec.name);
        return;
    }
    se::ValueList args;
    args.reserve(10);
    se::internal::fromV8Args(info, &args);
    construct<Spec>(info.This(), args);
}

} // namespace kit
