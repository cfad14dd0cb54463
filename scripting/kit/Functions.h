#pragma once
// Prototype and static functions and accessors of the binding kit. A member
// is described once as a constant (its binding name, report site and forms);
// kit::entry<member> is the callback that the script class registers and
// kit::convert<member> its converter. The argument-count rules:
// - one form: exactly its parameter count, or any count from its required
//   parameters to all of them when it has defaults (the rest get the defaults);
//   every argument is converted before the single test;
// - several forms (overloads): tried in order, each only at its own count,
//   stopping at its first failed conversion.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include <v8.h>

#include "scripting/jswrapper/v8/CallContext.h"
#include "scripting/jswrapper/v8/FunctionEntry.h"
#include "scripting/jswrapper/v8/Utils.h"
#include "scripting/kit/InvocationCount.h"
#include "scripting/kit/Kinds.h"
#include "scripting/kit/Messages.h"

namespace kit {

// One native signature: the callable, its result and argument kinds, and the
// values of its trailing defaults.
template <typename Fn, typename Defaults, typename Result, typename... Args>
struct Form {
    using ResultKind = Result;
    using ArgKinds = std::tuple<Args...>;
    using Natives = std::tuple<typename Args::Native...>;
    static constexpr size_t arity = sizeof...(Args);
    static constexpr size_t required = arity - std::tuple_size_v<Defaults>;

    Fn native;
    Defaults defaults;

    // The same form whose last parameters take these values when left out.
    template <typename... Values>
    constexpr auto withDefaults(Values... values) const {
        static_assert(sizeof...(Values) <= arity, "more defaults than parameters");
        return Form<Fn, std::tuple<Values...>, Result, Args...>{native, std::tuple<Values...>(values...)};
    }
};

template <typename Signature>
struct FormMaker;

template <typename Result, typename... Args>
struct FormMaker<Result(Args...)> {
    template <typename Fn>
    static constexpr auto make(Fn native) {
        return Form<Fn, std::tuple<>, Result, Args...>{native, {}};
    }
};

// form<kit::Bool(kit::String)>(&Class::member): the kinds as a function type.
// The callable is a member function pointer, or a function whose first
// parameter is the native this pointer (or, for statics, a plain function).
template <typename Signature, typename Fn>
constexpr auto form(Fn native) {
    return FormMaker<Signature>::make(native);
}

// Self is the bound native class; void for static functions.
template <typename Self, typename... Forms>
struct Function {
    static constexpr bool isStatic = std::is_void_v<Self>;
    const char* name;
    Site site;
    std::tuple<Forms...> forms;
};

template <typename Self, typename... Forms>
constexpr auto method(const char* name, Site site, Forms... forms) {
    return Function<Self, Forms...>{name, site, std::tuple<Forms...>(forms...)};
}

template <typename... Forms>
constexpr auto staticFunction(const char* name, Site site, Forms... forms) {
    return Function<void, Forms...>{name, site, std::tuple<Forms...>(forms...)};
}

// The member constant is named after its binding name, which its messages carry.
#define KIT_METHOD(binding, Self, ...) constexpr auto binding = ::kit::method<Self>(#binding, KIT_SITE, __VA_ARGS__)
#define KIT_STATIC(binding, ...) constexpr auto binding = ::kit::staticFunction(#binding, KIT_SITE, __VA_ARGS__)

namespace detail {

template <typename F, size_t I>
using ArgKind = std::tuple_element_t<I, typename F::ArgKinds>;

// Converts argument I, or takes its default when the call left it out.
template <typename F, size_t I>
bool convertOrDefault(const F& form, const se::ValueList& args, typename F::Natives& natives) {
    if (I < args.size()) return ArgKind<F, I>::fromScript(args[I], &std::get<I>(natives));
    if constexpr (I >= F::required) std::get<I>(natives) = std::get<I - F::required>(form.defaults);
    return true;
}

// Every argument is converted, also after a failure; one combined result.
template <typename F, size_t... I>
bool convertAll(const F& form, const se::ValueList& args, typename F::Natives& natives, std::index_sequence<I...>) {
    bool ok = true;
    ((ok = convertOrDefault<F, I>(form, args, natives) && ok), ...);
    return ok;
}

// Stops at the first failed conversion.
template <typename F, size_t... I>
bool convertUntilFailure(const se::ValueList& args, typename F::Natives& natives, std::index_sequence<I...>) {
    return (ArgKind<F, I>::fromScript(args[I], &std::get<I>(natives)) && ...);
}

template <typename Self, typename F, size_t... I>
decltype(auto) callNative(const F& form, Self* self, typename F::Natives& natives, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<Self>)
        return std::invoke(form.native, ArgKind<F, I>::pass(std::get<I>(natives))...);
    else
        return std::invoke(form.native, self, ArgKind<F, I>::pass(std::get<I>(natives))...);
}

// Calls the native and writes its result; a result that cannot be converted
// is reported (the native has run).
template <typename Self, typename F>
bool callAndStore(const Site& site, const char* name, const F& form, Self* self, typename F::Natives& natives,
                  se::Value& rval) {
    constexpr auto indices = std::make_index_sequence<F::arity>();
    if constexpr (std::is_same_v<typename F::ResultKind, Void>) {
        callNative(form, self, natives, indices);
        return true;
    } else {
        decltype(auto) result = callNative(form, self, natives, indices);
        if (F::ResultKind::toScript(result, &rval)) return true;
        reportArgumentError(site, name);
        return false;
    }
}

template <typename Self, typename F>
bool callSingleForm(const Site& site, const char* name, const F& form, Self* self, se::CallContext& context) {
    const se::ValueList& args = context.args();
    if (args.size() < F::required || args.size() > F::arity) {
        reportArgumentCount(site, args.size(), F::arity);
        return false;
    }
    typename F::Natives natives{};
    if (!convertAll(form, args, natives, std::make_index_sequence<F::arity>())) {
        reportArgumentError(site, name);
        return false;
    }
    return callAndStore(site, name, form, self, natives, context.rval());
}

template <typename Self, typename... Forms>
bool callOverloads(const Site& site, const char* name, const std::tuple<Forms...>& forms, Self* self,
                   se::CallContext& context) {
    const se::ValueList& args = context.args();
    bool succeeded = false;
    auto tryForm = [&](const auto& form) {
        using F = std::decay_t<decltype(form)>;
        static_assert(F::required == F::arity, "overloaded forms take no defaults");
        if (args.size() != F::arity) return false;
        typename F::Natives natives{};
        if (!convertUntilFailure<F>(args, natives, std::make_index_sequence<F::arity>())) return false;
        succeeded = callAndStore(site, name, form, self, natives, context.rval());
        return true;
    };
    const bool taken = std::apply([&](const auto&... each) { return (tryForm(each) || ...); }, forms);
    if (!taken) {
        reportNoOverload(site, args.size());
        return false;
    }
    return succeeded;
}

template <typename Self, typename... Forms>
Self* selfOf(const Function<Self, Forms...>&, se::CallContext& context) {
    if constexpr (std::is_void_v<Self>)
        return nullptr;
    else
        return static_cast<Self*>(context.nativeThisObject());
}

} // namespace detail

