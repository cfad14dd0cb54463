#pragma once
// The one entry path of every script-callable native function: the callbacks
// that V8 calls for a function or an accessor property. Each is a template
// over a member reference M (kit::MemberOf, Members.h) that gives the
// binding's name and site and its converter, all known at compile time; the
// entry counts the call, converts the V8 arguments, builds the kit::Call, runs
// the converter and hands the result back, reporting a failed call once. A
// member that converts its own script values (readsArgumentsInPlace) gets
// them as they came, without a se::ValueList.
#include <v8.h>

#include <type_traits>
#include <utility>

#include "scripting/jswrapper/v8/Utils.h"
#include "scripting/kit/Call.h"
#include "scripting/kit/InvocationCount.h"

namespace kit {

namespace detail {

// The native of a call's this object: straight from the internal field where
// the object has one, otherwise through its private-data holder.
inline void* nativeThisOf(v8::Isolate* isolate, v8::Local<v8::Object> object) {
    if (object->InternalFieldCount() > 0) return se::internal::readInternalPointer(object);
    return se::internal::getPrivatePointer(isolate, object);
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

} // namespace detail

template <typename M>
void functionEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
    ++bindingInvocationCount;
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope scope(isolate);
    constexpr bool inPlace = detail::readsArgumentsInPlace<M>();
    se::ValueList args;
    if constexpr (!inPlace) se::internal::fromV8Args(info, &args);
    static constexpr Binding binding = M::binding();
    void* nativeThis = nullptr;
    if constexpr (detail::hasNativeThis<M>()) nativeThis = detail::nativeThisOf(isolate, info.This());
    Call call(binding, nativeThis, inPlace ? nullptr : &args);
    bool done = false;
    if constexpr (inPlace)
        done = M::item().convertInPlace(call, info);
    else
        done = M::convert(call);
    if (!done) reportFailedInvoke(binding.site, binding.name);
    se::internal::setV8ReturnValue(call.rval(), info);
}

template <typename M>
void getterEntry(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info) {
    ++bindingInvocationCount;
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope scope(isolate);
    static constexpr Binding binding = M::getterBinding();
    void* nativeThis = nullptr;
    if constexpr (detail::hasNativeThis<M>()) nativeThis = detail::nativeThisOf(isolate, info.This());
    Call call(binding, nativeThis, nullptr);
    if (!M::get(call)) reportFailedInvoke(binding.site, binding.name);
    se::internal::setV8ReturnValue(call.rval(), info);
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
    void* nativeThis = nullptr;
    if constexpr (detail::hasNativeThis<M>()) nativeThis = detail::nativeThisOf(isolate, info.This());
    Call call(binding, nativeThis, &args);
    if (!M::set(call)) reportFailedInvoke(binding.site, binding.name);
}

} // namespace kit
