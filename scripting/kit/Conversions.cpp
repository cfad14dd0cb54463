#include "scripting/kit/Conversions.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/kit/Messages.h"

namespace {

bool isObjectOrReport(const se::Value& value, const kit::Site& site, const char* function, const char* message) {
    if (value.isObject()) return true;
    kit::reportPrecondition(site, function, message);
    return false;
}

#define REPORT_PRECONDITION(message) kit::reportPrecondition(KIT_SITE, __func__, message)
#define REQUIRE_OBJECT(value, message) isObjectOrReport(value, KIT_SITE, __func__, message)

// Reads the named fields in order; false at the first that is absent or not a number.
bool readFloatFields(se::Object* object, std::initializer_list<std::pair<const char*, float*>> fields) {
    se::Value field;
    for (const auto& [name, target] : fields) {
        if (!object->getProperty(name, &field) || !field.isNumber()) return false;
        *target = field.toFloat();
    }
    return true;
}

bool readByteFields(se::Object* object, std::initializer_list<std::pair<const char*, uint8_t*>> fields) {
    se::Value field;
    for (const auto& [name, target] : fields) {
        if (!object->getProperty(name, &field) || !field.isNumber()) return false;
        *target = static_cast<uint8_t>(field.toUint16() & 0xFF);
    }
    return true;
}

// A new plain object with the given number properties, in order.
bool writeNumberFields(std::initializer_list<std::pair<const char*, double>> fields, se::Value* out) {
    se::Object* object = se::Object::createPlainObject();
    for (const auto& [name, number] : fields) object->setProperty(name, se::Value(number));
    out->setObject(object);
    object->decRef();
    return true;
}

// A new array with one element per item, each written by `convert`; Undefined
// and false when an element cannot be converted or stored. The items are
// copied first: writing them allocates script objects, and a collection then
// may run a finalizer that frees the native the list belongs to.
template <typename Items, typename Convert>
bool writeArray(const Items& items, se::Value* out, Convert convert) {
    const std::vector<std::decay_t<decltype(*std::begin(items))>> copy(std::begin(items), std::end(items));
    se::Object* array = se::Object::createArrayObject(copy.size());
    bool ok = true;
    uint32_t index = 0;
    se::Value element;
    for (const auto& item : copy) {
        if (!convert(item, &element) || !array->setArrayElement(index++, element)) {
            ok = false;
            break;
        }
    }
    if (ok)
        out->setObject(array);
    else
        out->setUndefined();
    array->decRef();
    return ok;
}

// Reads every element of a script array with `convert`; clears `out` and
// fails at the first element that cannot be read or converted.
template <typename Container, typename Convert>
bool readArray(se::Object* array, Container* out, Convert convert) {
    out->clear();
    uint32_t length = 0;
    if (!array->getArrayLength(&length)) return false;
    se::Value element;
    for (uint32_t i = 0; i < length; ++i) {
        typename Container::value_type item{};
        if (!array->getArrayElement(i, &element) || !convert(element, &item)) {
            out->clear();
            return false;
        }
        out->push_back(std::move(item));
    }
    return true;
}

// Number or Boolean readers shared by the integer converters.
template <typename T, typename Read>
bool readInteger(const se::Value& value, T* out, Read read) {
    if (value.isNumber()) {
        *out = read(value);
        return true;
    }
    if (value.isBoolean()) {
        *out = value.toBoolean() ? 1 : 0;
        return true;
    }
    *out = 0;
    return false;
}

} // namespace

bool seval_to_Vec2(const se::Value& value, kestrel::Vec2* out) {
    if (!REQUIRE_OBJECT(value, "Convert parameter to Vec2 failed!")) return false;
    if (readFloatFields(value.toObject(), {{"x", &out->x}, {"y", &out->y}})) return true;
    *out = kestrel::Vec2();
    return false;
}

bool seval_to_Vec3(const se::Value& value, kestrel::Vec3* out) {
    if (!REQUIRE_OBJECT(value, "Convert parameter to Vec3 failed!")) return false;
    if (readFloatFields(value.toObject(), {{"x", &out->x}, {"y", &out->y}, {"z", &out->z}})) return true;
    *out = kestrel::Vec3();
    return false;
}

bool seval_to_Color4B(const se::Value& value, kestrel::Color4B* out) {
    if (!REQUIRE_OBJECT(value, "Convert parameter to Color4B failed!")) return false;
    if (readByteFields(value.toObject(), {{"r", &out->r}, {"g", &out->g}, {"b", &out->b}, {"a", &out->a}}))
        return true;
    *out = kestrel::Color4B(0, 0, 0, 255);
    return false;
}

