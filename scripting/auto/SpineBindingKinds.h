#pragma once
// Kinds of the "spine" binding module: runtime pointers (one rooted script
// object per pointer, refused unless the object is of the expected class and
// still bound), runtime strings (Null for a string without text) and vectors
// of runtime pointers as script arrays.
#include <string>
#include <vector>

#include "scripting/auto/SpineConversions.h"
#include "scripting/kit/Kit.h"
#include "spine-runtime/String.h"
#include "spine-runtime/Vector.h"

namespace kestrel::spinebinding {

template <typename T>
struct SpinePtr {
    using Native = T*;
    static bool fromScript(const se::Value& value, T** out) { return scriptToSpineObject(value, out); }
    static bool toScript(T* native, se::Value* out) { return spineObjectToScript(native, out); }
    static T*& pass(T*& value) { return value; }
};

// Like SpinePtr, but null is refused: the native operation needs an object.
template <typename T>
struct RequiredPtr : SpinePtr<T> {
    static bool fromScript(const se::Value& value, T** out) { return scriptToSpineObject(value, out) && *out; }
};

// A runtime string argument from the value's display text; a result string
// without text becomes Null.
struct Text {
    using Native = spine::String;
    static bool fromScript(const se::Value& value, spine::String* out) {
        *out = spine::String(value.toDisplayString());
        return true;
    }
    static bool toScript(const spine::String& text, se::Value* out) {
        if (text.isNull()) out->setNull();
        else out->setString(text.str());
        return true;
    }
    static spine::String& pass(spine::String& value) { return value; }
};

// A new script array of a copy of a runtime vector's elements, each
// converted by `convert(element, &value)`: making the script objects may run
// a collection whose finalizers free the vector's owner. Every element is
// converted before the first is stored, since storing may run setters of the
// array's prototype, whose script may free the elements.
template <typename List, typename Convert>
bool vectorToArray(const List& original, se::Value* out, Convert convert) {
    const List list = original;
    std::vector<se::Value> elements(list.size());
    for (size_t i = 0; i < list.size(); ++i) convert(list[i], &elements[i]);
    se::Object* array = se::Object::createArrayObject(list.size());
    if (!array) return false;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (!array->setArrayElement(static_cast<uint32_t>(i), elements[i])) {
            array->decRef();
            out->setUndefined();
            return false;
        }
    }
    out->setObject(array);
    array->decRef();
    return true;
}

// A vector of runtime pointers as a new script array of their objects.
template <typename T>
struct PtrArray {
    static bool toScript(const spine::Vector<T*>& list, se::Value* out) {
        return vectorToArray(list, out, [](T* element, se::Value* value) { spineObjectToScript(element, value); });
    }
};

// The names the class descriptions of the module share:
// `using namespace kestrel::spinebinding::describe;`.
namespace describe {
using kestrel::spinebinding::PtrArray;
using kestrel::spinebinding::RequiredPtr;
using kestrel::spinebinding::SpinePtr;
using kestrel::spinebinding::Text;
using kit::form;
using kit::function;
using kit::staticFunction;
using Num = kit::Float;
using SetNum = kit::Void(kit::Float);
using Name = kit::String;
using None = kit::Void();
using Flag = kit::Void(kit::Bool);
} // namespace describe

} // namespace kestrel::spinebinding
