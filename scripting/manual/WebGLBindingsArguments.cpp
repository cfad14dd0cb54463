/*
 * Turns the arguments of a WebGL call into WebGLArgument records, one kind letter per argument.
 * Both public overloads run the same loop, convertAll: one over se::Value arguments, the other
 * over raw V8 values for scalars and WebGL objects. Array and buffer data is used in script memory
 * where possible, so a record's pointers are good only while that memory, or the record's own
 * copy, lives.
 */
#include "scripting/manual/WebGLBindingsArguments.h"

#include <cstring>
#include <memory>
#include <type_traits>

#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/Utils.h"
#include "scripting/kit/Conversions.h"
#include "scripting/manual/WebGLBindingsClasses.h"

namespace kestrel::webglbindings {
namespace {

// Undefined and null give no wrapper; an object must be a WebGL wrapper.
bool toObject(const se::Value& value, renderer::WebGLObject** out) {
    *out = nullptr;
    if (value.isNullOrUndefined()) return true;
    if (!value.isObject()) return false;
    *out = wrapperOf(value.toObject());
    return *out != nullptr;
}

// The same from the script value: what the check without a look-up settles
// (a wrapper the classes made, null, undefined, a number, string or
// boolean), else the conversion above of its se::Value.
bool toObject(v8::Local<v8::Value> value, renderer::WebGLObject** out) {
    if (fastWrapperOf(value, out)) return true;
    // fastWrapperOf also answers false for objects it cannot settle, so its false is final only
    // for non-objects such as a number.
    if (!value->IsObject()) return false;
    se::Value converted;
    se::internal::fromV8Value(v8::Isolate::GetCurrent(), value, &converted);
    return toObject(converted, out);
}

// A script Array copied element by element, or a typed array or ArrayBuffer
// used in place as 32-bit values (copied only when not 4-byte aligned).
template <typename T>
bool toValues32(const se::Value& value, WebGLArgument* out) {
    if (!value.isObject()) return false;
    se::Object* object = value.toObject();
    if (object->isArray()) {
        uint32_t length = 0;
        // An empty array counts as a failure, not as an empty list.
        if (!object->getArrayLength(&length) || length == 0) {
            se::logError("E/jswrapper (%d): Failed to get array data\n", __LINE__);
            return false;
        }
        out->copy.resize(length);
        se::Value element;
        for (uint32_t index = 0; index < length; ++index) {
            // An element that cannot be read or is not a number stays 0 without failing the call:
            // [1, "x", 3] gives 1, 0, 3.
            T converted = 0;
            if (object->getArrayElement(index, &element) && element.isNumber()) {
                if constexpr (std::is_same_v<T, float>)
                    converted = element.toFloat();
                else
                    converted = element.toInt32();
            }
            // The slots are uint32_t whatever T is, so the bits are copied unchanged: the float
            // 1.0 is stored as 0x3F800000.
            std::memcpy(&out->copy[index], &converted, sizeof converted);
        }
        out->values = out->copy.data();
        out->count = length;
        return true;
    }
    uint8_t* data = nullptr;
    size_t byteLength = 0;
    const bool read = object->isTypedArray()     ? object->getTypedArrayData(&data, &byteLength)
                      : object->isArrayBuffer() ? object->getArrayBufferData(&data, &byteLength)
                                                : false;
    if (!object->isTypedArray() && !object->isArrayBuffer()) return false;
    // Only whole 32-bit values count: 10 bytes give 2 values and ignore the last 2 bytes, while 3
    // bytes give none and fail.
    if (!read || byteLength / 4 == 0) {
        se::logError("E/jswrapper (%d): Failed to get typed array data\n", __LINE__);
        return false;
    }
    out->count = byteLength / 4;
    // A byte view may start at any address, and reading floats or ints from a misaligned one is
    // undefined behaviour; the vector's storage is aligned.
    if (reinterpret_cast<uintptr_t>(data) % alignof(uint32_t) != 0) {
        out->copy.resize(out->count);
        std::memcpy(out->copy.data(), data, out->count * 4);
        out->values = out->copy.data();
    } else {
        out->values = data;
    }
    return true;
}

bool convertOne(char kind, const se::Value& value, WebGLArgument* out) {
    if (isScalarKind(kind)) return convertScalar(kind, value, out);
    switch (kind) {
    case 'o':
        return toObject(value, &out->object);
    case 's':
        return seval_to_std_string(value, &out->text);
    case 'v':
    case 'w':
        return seval_to_webgl_bytes(value, &out->bytes);
    case 'F':
        return toValues32<float>(value, out);
    case 'I':
        return toValues32<int32_t>(value, out);
    case 'd':
        // A number is a size and goes to i; anything else is tried as data, so null succeeds with
        // no bytes. isNumber tells the two apart afterwards.
        out->isNumber = value.isNumber();
        return out->isNumber ? seval_to_int32(value, &out->i) : seval_to_webgl_bytes(value, &out->bytes);
    default:
        return false;
    }
}

bool isDataView(se::Object* object) {
    const v8::Local<v8::Object> v8Object = object->getV8Object();
    return !v8Object.IsEmpty() && v8Object->IsDataView();
}

// A DataView's window on its buffer: the bytes it covers, used in place.
bool dataViewBytes(se::Object* object, uint8_t** data, size_t* length) {
    // A view at offset 4 with 8 bytes gives the buffer's start plus 4 and a length of 8. The local
    // store reference ends on return; from then on the script's ArrayBuffer keeps the memory
    // alive.
    const v8::Local<v8::ArrayBufferView> view = object->getV8Object().As<v8::ArrayBufferView>();
    const std::shared_ptr<v8::BackingStore> store = view->Buffer()->GetBackingStore();
    *data = static_cast<uint8_t*>(store->Data()) + view->ByteOffset();
    *length = view->ByteLength();
    return true;
}

} // namespace

bool seval_to_webgl_bytes(const se::Value& value, renderer::WebGLMutableBytes* out) {
    *out = {};
    if (value.isNullOrUndefined()) return true;
    if (!value.isObject()) return false;
    se::Object* object = value.toObject();
    uint8_t* data = nullptr;
    size_t length = 0;
    bool ok = false;
    if (object->isTypedArray())
        ok = object->getTypedArrayData(&data, &length);
    else if (isDataView(object))
        ok = dataViewBytes(object, &data, &length);
    else if (object->isArrayBuffer())
        ok = object->getArrayBufferData(&data, &length);
    else
        se::logError("E/jswrapper (%d): JSB_get_arraybufferview_dataptr: isn't a typed array!\n", __LINE__);
    if (ok) *out = {data, length};
    return ok;
}

namespace {

// The enum check before any conversion, then every argument converted.
template <typename Arguments, typename Convert>
ArgumentsResult convertAll(const char* kinds, size_t count, const Arguments& args, WebGLArguments& out,
                           Convert convert) {
    // A separate pass, so a refused enum wins over other bad arguments and leaves out untouched:
    // kinds uc with an object and null give EnumRefused, not Failed.
    for (size_t index = 0; index < count; ++index) {
        if (kinds[index] == 'c' && args[index].isNullOrUndefined()) return ArgumentsResult::EnumRefused;
    }
    // Clearing first makes resize build fresh records, so no field keeps a value from an earlier
    // call.
    out.clear();
    out.resize(count);
    bool ok = true;
    for (size_t index = 0; index < count; ++index) {
        // convert stands left of && so that it runs even after an earlier argument has failed.
        ok = convert(kinds[index], args[index], &out[index]) && ok;
    }
    return ok ? ArgumentsResult::Converted : ArgumentsResult::Failed;
}

} // namespace

ArgumentsResult convertWebGLArguments(const char* kinds, size_t count, const se::ValueList& args,
                                      WebGLArguments& out) {
    return convertAll(kinds, count, args, out, convertOne);
}

ArgumentsResult convertWebGLArguments(const char* kinds, size_t count, const WebGLScriptArguments& args,
                                      WebGLArguments& out) {
    // A lambda, so that the conversion inlines into the loop.
    return convertAll(kinds, count, args, out, [](char kind, const WebGLScriptValue& value, WebGLArgument* argument) {
        // Kinds other than o and the scalars reach convertScalar's default case and fail.
        if (kind == 'o') return toObject(value.script(), &argument->object);
        return convertScalar(kind, value, argument);
    });
}

} // namespace kestrel::webglbindings
