#pragma once
// The members of a binding description and the lists that hold them. A member
// is one constexpr value that carries its script name (with the site of its
// description line), how it converts and what it calls; its binding name,
// which every report line of the member carries, is the list's prefix
// followed by the script name unless the member names it (kit::named). Lists
// are tuples of members: a class description (ClassRegister.h) or a member
// list for a plain object or an installed class (kit::members).
#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "scripting/jswrapper/v8/Object.h"
#include "scripting/kit/Call.h"
#include "scripting/kit/Entry.h"
#include "scripting/kit/Forms.h"
#include "scripting/kit/Kinds.h"

namespace kit {

// Where a member goes: the prototype (instance functions, which need the
// native of the call's this object), the constructor (statics), an accessor
// property, or the class itself (options such as the constructor).
enum class Placement { Prototype, Static, Accessor, Class };

// A member's script name, the binding name when it is not the list's prefix
// followed by the script name, and the site of the description line.
struct Named {
    const char* script;
    const char* binding;
    Site site;

    constexpr Named(const char* scriptName, Site where = here()) : script(scriptName), binding(nullptr), site(where) {}
    constexpr Named(const char* scriptName, const char* bindingName, Site where)
        : script(scriptName), binding(bindingName), site(where) {}

    constexpr Name bindingName(const char* prefix) const {
        return binding ? Name(binding) : Name(prefix, "", script);
    }
};

// kit::named("loadFilenameLookup", "js_engine_FileUtils_loadFilenameLookupDictionaryFromFile"):
// a member whose binding name is given whole.
constexpr Named named(const char* scriptName, const char* bindingName, Site where = here()) {
    return Named(scriptName, bindingName, where);
}

// A function over one or more forms (Forms.h) of a native.
template <Placement P, typename... Forms>
struct Function {
    static constexpr Placement placement = P;
    Named name;
    std::tuple<Forms...> forms;

    constexpr Binding binding(const char* prefix) const { return {name.bindingName(prefix), name.site}; }

    template <typename Self>
    bool convert(Call& call) const {
        if constexpr (P == Placement::Static) {
            return detail::callForms(call, forms, static_cast<void*>(nullptr));
        } else {
            static_assert(!std::is_void_v<Self>, "an instance function belongs to a list of a native class");
            auto* self = static_cast<Self*>(call.nativeThisObject());
            if (!self) {
                call.reportInvalidNative();
                return false;
            }
            return detail::callForms(call, forms, self);
        }
    }
};

// kit::function("isFileExist", kit::form<kit::Bool(kit::String)>(&FileUtils::isFileExist)):
// an instance function; several forms make an overload, tried in order.
template <typename... Forms>
constexpr auto function(Named name, Forms... forms) {
    return Function<Placement::Prototype, Forms...>{name, std::tuple<Forms...>(forms...)};
}

// kit::staticFunction("getDPI", kit::form<kit::Int()>(&Device::getDPI)): a
// function of the class itself, called without a native.
template <typename... Forms>
constexpr auto staticFunction(Named name, Forms... forms) {
    return Function<Placement::Static, Forms...>{name, std::tuple<Forms...>(forms...)};
}

// A function written by hand: its converter takes the kit::Call (or the
// se::CallContext) and returns whether it succeeded; the binding name is the
// converter's own name. A converter that also takes the call's script values
// reads them itself and may hand its result to V8 itself, for the calls a
// game makes so often that an argument list and a result value would be
// most of their cost.
template <Placement P, typename Converter>
struct HandWritten {
    static constexpr Placement placement = P;
    static constexpr bool inPlace =
        std::is_invocable_r_v<bool, Converter, Call&, const v8::FunctionCallbackInfo<v8::Value>&>;
    Named name;
    Converter converter;

    constexpr Binding binding(const char* prefix) const { return {name.bindingName(prefix), name.site}; }