bool seval_to_Mat4(const se::Value& value, kestrel::Mat4* out) {
    if (!REQUIRE_OBJECT(value, "Convert parameter to Matrix4 failed!")) return false;
    se::Object* object = value.toObject();
    if (object->isTypedArray()) {
        uint8_t* bytes = nullptr;
        size_t byteLength = 0;
        object->getTypedArrayData(&bytes, &byteLength);
        // Never read past the array's end: fewer than 16 floats is refused.
        if (!bytes || byteLength < sizeof(out->m)) {
            REPORT_PRECONDITION("Convert parameter to Matrix4 failed!");
            *out = kestrel::Mat4::identityMatrix;
            return false;
        }
        std::memcpy(out->m, bytes, sizeof(out->m));
        return true;
    }
    se::Value field;
    char key[4];
    for (unsigned i = 0; i < 16; ++i) {
        std::snprintf(key, sizeof(key), "m%02u", i);
        if (!object->getProperty(key, &field)) {
            *out = kestrel::Mat4::identityMatrix;
            return false;
        }
        if (!field.isNumber()) {
            char text[48];
            std::snprintf(text, sizeof(text), "%u, not supported type in matrix", i);
            kit::reportAt(KIT_SITE, text);
            *out = kestrel::Mat4::identityMatrix;
            return false;
        }
        out->m[i] = field.toFloat();
    }
    return true;
}

bool seval_to_Data(const se::Value& value, kestrel::Data* out) {
    if (!REQUIRE_OBJECT(value, "Convert parameter to Data failed!")) return false;
    se::Object* object = value.toObject();
    if (!object->isTypedArray()) {
        REPORT_PRECONDITION("Convert parameter to Data failed!");
        return false;
    }
    uint8_t* bytes = nullptr;
    size_t byteLength = 0;
    if (object->getTypedArrayData(&bytes, &byteLength) && byteLength <= INT32_MAX &&
        (bytes || byteLength == 0)) {
        out->copyFrom(bytes, static_cast<int32_t>(byteLength));
        return true;
    }
    out->reset();
    return false;
}

bool Vec2_to_seval(const kestrel::Vec2& v, se::Value* out) { return writeNumberFields({{"x", v.x}, {"y", v.y}}, out); }

bool Vec3_to_seval(const kestrel::Vec3& v, se::Value* out) {
    return writeNumberFields({{"x", v.x}, {"y", v.y}, {"z", v.z}}, out);
}

bool Vec4_to_seval(const kestrel::Vec4& v, se::Value* out) {
    return writeNumberFields({{"x", v.x}, {"y", v.y}, {"z", v.z}, {"w", v.w}}, out);
}

bool Size_to_seval(const kestrel::Size& v, se::Value* out) {
    return writeNumberFields({{"width", v.width}, {"height", v.height}}, out);
}

bool Rect_to_seval(const kestrel::Rect& v, se::Value* out) {
    return writeNumberFields(
        {{"x", v.origin.x}, {"y", v.origin.y}, {"width", v.size.width}, {"height", v.size.height}}, out);
}

bool Color3F_to_seval(const kestrel::Color3F& v, se::Value* out) {
    return writeNumberFields({{"r", v.r}, {"g", v.g}, {"b", v.b}}, out);
}

bool Mat4_to_seval(const kestrel::Mat4& v, se::Value* out) {
    return writeArray(v.m, out, float_to_seval);
}

bool Data_to_seval(const kestrel::Data& v, se::Value* out) {
    if (v.isEmpty()) {
        out->setNull();
        return true;
    }
    se::Object* array = se::Object::createTypedArray(se::Object::TypedArrayType::UINT8, v.bytes(),
                                                     static_cast<size_t>(v.length()));
    if (!array) {
        out->setUndefined();
        return false;
    }
    out->setObject(array, true);
    array->decRef();
    return true;
}

bool seval_to_boolean(const se::Value& value, bool* out) {
    switch (value.getKind()) {
    case se::Value::Kind::Number: *out = value.toInt32() != 0; break;
    case se::Value::Kind::Boolean: *out = value.toBoolean(); break;
    case se::Value::Kind::String: *out = !value.toString().empty(); break;
    case se::Value::Kind::Object: *out = true; break;
    default: *out = false; break;
    }
    return true;
}

bool seval_to_int32(const se::Value& value, int32_t* out) {
    return readInteger(value, out, [](const se::Value& v) { return v.toInt32(); });
}

bool seval_to_uint32(const se::Value& value, uint32_t* out) {
    return readInteger(value, out, [](const se::Value& v) { return v.toUint32(); });
}

