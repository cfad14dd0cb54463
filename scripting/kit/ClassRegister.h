#pragma once
// Class and module registers of the binding kit. A class is described as
// data (script name, parent prototype, constructor, functions, accessors,
// statics, finalizer); registerClass installs it in a namespace object and
// records it for its native type.
#include <initializer_list>
#include <vector>

#include <v8.h>

#include "scripting/jswrapper/v8/Class.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/Bound.h"
#include "scripting/manual/JSBTypeRegistry.h"

namespace kit {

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
};

// Creates, fills and installs the class in the namespace object; null (and a
// logged error) when V8 refuses it.
se::ScriptClass* installClass(se::Object* namespaceObject, const ClassDescription& description);

// The class register of native type T. Always true, as the engine's start
// stops at a register that fails.
template <typename T>
bool registerClass(se::Object* namespaceObject, const ClassDescription& description) {
    se::ScriptClass* cls = installClass(namespaceObject, description);
    if (cls) registerScriptClass<T>(cls);
    Bound<T>::proto = cls ? cls->getProto() : nullptr;
    Bound<T>::scriptClass = cls;
    se::ScriptEngine::getInstance()->clearException();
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