    template <typename Self>
    bool convert(Call& call) const {
        if constexpr (inPlace)
            return false;  // never called: the entry takes convertInPlace
        else
            return converter(call);
    }

    constexpr bool readsArgumentsInPlace() const { return inPlace; }
    bool convertInPlace(Call& call, const v8::FunctionCallbackInfo<v8::Value>& info) const {
        if constexpr (inPlace)
            return converter(call, info);
        else
            return false;
    }
};

template <typename Converter>
constexpr auto handWritten(Named name, Converter converter) {
    return HandWritten<Placement::Prototype, Converter>{name, converter};
}

template <typename Converter>
constexpr auto handWrittenStatic(Named name, Converter converter) {
    return HandWritten<Placement::Static, Converter>{name, converter};
}

// KIT_HAND_WRITTEN("loadFont", JSB_loadFont): the script name and the converter.
#define KIT_HAND_WRITTEN(scriptName, converter) ::kit::handWritten(::kit::named(scriptName, #converter), &converter)
#define KIT_HAND_WRITTEN_STATIC(scriptName, converter) \
    ::kit::handWrittenStatic(::kit::named(scriptName, #converter), &converter)

namespace detail {

// Writes an accessor's value into the call's result, a list by a copy
// (HeldResult); a value that cannot be converted is reported.
template <typename Kind, typename Read>
bool storeResult(Call& call, Read&& read) {
    const HeldResult<decltype(read())> value = read();
    if (Kind::toScript(value, &call.rval())) return true;
    call.reportArgumentError();
    return false;
}

template <typename Self>
Self* nativeOrReport(Call& call) {
    auto* self = static_cast<Self*>(call.nativeThisObject());
    if (!self) call.reportInvalidNative();
    return self;
}

} // namespace detail

// The getter and setter binding names: the prefix, "get_" or "set_", the script name.
struct AccessorNames {
    Named name;
    constexpr Binding getterBinding(const char* prefix) const { return {Name(prefix, "get_", name.script), name.site}; }
    constexpr Binding setterBinding(const char* prefix) const { return {Name(prefix, "set_", name.script), name.site}; }
};

// An accessor over a data member of the native. A setter value that cannot
// be converted is refused as "Error processing new value".
template <typename Kind, typename Owner, typename FieldType>
struct Field : AccessorNames {
    static constexpr Placement placement = Placement::Accessor;
    static constexpr bool writable = true;
    FieldType Owner::*member;

    template <typename Self>
    bool get(Call& call) const {
        Self* self = detail::nativeOrReport<Self>(call);
        return self && detail::storeResult<Kind>(call, [&]() -> const FieldType& { return self->*member; });
    }
    template <typename Self>
    bool set(Call& call) const {
        Self* self = detail::nativeOrReport<Self>(call);
        if (!self) return false;
        typename Kind::Native value{};
        if (!Kind::fromScript(call.args()[0], &value)) {
            reportNewValueError(call.binding.site, call.binding.name);
            return false;
        }
        if (!call.stillBound()) return false;
        self->*member = value;
        return true;
    }
};

// kit::field<kit::Int>("total", &Counter::total).
template <typename Kind, typename Owner, typename FieldType>
constexpr auto field(Named name, FieldType Owner::*member) {
    return Field<Kind, Owner, FieldType>{{name}, member};
}

// An accessor over a getter and an optional setter of the native (member
// functions, or functions taking the native; on a list without a native
// class, plain functions). The setter is a converter of its one value, so a
// value that cannot be converted is refused as "Error processing arguments".
template <typename Kind, typename Getter, typename Setter>
struct Property : AccessorNames {
    static constexpr Placement placement = Placement::Accessor;
    static constexpr bool writable = !std::is_null_pointer_v<Setter>;
    Getter getter;
    Setter setter;

    template <typename Self>
    bool get(Call& call) const {
        if constexpr (std::is_void_v<Self>) {
            return detail::storeResult<Kind>(call, [&]() -> decltype(auto) { return std::invoke(getter); });
        } else {
            Self* self = detail::nativeOrReport<Self>(call);
            return self &&
                   detail::storeResult<Kind>(call, [&]() -> decltype(auto) { return std::invoke(getter, self); });
        }
    }
    template <typename Self>
    bool set(Call& call) const {
        static_assert(writable && !std::is_void_v<Self>, "a setter needs a native");
        Self* self = detail::nativeOrReport<Self>(call);
        if (!self || !call.hasArgumentCount(1)) return false;
        typename Kind::Native value{};
        if (!Kind::fromScript(call.args()[0], &value)) {
            call.reportArgumentError();
            return false;
        }
        if (!call.stillBound()) return false;
        std::invoke(setter, self, Kind::pass(value));
        return true;
    }
};

// kit::property<kit::Float>("lineWidth", &Context::get_lineWidth, &Context::set_lineWidth);
// without a setter the property is read-only.
template <typename Kind, typename Getter, typename Setter = std::nullptr_t>
constexpr auto property(Named name, Getter getter, Setter setter = nullptr) {
    return Property<Kind, Getter, Setter>{{name}, getter, setter};
}

// Members of a plain object (Self void: functions and read-only accessors
// without a native) or added to an installed class of native type Self.
template <typename SelfType, typename Items>
struct MemberList {
    using Self = SelfType;
    const char* prefix;
    Items items;
};

// kit::members<Context>("js_cls_", member, ...).
template <typename Self = void, typename... Items>
constexpr auto members(const char* prefix, Items... items) {
    return MemberList<Self, std::tuple<Items...>>{prefix, std::tuple<Items...>(items...)};
}

// Member I of the list or class description Owner, as the entries take it.
template <const auto& Owner, size_t I>
struct MemberOf {
    using Self = typename std::decay_t<decltype(Owner)>::Self;
    static constexpr const auto& item() { return std::get<I>(Owner.items); }
    static constexpr Binding binding() { return item().binding(Owner.prefix); }
    static constexpr Binding getterBinding() { return item().getterBinding(Owner.prefix); }
    static constexpr Binding setterBinding() { return item().setterBinding(Owner.prefix); }
    static bool convert(Call& call) { return item().template convert<Self>(call); }
    static bool get(Call& call) { return item().template get<Self>(call); }
    static bool set(Call& call) { return item().template set<Self>(call); }
};

template <const auto& Owner>
constexpr size_t memberCount = std::tuple_size_v<std::decay_t<decltype(Owner.items)>>;

template <const auto& Owner, size_t I>
using MemberType = std::decay_t<decltype(std::get<I>(Owner.items))>;

namespace detail {

template <const auto& List, size_t I>
void defineMember(se::Object* target) {
    using Item = MemberType<List, I>;
    using M = MemberOf<List, I>;
    const auto& item = M::item();
    if constexpr (Item::placement == Placement::Accessor) {
        if constexpr (Item::writable)
            target->defineProperty(item.name.script, &getterEntry<M>, &setterEntry<M>);
        else
            target->defineProperty(item.name.script, &getterEntry<M>, nullptr);
    } else {
        static_assert(Item::placement != Placement::Class, "class options belong to a class description");
        target->defineFunction(item.name.script, &functionEntry<M>, fastFunctionsOf<M>());
    }
}

template <const auto& List, size_t... I>
void defineMembers(se::Object* target, std::index_sequence<I...>) {
    (defineMember<List, I>(target), ...);
}

} // namespace detail

// Defines every member of the list on the object, in list order: functions
// (instance and static alike) as functions, accessors as accessor properties.
// For a plain object, or for members added to an installed class's prototype
// or constructor object.
template <const auto& List>
void defineMembers(se::Object* target) {
    detail::defineMembers<List>(target, std::make_index_sequence<memberCount<List>>());
}

} // namespace kit