bool seval_to_uint16(const se::Value& value, uint16_t* out) {
    return readInteger(value, out, [](const se::Value& v) { return v.toUint16(); });
}

bool seval_to_uint8(const se::Value& value, uint8_t* out) {
    return readInteger(value, out, [](const se::Value& v) { return v.toUint8(); });
}

bool seval_to_int8(const se::Value& value, int8_t* out) {
    return readInteger(value, out, [](const se::Value& v) { return v.toInt8(); });
}

bool seval_to_size(const se::Value& value, uint32_t* out) {
    *out = value.isNumber() ? static_cast<uint32_t>(value.toLong()) : 0;
    return value.isNumber();
}

bool seval_to_ulong(const se::Value& value, uint32_t* out) {
    *out = value.isNumber() ? static_cast<uint32_t>(value.toUlong()) : 0;
    return value.isNumber();
}

bool seval_to_float(const se::Value& value, float* out) {
    if (value.isNumber() && !std::isnan(value.toNumber())) {
        *out = value.toFloat();
        return true;
    }
    *out = 0.0f;
    return false;
}

bool seval_to_double(const se::Value& value, double* out) {
    if (value.isNumber() && !std::isnan(value.toNumber())) {
        *out = value.toNumber();
        return true;
    }
    *out = 0.0;
    return false;
}

bool seval_to_std_string(const se::Value& value, std::string* out) {
    // A string is assigned in place; other kinds give their display text.
    if (value.isString())
        *out = value.toString();
    else
        *out = value.toDisplayString();
    return true;
}

bool boolean_to_seval(bool v, se::Value* out) {
    out->setBoolean(v);
    return true;
}

bool int32_to_seval(int32_t v, se::Value* out) {
    out->setInt32(v);
    return true;
}

bool uint32_to_seval(uint32_t v, se::Value* out) {
    out->setUint32(v);
    return true;
}

bool int16_to_seval(int16_t v, se::Value* out) {
    out->setInt16(v);
    return true;
}

bool uint8_to_seval(uint8_t v, se::Value* out) {
    out->setUint8(v);
    return true;
}

bool long_to_seval(int32_t v, se::Value* out) {
    out->setLong(v);
    return true;
}

bool longlong_to_seval(int64_t v, se::Value* out) {
    out->setLong(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu)));
    return true;
}

bool float_to_seval(float v, se::Value* out) {
    out->setFloat(v);
    return true;
}

bool double_to_seval(double v, se::Value* out) {
    out->setNumber(v);
    return true;
}

bool std_string_to_seval(const std::string& v, se::Value* out) {
    out->setString(v);
    return true;
}

bool std_vector_string_to_seval(const std::vector<std::string>& v, se::Value* out) {
    return writeArray(v, out, std_string_to_seval);
}

bool std_vector_int_to_seval(const std::vector<int32_t>& v, se::Value* out) {
    return writeArray(v, out, int32_to_seval);
}

bool std_vector_float_to_seval(const std::vector<float>& v, se::Value* out) {
    return writeArray(v, out, float_to_seval);
}

bool seval_to_std_vector_string(const se::Value& value, std::vector<std::string>* out) {
    if (!REQUIRE_OBJECT(value, "Convert parameter to vector of String failed!")) return false;
    if (!value.toObject()->isArray()) {
        REPORT_PRECONDITION("Convert parameter to vector of String failed!");
        return false;
    }
    return readArray(value.toObject(), out, [](const se::Value& element, std::string* item) {
        if (!element.isString()) return false;
        *item = element.toString();
        return true;
    });
}

bool seval_to_std_vector_float(const se::Value& value, std::vector<float>* out) {
    if (!REQUIRE_OBJECT(value, "Convert parameter to vector of float failed!")) return false;
    if (!value.toObject()->isArray()) {
        REPORT_PRECONDITION("Convert parameter to vector of float failed!");
        return false;
    }
    return readArray(value.toObject(), out, [](const se::Value& element, float* item) {
        if (!element.isNumber()) return false;
        *item = element.toFloat();
        return true;
    });
}

bool spine_Vector_String_to_seval(const spine::Vector<spine::String>& v, se::Value* out) {
    return writeArray(v, out, [](const spine::String& text, se::Value* element) {
        if (text.isNull()) {
            element->setNull();
        } else {
            element->setString(text.str());
        }
        return true;
    });
}

