#pragma once
// Native type to script class, so that a native object reaches script under
// its most derived bound class. Lives for one script world. Engine thread only.
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>

namespace se {
class ScriptClass;
}

class JSBTypeRegistry {
public:
    static bool init();
    static void destroy();
    // Keeps the first class registered for a type.
    static void add(const char* typeName, se::ScriptClass* cls);
    static se::ScriptClass* find(const char* typeName);

private:
    static std::unordered_map<std::string, se::ScriptClass*>* classes;
};

template <typename T>
void registerScriptClass(se::ScriptClass* cls) {
    JSBTypeRegistry::add(typeid(T).name(), cls);
}

// The class of the object's dynamic type when T is polymorphic, else (or when
// that is not registered) the class of T itself; null when neither is.
template <typename T>
se::ScriptClass* findScriptClass(T* object) {
    if constexpr (std::is_polymorphic_v<T>) {
        if (object) {
            if (se::ScriptClass* cls = JSBTypeRegistry::find(typeid(*object).name())) return cls;
        }
    }
    return JSBTypeRegistry::find(typeid(T).name());
}