template <const auto& Member>
bool convert(se::CallContext& context) {
    using Spec = std::decay_t<decltype(Member)>;
    auto* self = detail::selfOf(Member, context);
    if constexpr (!Spec::isStatic) {
        if (!self) {
            reportInvalidNative(Member.site, Member.name);
            return false;
        }
    }
    if constexpr (std::tuple_size_v<decltype(Member.forms)> == 1)
        return detail::callSingleForm(Member.site, Member.name, std::get<0>(Member.forms), self, context);
    else
        return detail::callOverloads(Member.site, Member.name, Member.forms, self, context);
}

template <const auto& Member>
void entry(const v8::FunctionCallbackInfo<v8::Value>& info) {
    ++bindingInvocationCount;
    if (!se::invokeNativeFunction(info, &convert<Member>)) reportFailedInvoke(Member.site, Member.name);
}

// An accessor property over a field of the native: getter and setter each
// with its binding name ("js_<module>_<Class>_get_<field>" and "..._set_...").
template <typename Self, typename Kind, typename FieldType>
struct Field {
    using Owner = Self;
    using FieldKind = Kind;
    const char* getterName;
    const char* setterName;
    Site site;
    FieldType Self::*member;
};

template <typename Self, typename Kind, typename FieldType>
constexpr auto field(const char* getterName, const char* setterName, Site site, FieldType Self::*member) {
    return Field<Self, Kind, FieldType>{getterName, setterName, site, member};
}

#define KIT_FIELD(binding, getterName, setterName, Self, Kind, member) \
    constexpr auto binding = ::kit::field<Self, Kind>(#getterName, #setterName, KIT_SITE, member)

template <const auto& Accessor>
void getterEntry(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info) {
    using Spec = std::decay_t<decltype(Accessor)>;
    ++bindingInvocationCount;
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope scope(isolate);
    se::CallContext context(se::internal::getPrivatePointer(isolate, info.This()));
    auto* self = static_cast<typename Spec::Owner*>(context.nativeThisObject());
    bool ok = false;
    if (!self)
        reportInvalidNative(Accessor.site, Accessor.getterName);
    else if (!(ok = Spec::FieldKind::toScript(self->*(Accessor.member), &context.rval())))
        reportArgumentError(Accessor.site, Accessor.getterName);
    if (!ok) reportFailedInvoke(Accessor.site, Accessor.getterName);
    se::internal::setV8ReturnValue(context.rval(), info);
}

template <const auto& Accessor>
void setterEntry(v8::Local<v8::Name>, v8::Local<v8::Value> jsValue, const v8::PropertyCallbackInfo<void>& info) {
    using Spec = std::decay_t<decltype(Accessor)>;
    ++bindingInvocationCount;
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope scope(isolate);
    se::Value value;
    se::internal::fromV8Value(isolate, jsValue, &value);
    auto* self = static_cast<typename Spec::Owner*>(se::internal::getPrivatePointer(isolate, info.This()));
    typename Spec::FieldKind::Native converted{};
    bool ok = false;
    if (!self)
        reportInvalidNative(Accessor.site, Accessor.setterName);
    else if (!(ok = Spec::FieldKind::fromScript(value, &converted)))
        reportNewValueError(Accessor.site, Accessor.setterName);
    else
        self->*(Accessor.member) = converted;
    if (!ok) reportFailedInvoke(Accessor.site, Accessor.setterName);
}

} // namespace kit
