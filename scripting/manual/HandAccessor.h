#pragma once
// Pieces for hand-written classes: an accessor whose getter and setter are
// converters with binding names of their own (the network classes report as
// "XMLHttpRequest_getResponse", not prefix + "get_" + name), a getter over one
// native getter, and the install of a class with its prototype members.
#include <functional>
#include <initializer_list>
#include <type_traits>

#include "scripting/jswrapper/v8/Class.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/jswrapper/v8/Utils.h"
#include "scripting/kit/Bound.h"
#include "scripting/kit/Call.h"
#include "scripting/kit/Construction.h"
#include "scripting/kit/ClassRegister.h"
#include "scripting/kit/Members.h"

namespace kestrel::scripting {

using HandConverter = bool (*)(kit::Call&);
// A getter that hands its script value to V8 itself (a value it keeps made
// in script, say), instead of through the call's result.
using InPlaceGetter = bool (*)(kit::Call&, const v8::PropertyCallbackInfo<v8::Value>&);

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
    InPlaceGetter inPlaceGetter = nullptr;
    static constexpr bool writable = Writable;

    constexpr bool getsInPlace() const { return inPlaceGetter != nullptr; }
    bool getInPlace(kit::Call& call, const v8::PropertyCallbackInfo<v8::Value>& info) const {
        return inPlaceGetter(call, info);
    }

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

// A read-only property whose getter returns its value through V8 itself.
constexpr HandAccessor<false> readOnlyInPlace(const char* script, const char* getterName, kit::Site getterSite,
                                              InPlaceGetter getter) {
    return {kit::Named(script, getterSite), getterName, getterSite, nullptr, nullptr, kit::Site{"", 0}, nullptr,
            getter};
}

constexpr HandAccessor<true> readWrite(const char* script, const char* getterName, kit::Site getterSite,
                                 HandConverter getter, const char* setterName, kit::Site setterSite,
                                 HandConverter setter) {
    return {kit::Named(script, getterSite), getterName, getterSite, getter, setterName, setterSite, setter};
}

// A getter converter that returns one getter of the native as its script value.
template <typename T, auto Getter>
bool nativeGetter(kit::Call& call) {
    auto* self = static_cast<T*>(call.nativeThisObject());
    if (!self) {
        call.reportInvalidNative();
        return false;
    }
    call.rval() = se::Value(std::invoke(Getter, self));
    return true;
}

// Creates and installs a hand-written class on the global object, defines its
// prototype members and records it for T and as the class of the members'
// native (their receivers are checked against it); null when the engine
// refuses it.
template <typename T, const auto& Members>
se::ScriptClass* installHandWrittenClass(se::Object* global, const char* name, v8::FunctionCallback constructor,
                                         se::ScriptClass::FinalizeFunction finalizer) {
    kit::ClassDescription description;
    description.scriptName = name;
    description.constructor = constructor;
    description.finalizer = finalizer;
    se::ScriptClass* cls = kit::installClass(global, description);
    if (!cls) return nullptr;
    using Self = typename std::decay_t<decltype(Members)>::Self;
    kit::Bound<Self>::scriptClass = cls;
    kit::Bound<Self>::proto = cls->getProto();
    kit::defineMembers<Members>(cls->getProto());
    registerScriptClass<T>(cls);
    se::ScriptEngine::getInstance()->clearException();
    return cls;
}

// For a hand-written constructor, after the conversions of its arguments,
// which may have run script that constructed into the same object: true when
// the object still carries no native and each listed argument the native
// read from it; otherwise the refusal is reported ("Native object already
// exists", or the argument line) and the converter binds nothing.
inline bool mayStillBind(kit::Call& call, std::initializer_list<kit::ReadNative> arguments = {}) {
    return call.stillUnbound() && call.stillBound(arguments);
}

// The constructor entry of a hand-written class: wraps the new object with the
// class, gives it the finalizer, runs the converter (reporting a failure under
// the binding's name), then the object's "_ctor"; an object left without a
// native gives back its wrap reference.
template <se::ScriptClass* const& Class, const kit::Binding& Binding, bool (*Converter)(kit::Call&, se::Object*),
          se::ScriptClass::FinalizeFunction Finalizer>
void handConstructorEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
    v8::HandleScope scope(info.GetIsolate());
    if (!kit::mayBindNewNative(info, Class, Binding)) return;
    se::ValueList args;
    se::internal::fromV8Args(info, &args);
    se::Object* object = se::Object::wrapV8Object(Class, info.This());
    if (!object) return;
    object->setFinalizeCallback(Finalizer);
    bool made = false;
    {
        kit::Call call(kit::Call::Constructing{}, Binding, object, &args);
        made = Converter(call, object);
        if (!made) kit::reportFailedInvoke(Binding.site, Binding.name);
    }
    kit::detail::callScriptInitializer(object, args);
    if (!made) object->decRef();
}

} // namespace kestrel::scripting
