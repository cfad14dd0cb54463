#pragma once
// Per bound native type, the script class and prototype that its class
// register made in the current script world. Modules give them their
// documented names with KIT_BOUND_NAMES (bound_<class>_class, bound_<class>_proto).
namespace se {
class Object;
class ScriptClass;
}

namespace kit {

template <typename T>
struct Bound {
    static inline se::ScriptClass* scriptClass = nullptr;
    static inline se::Object* proto = nullptr;
};

} // namespace kit

// id: the qualified native class name with "::" written as "_".
#define KIT_BOUND_NAMES(id, T)                                            \
    se::ScriptClass*& bound_##id##_class = ::kit::Bound<T>::scriptClass; \
    se::Object*& bound_##id##_proto = ::kit::Bound<T>::proto

#define KIT_DECLARE_BOUND_NAMES(id)                \
    extern se::ScriptClass*& bound_##id##_class; \
    extern se::Object*& bound_##id##_proto
