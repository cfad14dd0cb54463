#pragma once
// An accessor property of a hand-written class whose getter and setter are
// converters written by hand, each under a binding name of its own (the
// network classes report as "XMLHttpRequest_getResponse", not as prefix +
// "get_" + name). It is a member like the kit's, so kit::members lists it.
#include "scripting/kit/Members.h"

namespace kestrel::scripting {

using HandConverter = bool (*)(kit::Call&);

template <bool Writable>
struct HandAccessor {
    static constexpr kit::Placement placement = kit::Placement::Accessor;
    using Converter = HandConverter;
    kit::Named name;
    const char* getterName;
    kit::Site getterSite;
    Converter getter;
    const char* setterName = nullptr;
    kit::Site setterSite{"", 0};
    Converter setter = nullptr;
    static constexpr bool writable = Writable;

    constexpr kit::Binding getterBinding(const char*) const { return {kit::Name(getterName), getterSite}; }
    constexpr kit::Binding setterBinding(const char*) const {
        return {kit::Name(setterName ? setterName : ""), setterSite};
    }
    template <typename Self>
    bool get(kit::Call& call) const {
        return getter(call);
    }
    template <typename Self>
    bool set(kit::Call& call) const {
        return setter(call);
    }
};

// A read-only property: the getter's name and site.
constexpr HandAccessor<false> readOnly(const char* script, const char* getterName, kit::Site getterSite,
                                HandConverter getter) {
    return {kit::Named(script, getterSite), getterName, getterSite, getter};
}

constexpr HandAccessor<true> readWrite(const char* script, const char* getterName, kit::Site getterSite,
                                 HandConverter getter, const char* setterName, kit::Site setterSite,
                                 HandConverter setter) {
    return {kit::Named(script, getterSite), getterName, getterSite, getter, setterName, setterSite, setter};
}

} // namespace kestrel::scripting
