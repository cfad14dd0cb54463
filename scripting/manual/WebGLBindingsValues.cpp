/*
 * Turns one answer of a native WebGL query into a script value written to *out. The value's kind
 * alone picks which field is read: scalar, text, floats, ints or object. Plain kinds are set
 * directly, while arrays and wrappers go through the helpers above the switch. A kind added to the
 * enum needs a case here, since an unmatched kind leaves *out untouched.
 */
#include "scripting/manual/WebGLBindingsValues.h"

#include "scripting/jswrapper/v8/Object.h"

namespace kestrel::webglbindings {
namespace {

using Kind = renderer::WebGLValue::Kind;

template <typename T>
void typedArrayToScript(se::Object::TypedArrayType type, const std::vector<T>& values, se::Value* out) {
    // The size is in bytes, not elements: three floats give 3 * 4 = 12.
    se::RootedHandle array(se::Object::createTypedArray(type, values.data(), values.size() * sizeof(T)));
    out->setObject(array, true);
}

void booleanArrayToScript(const std::vector<int32_t>& values, se::Value* out) {
    se::RootedHandle array(se::Object::createArrayObject(values.size()));
    for (size_t index = 0; index < values.size(); ++index) {
        // Booleans arrive as ints, and any nonzero one is true: {0, 2} becomes [false, true].
        array->setArrayElement(static_cast<uint32_t>(index), se::Value(values[index] != 0));
    }
    out->setObject(array, true);
}

void wrapperObjectToScript(renderer::WebGLObject* wrapper, se::Value* out) {
    se::Object* object = wrapper ? se::Object::findObjectByNativePointer(wrapper) : nullptr;
    if (!object) {
        out->setNull();
        return;
    }
    out->setObject(object, true);
    // Given back only after out has been set, so the object stays referenced in between.
    object->decRef();
}

} // namespace

void webglValueToScript(const renderer::WebGLValue& value, se::Value* out) {
    switch (value.kind) {
    case Kind::Undefined:
        out->setUndefined();
        break;
    case Kind::Null:
        out->setNull();
        break;
    case Kind::Boolean:
        out->setBoolean(value.scalar != 0);
        break;
    case Kind::Integer:
    case Kind::UnsignedInteger:
    case Kind::Number:
        out->setNumber(value.scalar);
        break;
    case Kind::String:
        out->setString(value.text);
        break;
    case Kind::Float32Array:
        typedArrayToScript(se::Object::TypedArrayType::FLOAT32, value.floats, out);
        break;
    case Kind::Int32Array:
        typedArrayToScript(se::Object::TypedArrayType::INT32, value.ints, out);
        break;
    case Kind::BooleanArray:
        booleanArrayToScript(value.ints, out);
        break;
    case Kind::Wrapper:
        wrapperObjectToScript(value.object, out);
        break;
    }
}

} // namespace kestrel::webglbindings
