#pragma once
// How Spine runtime objects cross into script: one rooted script object per
// runtime pointer, which never owns it and is detached when the runtime
// destroys the object (one inside another object too); reference-counted integration objects and the managers follow
// their own rules. The runtime's object-destroyed hook, set by the hand-written
// spine bindings, calls detachSpineObject; the generated classes use the kinds
// below.
#include <type_traits>

#include "core/Ref.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/kit/Bound.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "scripting/kit/Lineage.h"
#include "scripting/kit/NativeMapAudit.h"
#include "scripting/kit/NativeObjectDetach.h"
#include "spine-runtime/Extension.h"

namespace spine {
class SkeletonDataMgr;
class SkeletonCacheMgr;
}

namespace kestrel::spinebinding {

// Records that `embedded` (a colour, a matrix held inside its owner) lives in
// `owner`'s memory: when the owner is freed, its script object goes too.
void recordEmbedded(void* owner, void* embedded);
// Removes the pointer (and what is embedded in it) from the object map and
// detaches its script objects: at once, or at the end of the frame while a
// collection runs. Safe for pointers that were never mapped.
void detachSpineObject(void* pointer);
// Forgets the embedded-object records (script engine clean-up).
void clearEmbeddedRecords();

// The runtime objects' family in the native-object map's audit (the spine
// manual bindings add it).
inline constexpr const char* kSpineFamily = "spine";

// True when the object is the one the pointer is mapped to (an object whose
// native was freed during a collection still carries the pointer until its
// deferred detach, but is no longer in the map).
bool isLiveBinding(se::Object* object, void* native);

// Native pointer to script value. Kit objects: a rooted object that does not
// own the native. Ref-counted: the value roots it and it holds one reference.
// Managers: the value roots it, nothing owned. A pointer whose type has no
// script class becomes null (false).
template <typename T>
bool spineObjectToScript(T* native, se::Value* out) {
    if (!native) {
        out->setNull();
        return true;
    }
    se::ScriptClass* cls = findScriptClass(native);
    // Never the object of a freed native of another class at this address.
    if (se::Object* linked = mappedObjectOfClass(native, cls)) {
        out->setObject(linked);
        return true;
    }
    se::Object* object = cls ? se::Object::createObjectWithClass(cls) : nullptr;
    if (!object) {
        out->setNull();
        return false;
    }
    constexpr bool manager = std::is_same_v<T, spine::SkeletonDataMgr> || std::is_same_v<T, spine::SkeletonCacheMgr>;
    if constexpr (std::is_base_of_v<kestrel::Ref, T>) {
        out->setObject(object, true);
        object->setPrivateData(native);
        native->addReference();
    } else if constexpr (manager) {
        out->setObject(object, true);
        object->setPrivateData(native);
    } else {
        // Rooted until the runtime frees the native; the map entry holds the
        // reference that creation gave.
        if constexpr (std::is_base_of_v<spine::SpineObject, T>) kit::noteFamilyClass(cls, kSpineFamily);
        object->root();
        object->setPrivateData(native);
        out->setObject(object);
    }
    return true;
}

// Script value to native pointer: undefined and null give null; an object
// gives its native only when it is of T's class (or derived) and still bound.
template <typename T>
bool scriptToSpineObject(const se::Value& value, T** out) {
    *out = nullptr;
    if (value.isNullOrUndefined()) return true;
    if (!value.isObject()) return false;
    se::Object* object = value.toObject();
    if (!kit::Bound<T>::scriptClass || !kit::isInstanceOf(object, kit::Bound<T>::scriptClass)) return false;
    void* native = object->getPrivateData();
    if (!native || !isLiveBinding(object, native)) return false;
    *out = static_cast<T*>(native);
    return true;
}

} // namespace kestrel::spinebinding
