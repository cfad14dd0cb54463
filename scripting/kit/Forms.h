#pragma once
// The native signatures of a bound function and how a call picks one. A form
// names the argument and result kinds as a function type and the native to
// call; the argument-count rules are:
// - one form: exactly its parameter count, or any count from its required
//   parameters to all of them when it has defaults (the rest get the defaults);
//   every argument is converted before the single test;
// - several forms (overloads): tried in order, each only at its own count,
//   stopping at its first failed conversion.
// Once a form's arguments are converted, the receiver and the natives of its
// object arguments are confirmed (Call::stillBound) before the native runs:
// a conversion may have run script that freed or replaced them.
#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "scripting/jswrapper/v8/Object.h"
#include "scripting/kit/Call.h"
#include "scripting/kit/Kinds.h"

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
// parameter is the native this pointer (for statics, a plain function).
template <typename Signature, typename Fn>
constexpr auto form(Fn native) {
    return FormMaker<Signature>::make(native);
}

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

// Whether kind K gives a bound native: a pointer that a script object carries.
template <typename K>
constexpr bool givesBoundNative =
    std::is_pointer_v<typename K::Native> && !std::is_same_v<typename K::Native, se::Object*>;

// Whether argument `index` of kind K still gives the native its conversion
// gave: its object carries a live native, and converting it again (a pointer
// kind runs no script) gives the same one. A default or a null needs no check.
template <typename K>
bool argumentStillBound(const se::ValueList& args, size_t index, const typename K::Native& native) {
    if constexpr (givesBoundNative<K>) {
        if (index >= args.size() || !native) return true;
        typename K::Native again{};
        return currentNativeOf(args[index]) && K::fromScript(args[index], &again) && again == native;
    } else {
        return true;
    }
}

// After the conversions of arguments of the kinds Kinds: true when no
// binding changed, or when the receiver and every object argument resolve to
// the natives converted; otherwise the refusal is reported (the invalid
// native, or the argument line).
template <typename Kinds, typename Natives, size_t... I>
bool nativesStillBound(Call& call, const se::ValueList& args, const Natives& natives, std::index_sequence<I...>) {
    if (!call.bindingsChanged()) return true;
    if (!call.receiverResolvesAgain()) return false;
    if ((argumentStillBound<std::tuple_element_t<I, Kinds>>(args, I, std::get<I>(natives)) && ...)) return true;
    call.reportArgumentError();
    return false;
}

template <typename Self, typename F, size_t... I>
decltype(auto) callNative(const F& form, Self* self, typename F::Natives& natives, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<Self>)
        return std::invoke(form.native, ArgKind<F, I>::pass(std::get<I>(natives))...);
    else
        return std::invoke(form.native, self, ArgKind<F, I>::pass(std::get<I>(natives))...);
}

template <typename T, typename = void>
struct IsList : std::false_type {};
template <typename T>
struct IsList<T, std::void_t<decltype(std::declval<const T&>().begin()), decltype(std::declval<const T&>().end())>>
    : std::true_type {};

// What a native's result is held as until it is written to script: a list
// the native returns by reference is copied, since writing it allocates
// script objects, and a collection then may run a finalizer that frees the
// list's owner. Anything else is held as returned.
template <typename Returned>
using HeldResult = std::conditional_t<std::is_lvalue_reference_v<Returned> &&
                                          IsList<std::remove_cv_t<std::remove_reference_t<Returned>>>::value,
                                      std::decay_t<Returned>, Returned>;

// Calls the native and writes its result; a result that cannot be converted
// is reported (the native has run).
template <typename Self, typename F>
bool callAndStore(Call& call, const F& form, Self* self, typename F::Natives& natives) {
    constexpr auto indices = std::make_index_sequence<F::arity>();
    if constexpr (std::is_same_v<typename F::ResultKind, Void>) {
        callNative(form, self, natives, indices);
        return true;
    } else {
        HeldResult<decltype(callNative(form, self, natives, indices))> result = callNative(form, self, natives, indices);
        if (F::ResultKind::toScript(result, &call.rval())) return true;
        call.reportArgumentError();
        return false;
    }
}

template <typename Self, typename F>
bool callSingleForm(Call& call, const F& form, Self* self) {
    const se::ValueList& args = call.args();
    if (args.size() < F::required || args.size() > F::arity) {
        call.reportArgumentCount(F::arity);
        return false;
    }
    typename F::Natives natives{};
    constexpr auto indices = std::make_index_sequence<F::arity>();
    if (!convertAll(form, args, natives, indices)) {
        call.reportArgumentError();
        return false;
    }
    if (!nativesStillBound<typename F::ArgKinds>(call, args, natives, indices)) return false;
    return callAndStore(call, form, self, natives);
}

template <typename Self, typename... Forms>
bool callOverloads(Call& call, const std::tuple<Forms...>& forms, Self* self) {
    const se::ValueList& args = call.args();
    bool succeeded = false;
    auto tryForm = [&](const auto& form) {
        using F = std::decay_t<decltype(form)>;
        static_assert(F::required == F::arity, "overloaded forms take no defaults");
        if (args.size() != F::arity) return false;
        typename F::Natives natives{};
        constexpr auto indices = std::make_index_sequence<F::arity>();
        if (!convertUntilFailure<F>(args, natives, indices)) return false;
        succeeded = nativesStillBound<typename F::ArgKinds>(call, args, natives, indices) &&
                    callAndStore(call, form, self, natives);
        return true;
    };
    const bool taken = std::apply([&](const auto&... each) { return (tryForm(each) || ...); }, forms);
    if (!taken) {
        call.reportNoOverload();
        return false;
    }
    return succeeded;
}

// The forms of one function on the native (null for statics).
template <typename Self, typename... Forms>
bool callForms(Call& call, const std::tuple<Forms...>& forms, Self* self) {
    if constexpr (sizeof...(Forms) == 1)
        return callSingleForm(call, std::get<0>(forms), self);
    else
        return callOverloads(call, forms, self);
}

} // namespace detail
} // namespace kit