bool seval_to_spine_Vector_String(const se::Value& value, spine::Vector<spine::String>* out) {
    out->clear();
    if (!value.isObject() || !value.toObject()->isArray()) return false;
    return readArray(value.toObject(), out, [](const se::Value& element, spine::String* item) {
        if (!element.isString()) return false;
        *item = spine::String(element.toString());
        return true;
    });
}

bool ccvalue_to_seval(const kestrel::Value& v, se::Value* out) {
    using Type = kestrel::Value::Type;
    switch (v.type()) {
    case Type::NONE: out->setNull(); return true;
    case Type::INTEGER: out->setInt32(v.toInt()); return true;
    case Type::UNSIGNED: out->setUint32(v.toUnsigned()); return true;
    case Type::FLOAT:
    case Type::DOUBLE: out->setNumber(v.toDouble()); return true;
    case Type::BOOLEAN: out->setBoolean(v.toBool()); return true;
    case Type::STRING: out->setString(v.toString()); return true;
    case Type::VECTOR: return ccvaluevector_to_seval(v.vectorRef(), out);
    case Type::MAP: return ccvaluemap_to_seval(v.mapRef(), out);
    case Type::INTEGER_KEY_MAP: return ccvaluemapintkey_to_seval(v.intKeyMapRef(), out);
    default: break;
    }
    se::logError("E/jswrapper (%d): Could not the way to convert kestrel::Value::Type (%d) type!\n", __LINE__,
                 static_cast<int>(v.type()));
    return false;
}

bool ccvaluevector_to_seval(const kestrel::ValueVector& v, se::Value* out) {
    return writeArray(v, out, ccvalue_to_seval);
}

namespace {

// A new plain object with one property per entry of a copy of a value map
// (as writeArray copies its items), under the key text that `keyText` gives;
// Undefined and false when a value fails.
template <typename Map, typename KeyText>
bool writeValueMap(const Map& original, se::Value* out, KeyText keyText) {
    const Map map = original;
    se::Object* object = se::Object::createPlainObject();
    bool ok = true;
    se::Value element;
    for (const auto& [key, value] : map) {
        const std::string name = keyText(key);
        if (name.empty()) continue;
        if (!ccvalue_to_seval(value, &element)) {
            ok = false;
            break;
        }
        object->setProperty(name.c_str(), element);
    }
    if (ok)
        out->setObject(object);
    else
        out->setUndefined();
    object->decRef();
    return ok;
}

} // namespace

bool ccvaluemap_to_seval(const kestrel::ValueMap& v, se::Value* out) {
    return writeValueMap(v, out, [](const std::string& key) { return key; });
}

bool ccvaluemapintkey_to_seval(const kestrel::ValueIntKeyMap& v, se::Value* out) {
    return writeValueMap(v, out, [](int32_t key) { return std::to_string(key); });
}

bool seval_to_ccvalue(const se::Value& value, kestrel::Value* out) {
    bool ok = true;
    switch (value.getKind()) {
    case se::Value::Kind::Number: *out = kestrel::Value(value.toNumber()); break;
    case se::Value::Kind::Boolean: *out = kestrel::Value(value.toBoolean()); break;
    case se::Value::Kind::String: *out = kestrel::Value(value.toString()); break;
    case se::Value::Kind::Object:
        if (value.toObject()->isArray()) {
            kestrel::ValueVector vector;
            ok = seval_to_ccvaluevector(value, &vector);
            *out = ok ? kestrel::Value(std::move(vector)) : kestrel::Value::nullValue;
        } else {
            kestrel::ValueMap map;
            ok = seval_to_ccvaluemap(value, &map);
            *out = ok ? kestrel::Value(std::move(map)) : kestrel::Value::nullValue;
        }
        break;
    default: *out = kestrel::Value::nullValue; break;
    }
    return ok;
}

bool seval_to_ccvaluevector(const se::Value& value, kestrel::ValueVector* out) {
    if (!value.isObject() || !value.toObject()->isArray()) {
        out->clear();
        return false;
    }
    return readArray(value.toObject(), out, seval_to_ccvalue);
}

bool seval_to_ccvaluemap(const se::Value& value, kestrel::ValueMap* out) {
    out->clear();
    if (value.isNullOrUndefined()) return true;
    if (!value.isObject()) return false;
    se::Object* object = value.toObject();
    std::vector<std::string> keys;
    if (!object->getAllKeys(&keys)) return false;
    se::Value element;
    for (const std::string& key : keys) {
        kestrel::Value converted;
        if (!object->getProperty(key.c_str(), &element) || !seval_to_ccvalue(element, &converted)) {
            out->clear();
            return false;
        }
        (*out)[key] = std::move(converted);
    }
    return true;
}
