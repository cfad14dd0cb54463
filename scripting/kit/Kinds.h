#pragma once
// Argument and result kinds of the binding kit. A kind names the native type
// a script value becomes (Native), how it is read from script (fromScript),
// how a native result is written to script (toScript) and what the native
// call receives (pass). Members name their kinds explicitly.
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "core/Ref.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/kit/Bound.h"
#include "scripting/kit/Lineage.h"
#include "scripting/kit/Conversions.h"
#include "scripting/kit/NativeObjectConversions.h"

namespace kit {

// A kind over one pair of conversion functions; either may be absent
// (nullptr) for a kind used in one direction only.
template <typename N, auto FromScript, auto ToScript>
struct ConvertedKind {
    using Native = N;
    static bool fromScript(const se::Value& value, Native* out) {
        static_assert(!std::is_null_pointer_v<decltype(FromScript)>, "this kind is a result kind only");
        return FromScript(value, out);
    }
    template <typename R>
    static bool toScript(const R& result, se::Value* out) {
        static_assert(!std::is_null_pointer_v<decltype(ToScript)>, "this kind is an argument kind only");
        return ToScript(result, out);
    }
    static Native& pass(Native& value) { return value; }
};

// No result: the call's result stays Undefined.
struct Void {};

using Bool = ConvertedKind<bool, seval_to_boolean, boolean_to_seval>;
using Int = ConvertedKind<int32_t, seval_to_int32, int32_to_seval>;
using Uint = ConvertedKind<uint32_t, seval_to_uint32, uint32_to_seval>;
using Size32 = ConvertedKind<uint32_t, seval_to_size, uint32_to_seval>;
using Long = ConvertedKind<int32_t, nullptr, long_to_seval>;
using Float = ConvertedKind<float, seval_to_float, float_to_seval>;
using Double = ConvertedKind<double, seval_to_double, double_to_seval>;
using String = ConvertedKind<std::string, seval_to_std_string, std_string_to_seval>;
using StringArray = ConvertedKind<std::vector<std::string>, seval_to_std_vector_string, std_vector_string_to_seval>;
using FloatArray = ConvertedKind<std::vector<float>, seval_to_std_vector_float, std_vector_float_to_seval>;
using IntArray = ConvertedKind<std::vector<int32_t>, nullptr, std_vector_int_to_seval>;
using Bytes = ConvertedKind<kestrel::Data, seval_to_Data, Data_to_seval>;
using ValueMap = ConvertedKind<kestrel::ValueMap, seval_to_ccvaluemap, ccvaluemap_to_seval>;
using ValueVector = ConvertedKind<kestrel::ValueVector, seval_to_ccvaluevector, ccvaluevector_to_seval>;
using Vec2 = ConvertedKind<kestrel::Vec2, seval_to_Vec2, Vec2_to_seval>;
using Vec3 = ConvertedKind<kestrel::Vec3, seval_to_Vec3, Vec3_to_seval>;
using Vec4 = ConvertedKind<kestrel::Vec4, nullptr, Vec4_to_seval>;
using Size = ConvertedKind<kestrel::Size, nullptr, Size_to_seval>;
using Rect = ConvertedKind<kestrel::Rect, nullptr, Rect_to_seval>;
using Color4B = ConvertedKind<kestrel::Color4B, seval_to_Color4B, nullptr>;
using Color3F = ConvertedKind<kestrel::Color3F, nullptr, Color3F_to_seval>;
using Mat4 = ConvertedKind<kestrel::Mat4, seval_to_Mat4, Mat4_to_seval>;

// A const char* parameter: the text of a string that lives until the
// converter returns.
struct CString : String {
    static const char* pass(std::string& value) { return value.c_str(); }
};

// An enumeration, carried as a 32-bit integer.
template <typename E>
struct Enum {
    using Native = E;
    static bool fromScript(const se::Value& value, E* out) {
        int32_t number = 0;
        const bool ok = seval_to_int32(value, &number);
        *out = static_cast<E>(number);
        return ok;
    }
    static bool toScript(E value, se::Value* out) { return int32_to_seval(static_cast<int32_t>(value), out); }
    static E& pass(E& value) { return value; }
};

// A pointer to a bound native. From script: Undefined and Null give null; an
// object gives its native only when it was made from T's class or one derived
// from it. To script: the object already bound to the pointer, or a new one of
// the class of its dynamic type.
template <typename T>
struct Ptr {
    using Native = T*;
    static bool fromScript(const se::Value& value, T** out) {
        *out = nullptr;
        if (value.isNullOrUndefined()) return true;
        if (!value.isObject() || !isInstanceOf(value.toObject(), Bound<T>::scriptClass)) return false;
        *out = static_cast<T*>(value.toObject()->getPrivateData());
        return *out != nullptr;
    }
    static bool toScript(T* native, se::Value* out) { return object_ptr_to_seval(native, out); }
    static T*& pass(T*& value) { return value; }
};

// The result of a static creator: always a new script object of T's class,
// bound to the native; a reference-counted native gains one reference, which
// the class finalizer drops.
template <typename T>
struct Created {
    static bool toScript(T* native, se::Value* out) {
        if (!native || !Bound<T>::scriptClass) {
            out->setNull();
            return native == nullptr;
        }
        se::Object* object = se::Object::createObjectWithClass(Bound<T>::scriptClass);
        if (!object) return false;
        object->setPrivateData(native);
        if constexpr (std::is_base_of_v<kestrel::Ref, T>) native->addReference();
        out->setObject(object, true);
        return true;
    }
};

} // namespace kit
