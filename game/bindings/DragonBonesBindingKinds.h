#pragma once
// Kinds of the "dragonBones" binding module. Runtime objects reach script as
// one rooted script object per pointer (unlinked when the runtime pools or
// destroys them); reference-counted integration objects and the managers as
// ordinary collectable objects. A pointer whose type has no script class
// becomes null, and a pointer argument is accepted only from an object of its
// class or of a class derived from it.
#include <string>
#include <type_traits>

#include "core/Ref.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/jswrapper/v8/Object.h"
#include "dragonbones-runtime/core/BaseObject.h"
#include "scripting/kit/Kit.h"
#include "scripting/kit/NativeMapAudit.h"
#include "scripting/kit/NativeObjectDetach.h"

namespace kestrel::dragonbonesbinding {

// The runtime objects' family in the native-object map's audit.
inline constexpr const char* kDragonBonesFamily = "dragonBones";

// The script object already linked to the pointer, else a new rooted one of
// the class of its dynamic type; null when the type has no script class.
template <typename T>
bool object_ptr_to_rooted_seval(T* native, se::Value* value, bool* isReturnCachedValue = nullptr) {
    if (linked_object_to_seval(native, value, isReturnCachedValue)) return true;
    se::ScriptClass* cls = findScriptClass(native);
    se::Object* object = cls ? se::Object::createObjectWithClass(cls) : nullptr;
    if (!object) {
        value->setNull();
        return true;
    }
    if constexpr (std::is_base_of_v<dragonBones::BaseObject, T>) kit::noteFamilyClass(cls, kDragonBonesFamily);
    object->root();
    object->setPrivateData(native);
    // The creation reference belongs to the native-object map entry.
    value->setObject(object);
    if (isReturnCachedValue) *isReturnCachedValue = false;
    return true;
}

// The plain conversion: a collectable object (one reference taken on a
// kestrel::Ref for it); null when the type has no script class.
template <typename T>
bool object_ptr_to_plain_seval(T* native, se::Value* value) {
    if (native && se::NativePtrToSeObjectMap::find(native) == se::NativePtrToSeObjectMap::end() && !findScriptClass(native)) {
        value->setNull();
        return true;
    }
    return object_ptr_to_seval(native, value);
}

// A class-checked pointer argument: undefined and null give null.
template <typename T>
bool checkedPointerFromScript(const se::Value& value, T** out) {
    *out = nullptr;
    if (value.isNullOrUndefined()) return true;
    if (!value.isObject() || !kit::isInstanceOf(value.toObject(), kit::Bound<T>::scriptClass)) return false;
    *out = static_cast<T*>(value.toObject()->getPrivateData());
    return *out != nullptr;
}

// A runtime object: rooted results, class-checked arguments.
template <typename T>
struct Rooted {
    using Native = T*;
    static bool fromScript(const se::Value& value, T** out) { return checkedPointerFromScript(value, out); }
    static bool toScript(const T* native, se::Value* out) { return object_ptr_to_rooted_seval(const_cast<T*>(native), out); }
    static T*& pass(T*& value) { return value; }
};

// An integration object or a manager: plain results, class-checked arguments.
template <typename T>
struct Plain {
    using Native = T*;
    static bool fromScript(const se::Value& value, T** out) { return checkedPointerFromScript(value, out); }
    static bool toScript(const T* native, se::Value* out) { return object_ptr_to_plain_seval(const_cast<T*>(native), out); }
    static T*& pass(T*& value) { return value; }
};

// A runtime type with no script class: no script object can carry one, so
// only undefined and null convert (to null), and a result is always null.
template <typename T>
struct Unbound {
    using Native = T*;
    static bool fromScript(const se::Value& value, T** out) {
        *out = nullptr;
        return value.isNullOrUndefined();
    }
    template <typename R>
    static bool toScript(const R&, se::Value* out) {
        out->setNull();
        return true;
    }
    static T*& pass(T*& value) { return value; }
};

// A pointer the runtime reads from: null is refused.
template <typename K>
struct NonNull : K {
    template <typename P>
    static bool fromScript(const se::Value& value, P* out) { return K::fromScript(value, out) && *out; }
};

// A value inside a runtime object (a bone's matrix, its data's transform):
// its script object is let go of when the owner is recycled.
template <typename T>
T* embeddedIn(dragonBones::BaseObject* owner, T* inner) {
    recordEmbeddedScriptObject(owner, inner);
    return inner;
}

// The names the class descriptions of the module share.
namespace describe {
using kestrel::dragonbonesbinding::NonNull;
using kestrel::dragonbonesbinding::Plain;
using kestrel::dragonbonesbinding::Rooted;
using kestrel::dragonbonesbinding::Unbound;
using kit::field;
using kit::form;
using kit::function;
using kit::named;
using kit::property;
using kit::staticFunction;
using Num = kit::Float;
using Flag = kit::Bool;
using Name = kit::String;
using None = kit::Void();
using SetNum = kit::Void(kit::Float);
using SetFlag = kit::Void(kit::Bool);
} // namespace describe

} // namespace kestrel::dragonbonesbinding
