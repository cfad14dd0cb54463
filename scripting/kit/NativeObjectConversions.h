#pragma once
// Native pointers to and from se::Value over the native-object map: one
// script object per native, made under its most derived bound class.
#include <type_traits>

#include "core/Ref.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "scripting/kit/NativeObjectDetach.h"

// The first step of every native-to-script conversion: null becomes null, and
// a native already linked to a script object of its class gets that object
// (flagged as cached). False when neither applies, so the caller makes the
// object; a linked object of another class is a freed native's, never
// returned for this one (mappedObjectOfClass drops it).
template <typename T>
bool linked_object_to_seval(T* native, se::Value* value, bool* isReturnCachedValue = nullptr) {
    if (!native) {
        value->setNull();
        return true;
    }
    if (!se::NativePtrToSeObjectMap::exists() ||
        se::NativePtrToSeObjectMap::find(native) == se::NativePtrToSeObjectMap::end())
        return false;
    se::Object* linked = mappedObjectOfClass(native, findScriptClass(native));
    if (!linked) return false;
    if (isReturnCachedValue) *isReturnCachedValue = true;
    value->setObject(linked);
    return true;
}

// False when no script class is registered for the native's type.
template <typename T>
bool object_ptr_to_seval(T* native, se::Value* value, bool* isReturnCachedValue = nullptr) {
    if (linked_object_to_seval(native, value, isReturnCachedValue)) return true;
    se::Object* object = se::Object::createObjectWithClass(findScriptClass(native));
    if (!object) {
        value->setUndefined();
        return false;
    }
    value->setObject(object, true);
    object->setPrivateData(native);
    if constexpr (std::is_base_of_v<kestrel::Ref, T>) native->addReference();
    if (isReturnCachedValue) *isReturnCachedValue = false;
    return true;
}

template <typename T>
bool seval_to_object_ptr(const se::Value& value, T** native) {
    if (value.isNullOrUndefined()) {
        *native = nullptr;
        return true;
    }
    if (value.isObject()) {
        *native = static_cast<T*>(value.toObject()->getPrivateData());
        return *native != nullptr;
    }
    *native = nullptr;
    return false;
}
