#pragma once
// Class descriptions and the class and module registers of the binding kit.
// A class description (kit::boundClass) is one constexpr value: the native
// type, the script name, the binding-name prefix of its members and its
// items in order, members (Members.h) and class options (the constructor and
// finalizer of Construction.h, a parent, extendability). kit::registerClass
// installs it in a namespace object, records it for its native type and keeps
// its class and prototype in kit::Bound<T>.
#include <initializer_list>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <v8.h>

#include "scripting/jswrapper/v8/Class.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/Bound.h"
#include "scripting/kit/Construction.h"
#include "scripting/kit/Entry.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "scripting/kit/Members.h"

// Gives namespaceName.className the "extend" function of "cc"."Class"; false
// when any of them is missing.
bool setExtendProperty(const char* namespaceName, const char* className);

namespace kit {

template <typename T, typename Items>
struct ClassSpec {
    using Native = T;
    using Self = T;
    const char* scriptName;
    const char* prefix;
    Items items;
};

// kit::boundClass<FileUtils>("FileUtils", "js_engine_FileUtils_", item, ...).
template <typename T, typename... Items>
constexpr auto boundClass(const char* scriptName, const char* prefix, Items... items) {
    return ClassSpec<T, std::tuple<Items...>>{scriptName, prefix, std::tuple<Items...>(items...)};
}

// kit::inherits<Counter>(): the class's parent is the bound class of that
// native type, registered before it.
template <typename Parent>
struct Inherits {
    static constexpr Placement placement = Placement::Class;
};

template <typename Parent>
constexpr Inherits<Parent> inherits() {
    return {};
}

// kit::extendable("jsb"): after install the class gets the scripts' class
// system function cc.Class.extend as its "extend", when it exists then
// (setExtendProperty); a subclass made with it constructs through "ctor".
struct Extendable {
    static constexpr Placement placement = Placement::Class;
    const char* namespaceName;
};

constexpr Extendable extendable(const char* namespaceName) { return {namespaceName}; }

// The install step on its own, for classes made at run time (the WebGL
// wrapper classes): what the description of a class becomes.
struct FunctionEntry {
    const char* name;
    v8::FunctionCallback callback;
};

struct AccessorEntry {
    const char* name;
    v8::AccessorNameGetterCallback getter;
    v8::AccessorNameSetterCallback setter;
};

struct ClassDescription {
    const char* scriptName;
    se::Object* parentProto = nullptr;
    v8::FunctionCallback constructor = nullptr;
    std::vector<FunctionEntry> functions;
    std::vector<AccessorEntry> accessors;
    std::vector<FunctionEntry> staticFunctions;
    se::ScriptClass::FinalizeFunction finalizer = nullptr;
    const char* extendableIn = nullptr;  // the namespace name of an extendable class
};

// Creates, fills and installs the class in the namespace object; null (and a
// logged error) when V8 refuses it.
se::ScriptClass* installClass(se::Object* namespaceObject, const ClassDescription& description);

namespace detail {

template <typename T>
struct IsInherits : std::false_type {};
template <typename Parent>
struct IsInherits<Inherits<Parent>> : std::true_type {
    static se::Object* proto() { return Bound<Parent>::proto; }
};

template <const auto& Spec, size_t I>
void describeItem(ClassDescription& description) {
    using T = typename std::decay_t<decltype(Spec)>::Native;
    using Item = MemberType<Spec, I>;
    using M = MemberOf<Spec, I>;
    const Item& item = M::item();
    if constexpr (std::is_same_v<Item, CtorFunction>) {
        description.functions.push_back({item.name.script, &ctorEntry<Spec>});
    } else if constexpr (IsConstructor<Item>::value) {
        description.constructor = &constructorEntry<Spec>;
        description.finalizer = &finalizerEntry<T>;
    } else if constexpr (IsAfterConstruction<Item>::value) {
        // Run by the constructor; nothing to install.
    } else if constexpr (std::is_same_v<Item, Finalized>) {
        description.finalizer = &finalizerEntry<T>;
    } else if constexpr (IsInherits<Item>::value) {
        description.parentProto = IsInherits<Item>::proto();
    } else if constexpr (std::is_same_v<Item, Extendable>) {
        description.extendableIn = item.namespaceName;
    } else if constexpr (Item::placement == Placement::Prototype) {
        description.functions.push_back({item.name.script, &functionEntry<M>});
    } else if constexpr (Item::placement == Placement::Static) {
        description.staticFunctions.push_back({item.name.script, &functionEntry<M>});
    } else if constexpr (Item::writable) {
        description.accessors.push_back({item.name.script, &getterEntry<M>, &setterEntry<M>});
    } else {
        description.accessors.push_back({item.name.script, &getterEntry<M>, nullptr});
    }
}

template <const auto& Spec, size_t... I>
ClassDescription describe(std::index_sequence<I...>) {
    ClassDescription description;
    description.scriptName = Spec.scriptName;
    (describeItem<Spec, I>(description), ...);
    return description;
}

// Installs the class, records it for native type T and keeps its class and
// prototype; an extendable class then gets its "extend".
template <typename T>
void registerDescribed(se::Object* namespaceObject, const ClassDescription& description) {
    se::ScriptClass* cls = installClass(namespaceObject, description);
    if (cls) registerScriptClass<T>(cls);
    Bound<T>::proto = cls ? cls->getProto() : nullptr;
    Bound<T>::scriptClass = cls;
    if (cls && description.extendableIn) setExtendProperty(description.extendableIn, description.scriptName);
    se::ScriptEngine::getInstance()->clearException();
}

} // namespace detail

// The class register of a description: functions, accessors and statics in
// their description order. Always true, as the engine's start stops at a
// register that fails.
template <const auto& Spec>
bool registerClass(se::Object* namespaceObject) {
    using T = typename std::decay_t<decltype(Spec)>::Native;
    detail::registerDescribed<T>(namespaceObject, detail::describe<Spec>(std::make_index_sequence<memberCount<Spec>>()));
    return true;
}

// The object under `name` in the global object, made (and set) when absent
// or not an object. The value holds the object for the caller.
se::Value namespaceObject(se::Object* global, const char* name);

using ClassRegister = bool (*)(se::Object* namespaceObject);

// The module register: finds or makes the namespace and runs the class
// registers in order. Always true.
bool registerModule(se::Object* global, const char* namespaceName, std::initializer_list<ClassRegister> classes);

} // namespace kit
