#pragma once
// Constructors, the "ctor" member and finalizers of a class description. A
// script constructor wraps the new object with the class, makes the native
// from the converted arguments (extra arguments are ignored, missing ones
// refused), binds the two and then calls the object's script function "_ctor"
// with the same arguments (also after a failure). A native that is not
// reference-counted is recorded as script-owned and deleted by the finalizer;
// a kestrel::Ref keeps its creation reference for the script object, and the
// finalizer drops it. The binding name is the class prefix and "constructor".
#include <cstddef>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include <v8.h>

#include "core/Ref.h"
#include "scripting/jswrapper/v8/Class.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/jswrapper/v8/Utils.h"
#include "scripting/kit/Bound.h"
#include "scripting/kit/Call.h"
#include "scripting/kit/HeldObjects.h"
#include "scripting/kit/InvocationCount.h"
#include "scripting/kit/Members.h"

namespace kit {

// kit::constructor<kit::Float, kit::Float>(): scripts make the class with new
// from these argument kinds; the class also gets its finalizer.
template <typename... Args>
struct Constructor {
    static constexpr Placement placement = Placement::Class;
    using ArgKinds = std::tuple<Args...>;
    Site site;

    constexpr Binding binding(const char* prefix) const { return {Name(prefix, "", "constructor"), site}; }
};

template <typename... Args>
constexpr Constructor<Args...> constructor(Site site = here()) {
    return {site};
}

// kit::constructors<std::tuple<>, std::tuple<kit::Ptr<Effect>>>(): a
// constructor with alternative argument lists, tried in order; the first
// whose count matches and whose arguments all convert makes the native.
// When none applies, the count line without an expected count is reported.
template <typename... ArgLists>
struct Constructors {
    static constexpr Placement placement = Placement::Class;
    Site site;

