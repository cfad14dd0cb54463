#pragma once
// The one entry path of every script-callable native function: the callbacks
// that V8 calls for a function or an accessor property. Each is a template
// over a member reference M (kit::MemberOf, Members.h) that gives the
// binding's name and site and its converter, all known at compile time; the
// entry counts the call, converts the V8 arguments, builds the kit::Call, runs
// the converter and hands the result back, reporting a failed call once. A
// member that converts its own script values (readsArgumentsInPlace) gets
// them as they came, without a se::ValueList; an accessor whose getter
// returns through V8 itself (getsInPlace) gets the property's callback
// info. A member that can also run
// from optimised code (fastArity) gets a fast entry beside the callback; it
// refuses whatever the callback would report, and V8 then runs the callback.
#include <v8-fast-api-calls.h>
#include <v8.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "scripting/jswrapper/v8/Class.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/Utils.h"
#include "scripting/kit/Bound.h"
#include "scripting/kit/Call.h"
#include "scripting/kit/FastArgument.h"
#include "scripting/kit/InvocationCount.h"
#include "scripting/kit/Lineage.h"

namespace kit {

namespace detail {

// Whether the object map names this script object for the native.
inline bool isMappedTo(void* native, v8::Local<v8::Object> object) {
    auto found = se::NativePtrToSeObjectMap::find(native);
    return found != se::NativePtrToSeObjectMap::end() && found->second->getV8Object() == object;
}

// The native of a call's this object as a Self, or null when there is none
// to call (the entries then report the invalid native). An object V8 made
// from a class template (internal field 0 holds the native) passes one check
// against Self's template, which a derived class's template satisfies. An
// object without internal fields (made by script, its native behind the
// private-data holder) must be the very object that the native is mapped to,
// made for Self's class or one derived from it. A native freed during a
// collection is refused until its deferred release unbinds the object.
template <typename Self>
void* receiverNative(v8::Isolate* isolate, v8::Local<v8::Object> object) {
    const se::ScriptClass* expected = Bound<Self>::scriptClass;
    if (!expected) return nullptr;
    if (object->InternalFieldCount() > 0) {
        // An object the class itself made carries its mark; any other goes
        // through the template check, which instances of derived classes pass.
        if (se::ScriptClass::classMarkOf(object) != expected && !expected->hasInstance(object)) return nullptr;
        void* native = se::internal::readInternalPointer(object);
        if (native && se::DetachedNativePtrs::contains(native) && !isMappedTo(native, object)) return nullptr;
        return native;
    }
    void* native = se::internal::getPrivatePointer(isolate, object);
    if (!native) return nullptr;
    auto found = se::NativePtrToSeObjectMap::find(native);
    if (found == se::NativePtrToSeObjectMap::end() || found->second->getV8Object() != object ||
        !isInstanceOf(found->second, expected))
        return nullptr;
    return native;
}

// The same check for a fast entry, which must not look anything up: only an
// object made from Self's template whose native is not awaiting its release
// passes; anything else falls back to the callback, which checks it in full.
template <typename Self>
void* fastReceiverNative(v8::Local<v8::Object> object) {
    const se::ScriptClass* expected = Bound<Self>::scriptClass;
    if (!expected || se::DetachedNativePtrs::any()) return nullptr;
    // The class's own instances are known by their mark, without a handle;
    // their native field is set (null until bound).
    if (se::ScriptClass::classMarkOf(object) == expected) return object->GetAlignedPointerFromInternalField(0);
    if (object->InternalFieldCount() == 0) return nullptr;
    v8::HandleScope scope(object->GetIsolate());
    return expected->hasInstance(object) ? se::internal::readInternalPointer(object) : nullptr;
}

// Only members of a native class's prototype have a native this: statics and
// the functions of a plain object (the global object, performance, __gl) never
// read one, which spares their calls the holder lookup.
template <typename M>
constexpr bool hasNativeThis() {
    using Item = std::decay_t<decltype(M::item())>;
    using Placement = std::decay_t<decltype(Item::placement)>;
    return !std::is_void_v<typename M::Self> && Item::placement != Placement::Static;
}

// The receiver of a call of member M: its this object with the resolver of
// Self's natives, or nothing for a member without a native this.
template <typename M>
Receiver receiverOf(v8::Isolate* isolate, v8::Local<v8::Object> object) {
    if constexpr (hasNativeThis<M>())
        return {isolate, object, &receiverNative<typename M::Self>};
    else
        return {};
}

template <typename Item, typename = void>
struct MayReadArgumentsInPlace : std::false_type {};
template <typename Item>
struct MayReadArgumentsInPlace<Item, std::void_t<decltype(std::declval<const Item&>().readsArgumentsInPlace())>>
    : std::true_type {};

// Whether member M converts the script values itself (known at compile time).
template <typename M>
constexpr bool readsArgumentsInPlace() {
    using Item = std::decay_t<decltype(M::item())>;
    if constexpr (MayReadArgumentsInPlace<Item>::value) {
        return M::item().readsArgumentsInPlace();
    } else {
        return false;
    }
}

template <typename Item, typename = void>
struct MayCallFast : std::false_type {};
template <typename Item>
struct MayCallFast<Item, std::void_t<decltype(std::declval<const Item&>().fastArity())>> : std::true_type {};

// The argument count of member M's fast entry, or -1 when it has none.
template <typename M>
constexpr int fastArity() {
    using Item = std::decay_t<decltype(M::item())>;
    if constexpr (MayCallFast<Item>::value) {
        return M::item().fastArity();
    } else {
        return -1;
    }
}

template <typename Item, typename = void>
struct MayTypeFastArguments : std::false_type {};
template <typename Item>
struct MayTypeFastArguments<Item, std::void_t<decltype(std::declval<const Item&>().fastArgumentType(0))>>
    : std::true_type {};

// The type member M's fast entry takes its argument I as: a script value
// unless the member asks for a number.
template <typename M>
constexpr FastArgumentType fastArgumentTypeOf(size_t index) {
    using Item = std::decay_t<decltype(M::item())>;
    if constexpr (MayTypeFastArguments<Item>::value) {
        return M::item().fastArgumentType(index);
    } else {
        return FastArgumentType::Value;
    }
}

template <FastArgumentType>
struct FastParameterType {
    using type = v8::Local<v8::Value>;
};
template <>
struct FastParameterType<FastArgumentType::Int32> {
    using type = int32_t;
};
template <>
struct FastParameterType<FastArgumentType::Uint32> {
    using type = uint32_t;
};
template <>
struct FastParameterType<FastArgumentType::Float64> {
    using type = double;
};

template <typename M, size_t I>
using FastParameter = typename FastParameterType<fastArgumentTypeOf<M>(I)>::type;

template <size_t>
using FastValue = v8::Local<v8::Value>;

// The entry that optimised code calls with exactly the member's count of
// arguments. It must not allocate on the script heap nor run script: the
// member does its work only when it would report nothing, otherwise the call
// falls back to functionEntry, which converts and reports it as usual. A
// member of a native class gets its checked native first,
// callFast(Self*, arguments); a receiver that fails the check falls back.
template <typename M, size_t... I>
void fastEntry(v8::Local<v8::Object> receiver, FastParameter<M, I>... values, v8::FastApiCallbackOptions& options) {
    const FastArgument arguments[sizeof...(I) + 1] = {FastArgument(values)...};
    bool done = false;
    if constexpr (hasNativeThis<M>()) {
        using Self = typename M::Self;
        auto* self = static_cast<Self*>(fastReceiverNative<Self>(receiver));
        done = self && M::item().callFast(self, arguments);
    } else {
        done = M::item().callFast(arguments);
    }
    if (!done) {
        options.fallback = true;
        return;
    }
    ++bindingInvocationCount;
    ++fastBindingInvocationCount;
}

// Optimised code hands a fast entry the arguments it declares: fewer come as
// undefined, more are dropped. So beside the member's own count there is an
// entry for one more that always falls back, and a call with any count but
// the member's reaches the callback, which reports the count.
template <size_t... I>
void refusingEntry(v8::Local<v8::Object>, FastValue<I>..., v8::FastApiCallbackOptions& options) {
    options.fallback = true;
}

template <typename M, size_t... I>
v8::MemorySpan<const v8::CFunction> fastFunctions(std::index_sequence<I...>) {
    static const v8::CFunction functions[] = {v8::CFunction::Make(&fastEntry<M, I...>),
                                              v8::CFunction::Make(&refusingEntry<I..., sizeof...(I)>)};
    return {functions, 2};
}

template <typename Item, typename = void>
struct MayGetInPlace : std::false_type {};
template <typename Item>
struct MayGetInPlace<Item, std::void_t<decltype(std::declval<const Item&>().getsInPlace())>> : std::true_type {};

// Whether accessor M's getter hands its value to V8 itself.
template <typename M>
constexpr bool getsInPlace() {
    using Item = std::decay_t<decltype(M::item())>;
    if constexpr (MayGetInPlace<Item>::value) {
        return M::item().getsInPlace();
    } else {
        return false;
    }
}

} // namespace detail

// Member M's fast entries, or none.
template <typename M>
v8::MemorySpan<const v8::CFunction> fastFunctionsOf() {
    constexpr int arity = detail::fastArity<M>();
    if constexpr (arity < 0) {
        return {};
    } else {
        return detail::fastFunctions<M>(std::make_index_sequence<static_cast<size_t>(arity)>());
    }
}

template <typename M>
void functionEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
    ++bindingInvocationCount;
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope scope(isolate);
    constexpr bool inPlace = detail::readsArgumentsInPlace<M>();
    se::ValueList args;
    if constexpr (!inPlace) se::internal::fromV8Args(info, &args);
    static constexpr Binding binding = M::binding();
    Call call(binding, inPlace ? nullptr : &args, detail::receiverOf<M>(isolate, info.This()));
    bool done = false;
    if constexpr (inPlace)
        done = M::item().convertInPlace(call, info);
    else
        done = M::convert(call);
    if (!done) reportFailedInvoke(binding.site, binding.name);
    // V8's result is undefined until set: a member that hands its result to
    // V8 itself leaves the call's own undefined.
    if (!call.rval().isUndefined()) se::internal::setV8ReturnValue(call.rval(), info);
}

template <typename M>
void getterEntry(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info) {
    ++bindingInvocationCount;
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope scope(isolate);
    static constexpr Binding binding = M::getterBinding();
    Call call(binding, nullptr, detail::receiverOf<M>(isolate, info.This()));
    if constexpr (detail::getsInPlace<M>()) {
        if (!M::item().getInPlace(call, info)) reportFailedInvoke(binding.site, binding.name);
    } else {
        if (!M::get(call)) reportFailedInvoke(binding.site, binding.name);
        se::internal::setV8ReturnValue(call.rval(), info);
    }
}

// The assigned value reaches the setter as a one-value argument list.
template <typename M>
void setterEntry(v8::Local<v8::Name>, v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<void>& info) {
    ++bindingInvocationCount;
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope scope(isolate);
    se::ValueList args(1);
    se::internal::fromV8Value(isolate, value, &args[0]);
    static constexpr Binding binding = M::setterBinding();
    Call call(binding, &args, detail::receiverOf<M>(isolate, info.This()));
    if (!M::set(call)) reportFailedInvoke(binding.site, binding.name);
}

} // namespace kit