    constexpr Binding binding(const char* prefix) const { return {Name(prefix, "", "constructor"), site}; }
};

template <typename... ArgLists>
constexpr Constructors<ArgLists...> constructors(Site site = here()) {
    return {site};
}

// kit::ctorFunction(): the prototype function "ctor", which runs the
// constructor's steps on the object it is called on and reports under the
// constructor's name.
struct CtorFunction {
    static constexpr Placement placement = Placement::Prototype;
    Named name;
};

constexpr CtorFunction ctorFunction(Site site = here()) { return {Named("ctor", site)}; }

// kit::finalizer(): a class without a constructor whose collected objects
// still go through the finalizer of their native's kind.
struct Finalized {
    static constexpr Placement placement = Placement::Class;
};

constexpr Finalized finalizer() { return {}; }

// kit::afterConstruction(&holdArguments): once a script constructor has bound
// a new native, the function runs on it (to hold what the native keeps of its
// arguments, HeldObjects.h).
template <typename T>
struct AfterConstruction {
    static constexpr Placement placement = Placement::Class;
    void (*run)(T* native);
};

template <typename T>
constexpr AfterConstruction<T> afterConstruction(void (*run)(T* native)) {
    return {run};
}

// The finalizer of T's kind: drops the reference of a kestrel::Ref; deletes
// any other native only when a script constructor made it, and then only
// once no live holder keeps it (HeldObjects.h).
template <typename T>
void finalizerEntry(void* native) {
    if (!native) return;
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->setCollectingGarbage(true);
    if constexpr (std::is_base_of_v<kestrel::Ref, T>) {
        static_cast<T*>(native)->dropReference();
    } else {
        auto owned = se::ScriptOwnedNativePtrMap::find(native);
        if (owned != se::ScriptOwnedNativePtrMap::end()) {
            se::ScriptOwnedNativePtrMap::erase(owned);
            if (!deferDeletionWhileHeld(native, &detail::deleteNative<T>)) deleteAndRelease(static_cast<T*>(native));
        }
    }
    engine->setCollectingGarbage(false);
}

namespace detail {

template <typename T>
struct IsAfterConstruction : std::false_type {};
template <typename T>
struct IsAfterConstruction<AfterConstruction<T>> : std::true_type {};

template <const auto& Spec, size_t... I>
void runAfterConstruction(void* native, std::index_sequence<I...>) {
    using T = typename std::decay_t<decltype(Spec)>::Native;
    auto runItem = [native](const auto& item) {
        if constexpr (IsAfterConstruction<std::decay_t<decltype(item)>>::value) item.run(static_cast<T*>(native));
    };
    (runItem(std::get<I>(Spec.items)), ...);
}

template <typename T>
struct IsConstructor : std::false_type {};
template <typename T>
struct IsOverloaded : std::false_type {};
template <typename... ArgLists>
struct IsOverloaded<Constructors<ArgLists...>> : std::true_type {};
template <typename... Args>
struct IsConstructor<Constructor<Args...>> : std::true_type {};
template <typename... ArgLists>
struct IsConstructor<Constructors<ArgLists...>> : std::true_type {};

// The position of the constructor among the description's items, or their count.
template <typename Items, size_t... I>
constexpr size_t constructorIndex(std::index_sequence<I...>) {
    size_t found = sizeof...(I);
    ((found = (found == sizeof...(I) && IsConstructor<std::tuple_element_t<I, Items>>::value) ? I : found), ...);
    return found;
}

template <const auto& Spec>
constexpr size_t constructorOf() {
    using Items = std::decay_t<decltype(Spec.items)>;
    constexpr size_t index = constructorIndex<Items>(std::make_index_sequence<std::tuple_size_v<Items>>());
    static_assert(index < std::tuple_size_v<Items>, "the class has no kit::constructor");
    return index;
}

// Binds a new native to the call's object; a native that is not
// reference-counted is recorded as script-owned.
template <typename T>
bool bindNew(Call& call, T* native) {
    if (!native) return false;
    call.thisObject()->setPrivateData(native);
    if constexpr (!std::is_base_of_v<kestrel::Ref, T>) se::ScriptOwnedNativePtrMap::emplace(native);
    return true;
}

// After the conversions, which may have run script: the object must still
// carry no native (script may have constructed into it meanwhile) and the
// arguments their natives.
template <typename Kinds, typename Natives, size_t... I>
bool mayStillBind(Call& call, const se::ValueList& args, const Natives& natives, std::index_sequence<I...> indices) {
    return call.stillUnbound() && nativesStillBound<Kinds>(call, args, natives, indices);
}

template <typename T, typename... Args, size_t... I>
bool makeNative(Call& call, std::tuple<Args...>*, std::index_sequence<I...>) {
    const se::ValueList& args = call.args();
    std::tuple<typename Args::Native...> natives{};
    bool ok = args.size() >= sizeof...(Args);
    if (ok) ((ok = Args::fromScript(args[I], &std::get<I>(natives)) && ok), ...);
    if (!ok) {
        call.reportArgumentError();
        return false;
    }
    if (!mayStillBind<std::tuple<Args...>>(call, args, natives, std::index_sequence<I...>())) return false;
    return bindNew<T>(call, new (std::nothrow) T(Args::pass(std::get<I>(natives))...));
}

// One alternative of an overloaded constructor: false, reporting nothing,
// when the count differs or an argument does not convert.
template <typename T, typename... Args, size_t... I>
bool tryAlternative(Call& call, bool* made, std::tuple<Args...>*, std::index_sequence<I...>) {
    const se::ValueList& args = call.args();
    if (args.size() != sizeof...(Args)) return false;
    std::tuple<typename Args::Native...> natives{};
    bool ok = true;
    ((ok = ok && Args::fromScript(args[I], &std::get<I>(natives))), ...);
    if (!ok) return false;
    *made = mayStillBind<std::tuple<Args...>>(call, args, natives, std::index_sequence<I...>()) &&
            bindNew<T>(call, new (std::nothrow) T(Args::pass(std::get<I>(natives))...));
    return true;
}

template <typename T, typename... ArgLists>
bool makeNativeOverloaded(Call& call, Constructors<ArgLists...>*) {
    bool made = false;
    const bool applied = (tryAlternative<T>(call, &made, static_cast<ArgLists*>(nullptr),
                                            std::make_index_sequence<std::tuple_size_v<ArgLists>>()) ||
                          ...);
    if (!applied) call.reportNoOverload();
    return applied && made;
}

// Calls "_ctor" of the object, when it is a function, with the call's arguments.
void callScriptInitializer(se::Object* object, const se::ValueList& args);

} // namespace detail

// Whether a constructor (or "ctor") of the class may bind a new native to the
// call's receiver: the object V8 has just made for `new`; called as a function
// (Class.call(object), object.ctor()), only an object that carries no native
// yet and that the class's own template or a script subclass of the class
// made (never a proxy, the global object or an unrelated object). A refusal
// is reported under the binding and the failed-invoke line; the native is
// never made.
bool mayBindNewNative(const v8::FunctionCallbackInfo<v8::Value>& info, const se::ScriptClass* cls,
                      const Binding& binding);

namespace detail {

// The constructor steps on one receiver: wrap, make and bind the native, "_ctor".
template <const auto& Spec>
void construct(v8::Local<v8::Object> receiver, se::ValueList& args) {
    using T = typename std::decay_t<decltype(Spec)>::Native;
    constexpr size_t index = constructorOf<Spec>();
    using Ctor = MemberType<Spec, index>;
    static constexpr Binding binding = std::get<index>(Spec.items).binding(Spec.prefix);
    se::Object* object = se::Object::wrapV8Object(Bound<T>::scriptClass, receiver);
    if (!object) return;
    object->setFinalizeCallback(&finalizerEntry<T>);
    bool bound = false;
    {
        Call call(Call::Constructing{}, binding, object, &args);
        if constexpr (IsOverloaded<Ctor>::value) {
            bound = makeNativeOverloaded<T>(call, static_cast<Ctor*>(nullptr));
        } else {
            bound = makeNative<T>(call, static_cast<typename Ctor::ArgKinds*>(nullptr),
                                  std::make_index_sequence<std::tuple_size_v<typename Ctor::ArgKinds>>());
        }
        if (!bound) reportFailedInvoke(binding.site, binding.name);
    }
    if (bound) {
        runAfterConstruction<Spec>(object->getPrivateData(),
                                   std::make_index_sequence<std::tuple_size_v<std::decay_t<decltype(Spec.items)>>>());
    }
    callScriptInitializer(object, args);
    // Bound, the creation reference belongs to the native-object map entry;
    // unbound, nothing will ever finalize the wrapper, so it goes now.
    if (!bound) object->decRef();
}

} // namespace detail

template <const auto& Spec>
void constructorEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
    ++bindingInvocationCount;
    using T = typename std::decay_t<decltype(Spec)>::Native;
    v8::HandleScope scope(info.GetIsolate());
    constexpr size_t index = detail::constructorOf<Spec>();
    static constexpr Binding binding = std::get<index>(Spec.items).binding(Spec.prefix);
    if (!mayBindNewNative(info, Bound<T>::scriptClass, binding)) return;
    se::ValueList args;
    se::internal::fromV8Args(info, &args);
    detail::construct<Spec>(info.This(), args);
}

// The receiver is checked as a constructor called as a function checks it
// (mayBindNewNative): so no native is replaced or leaked, and none lands in an
// object whose members would read it as their own class.
template <const auto& Spec>
void ctorEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
    ++bindingInvocationCount;
    using T = typename std::decay_t<decltype(Spec)>::Native;
    v8::HandleScope scope(info.GetIsolate());
    constexpr size_t index = detail::constructorOf<Spec>();
    static constexpr Binding binding = std::get<index>(Spec.items).binding(Spec.prefix);
    if (!mayBindNewNative(info, Bound<T>::scriptClass, binding)) return;
    se::ValueList args;
    se::internal::fromV8Args(info, &args);
    detail::construct<Spec>(info.This(), args);
}

} // namespace kit
