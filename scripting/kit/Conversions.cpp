/*
 * Converts between script values and engine types in both directions. Readers check a value's
 * kind, pull fields or elements out through shared helpers and return false for what they refuse;
 * object and array writers build a new script object, give it to the out value and then drop their
 * own reference. List and variant writers work from a copy, because making script objects can
 * start a collection that frees the source. Variants are read by a per-call VariantReader, which
 * tracks the path of open objects and a running entry total.
 */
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

// The function name comes in as an argument because __func__ has to expand in the converter that
// was called; taken here, it would name this helper in the report.
bool isObjectOrReport(const se::Value& value, const kit::Site& site, const char* function, const char* message) {
    if (value.isObject()) return true;
    kit::reportPrecondition(site, function, message);
    return false;
}

// These are macros so that __func__ expands in the body that uses them. Inside a lambda it would
// give the lambda's call operator, so use them in the converter itself.
#define REPORT_PRECONDITION(message) kit::reportPrecondition(KIT_SITE, __func__, message)
#define REQUIRE_OBJECT(value, message) isObjectOrReport(value, KIT_SITE, __func__, message)

// Reads the named fields in order; false at the first that is absent or not a number.
bool readFloatFields(se::Object* object, std::initializer_list<std::pair<const char*, float*>> fields) {
    se::Value field;
    for (const auto& [name, target] : fields) {
        // Fields read before a bad one are already stored: for {x: 1, y: "a"}, x is written and
        // the result is false. Callers therefore reset the whole target on failure.
        if (!object->getProperty(name, &field) || !field.isNumber()) return false;
        *target = field.toFloat();
    }
    return true;
}

// Like readFloatFields, but for byte channels, and with the same partial writes on failure.
bool readByteFields(se::Object* object, std::initializer_list<std::pair<const char*, uint8_t*>> fields) {
    se::Value field;
    for (const auto& [name, target] : fields) {
        // The mask keeps the low eight bits, so values wrap rather than clamp: 300 is 256 + 44 and
        // is stored as 44.
        if (!object->getProperty(name, &field) || !field.isNumber()) return false;
        *target = static_cast<uint8_t>(field.toUint16() & 0xFF);
    }
    return true;
}

// A new plain object with the given number properties, in order.
bool writeNumberFields(std::initializer_list<std::pair<const char*, double>> fields, se::Value* out) {
    se::Object* object = se::Object::createPlainObject();
    for (const auto& [name, number] : fields) object->setProperty(name, se::Value(number));
    // The value is given the object before decRef drops the creation reference; in the other order
    // the object could be gone before the value holds it.
    out->setObject(object);
    object->decRef();
    return true;
}

// A new array with one element per item, each written by `convert`; Undefined
// and false when an element cannot be converted or stored. The items must
// live until it returns (writeArray's copy).
template <typename Items, typename Convert>
bool writeArrayOf(const Items& items, se::Value* out, Convert convert) {
    // The array is made at its final length and filled by index. It stays private to this function
    // until the loop is done.
    se::Object* array = se::Object::createArrayObject(std::size(items));
    bool ok = true;
    uint32_t index = 0;
    se::Value element;
    for (const auto& item : items) {
        // One element value is reused for the whole loop, so `convert` must set it each time it
        // returns true; otherwise the previous item would be stored again.
        if (!convert(item, &element) || !array->setArrayElement(index++, element)) {
            ok = false;
            break;
        }
    }
    // The array is handed over only when complete, so a failure halfway never shows script a
    // partly filled list. The decRef below runs on both paths and frees an abandoned array.
    if (ok)
        out->setObject(array);
    else
        out->setUndefined();
    array->decRef();
    return ok;
}

// writeArrayOf over a copy of the items: writing them allocates script
// objects, and a collection then may run a finalizer that frees the native the
// list belongs to.
template <typename Items, typename Convert>
bool writeArray(const Items& items, se::Value* out, Convert convert) {
    // The element type is taken from the iterator, so the same line copies a C array such as
    // Mat4::m, a std::vector or a spine::Vector. The copy is finished before the first script
    // object is made.
    const std::vector<std::decay_t<decltype(*std::begin(items))>> copy(std::begin(items), std::end(items));
    return writeArrayOf(copy, out, convert);
}

// Reads every element of a script array with `convert`; clears `out` and
// fails at the first element that cannot be read or converted.
template <typename Container, typename Convert>
bool readArray(se::Object* array, Container* out, Convert convert) {
    // Clearing comes before the length is asked for, so a failure there also leaves the container
    // empty, not holding the caller's old contents.
    out->clear();
    uint32_t length = 0;
    if (!array->getArrayLength(&length)) return false;
    se::Value element;
    for (uint32_t i = 0; i < length; ++i) {
        // A fresh item per element means nothing carries over from the one before, and the
        // container receives it only after `convert` has succeeded.
        typename Container::value_type item{};
        if (!array->getArrayElement(i, &element) || !convert(element, &item)) {
            out->clear();
            return false;
        }
        // Room is not reserved from the script's length, so a huge sparse array costs no memory up
        // front; with the string and float converters below it fails at its first hole.
        out->push_back(std::move(item));
    }
    return true;
}

// Number or Boolean readers shared by the integer converters.
template <typename T, typename Read>
bool readInteger(const se::Value& value, T* out, Read read) {
    // Numbers go through the caller's `read`, which alone decides how fractions and out-of-range
    // values are treated. Booleans give 1 or 0; other kinds, numeric strings included, set 0 and
    // fail.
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

// A value that is not an object is reported and leaves `out` as it was. An object with a missing
// or non-number field resets `out` without a report, so a new x is never left beside an old y.
bool seval_to_Vec2(const se::Value& value, kestrel::Vec2* out) {
    if (!REQUIRE_OBJECT(value, "Convert parameter to Vec2 failed!")) return false;
    if (readFloatFields(value.toObject(), {{"x", &out->x}, {"y", &out->y}})) return true;
    *out = kestrel::Vec2();
    return false;
}

// All three fields are required: an object with just x and y fails and gives the default Vec3, not
// a vector with the old z.
bool seval_to_Vec3(const se::Value& value, kestrel::Vec3* out) {
    if (!REQUIRE_OBJECT(value, "Convert parameter to Vec3 failed!")) return false;
    if (readFloatFields(value.toObject(), {{"x", &out->x}, {"y", &out->y}, {"z", &out->z}})) return true;
    *out = kestrel::Vec3();
    return false;
}

// Alpha is required like the other channels. A failed read falls back to 0, 0, 0, 255, which also
// discards channels already stored.
bool seval_to_Color4B(const se::Value& value, kestrel::Color4B* out) {
    if (!REQUIRE_OBJECT(value, "Convert parameter to Color4B failed!")) return false;
    if (readByteFields(value.toObject(), {{"r", &out->r}, {"g", &out->g}, {"b", &out->b}, {"a", &out->a}}))
        return true;
    *out = kestrel::Color4B(0, 0, 0, 255);
    return false;
}

// Accepts two shapes: a typed array holding the matrix's floats in storage order, or an object
// with number properties m00 to m15. After a failure on an object `out` is the identity matrix; a
// value that is not an object leaves it alone.
bool seval_to_Mat4(const se::Value& value, kestrel::Mat4* out) {
    if (!REQUIRE_OBJECT(value, "Convert parameter to Matrix4 failed!")) return false;
    se::Object* object = value.toObject();
    if (object->isTypedArray()) {
        uint8_t* bytes = nullptr;
        size_t byteLength = 0;
        // The result is not tested here. The pointer and length start as null and 0, so a call
        // that leaves them unset is refused by the check below.
        object->getTypedArrayData(&bytes, &byteLength);
        // Never read past the array's end: fewer than 16 floats is refused.
        if (!bytes || byteLength < sizeof(out->m)) {
            REPORT_PRECONDITION("Convert parameter to Matrix4 failed!");
            *out = kestrel::Mat4::identityMatrix;
            return false;
        }
        // The bytes are taken as they are, with no conversion per element, so the typed array must
        // hold 32-bit floats. Anything after the sixteenth float is ignored.
        std::memcpy(out->m, bytes, sizeof(out->m));
        return true;
    }
    se::Value field;
    // Exactly enough for "m", two digits and the terminator: index 5 gives "m05" and index 15
    // gives "m15". A longer key would be cut off by snprintf.
    char key[4];
    for (unsigned i = 0; i < 16; ++i) {
        std::snprintf(key, sizeof(key), "m%02u", i);
        if (!object->getProperty(key, &field)) {
            *out = kestrel::Mat4::identityMatrix;
            return false;
        }
        // An unreadable property fails quietly above, while one of the wrong kind is reported with
        // its index, so a string in m05 gives "5, not supported type in matrix".
        if (!field.isNumber()) {
            char text[48];
            std::snprintf(text, sizeof(text), "%u, not supported type in matrix", i);
            kit::reportAt(KIT_SITE, text);
            *out = kestrel::Mat4::identityMatrix;
            return false;
        }
        // Stored directly in the target, which is why each failure in this loop must put the
        // identity back over the elements already replaced.
        out->m[i] = field.toFloat();
    }
    return true;
}

// A value that is not a typed array is reported and leaves `out` alone. A typed array whose bytes
// cannot be used resets it without a report.
bool seval_to_Data(const se::Value& value, kestrel::Data* out) {
    if (!REQUIRE_OBJECT(value, "Convert parameter to Data failed!")) return false;
    se::Object* object = value.toObject();
    if (!object->isTypedArray()) {
        REPORT_PRECONDITION("Convert parameter to Data failed!");
        return false;
    }
    uint8_t* bytes = nullptr;
    size_t byteLength = 0;
    // The length must fit the int32_t that copyFrom takes, so the bound is tested before the cast.
    // A null pointer is accepted only with length 0, which lets an empty typed array through as a
    // success.
    if (object->getTypedArrayData(&bytes, &byteLength) && byteLength <= INT32_MAX &&
        (bytes || byteLength == 0)) {
        out->copyFrom(bytes, static_cast<int32_t>(byteLength));
        return true;
    }
    out->reset();
    return false;
}

// Floats widen to double without changing value, so a component of 0.1f reads in script as
// 0.10000000149011612.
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

// Origin and size are flattened into one object: an origin of (10, 20) with size 30 by 40 becomes
// {x: 10, y: 20, width: 30, height: 40}.
bool Rect_to_seval(const kestrel::Rect& v, se::Value* out) {
    return writeNumberFields(
        {{"x", v.origin.x}, {"y", v.origin.y}, {"width", v.size.width}, {"height", v.size.height}}, out);
}

bool Color3F_to_seval(const kestrel::Color3F& v, se::Value* out) {
    return writeNumberFields({{"r", v.r}, {"g", v.g}, {"b", v.b}}, out);
}

// Gives an ordinary script array of the elements in storage order, a different shape from the
// typed array or m00 to m15 fields that seval_to_Mat4 reads.
bool Mat4_to_seval(const kestrel::Mat4& v, se::Value* out) {
    return writeArray(v.m, out, float_to_seval);
}

// Empty data becomes null and counts as success, so script has to test for null before using the
// result as a byte array.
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

// Succeeds for every kind. A number is judged by its toInt32 result, not by the double itself. A
// string is true unless empty, so "0" and "false" are true; any object is true, and null or
// undefined is false.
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

// This and the four converters after it differ only in the width they read; accepted kinds and the
// failure value come from readInteger.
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

// Takes numbers only: a Boolean, which the readInteger converters accept, gives 0 and false. The
// cast wraps modulo 2^32, so a toLong result of -1 ends up as 4294967295.
bool seval_to_size(const se::Value& value, uint32_t* out) {
    *out = value.isNumber() ? static_cast<uint32_t>(value.toLong()) : 0;
    return value.isNumber();
}

bool seval_to_ulong(const se::Value& value, uint32_t* out) {
    *out = value.isNumber() ? static_cast<uint32_t>(value.toUlong()) : 0;
    return value.isNumber();
}

// NaN, the usual result of script arithmetic on undefined, is refused so that it does not reach
// engine code. Infinity passes the test.
bool seval_to_float(const se::Value& value, float* out) {
    if (value.isNumber() && !std::isnan(value.toNumber())) {
        *out = value.toFloat();
        return true;
    }
    *out = 0.0f;
    return false;
}

// Applies the same NaN test as seval_to_float but keeps the full double.
bool seval_to_double(const se::Value& value, double* out) {
    if (value.isNumber() && !std::isnan(value.toNumber())) {
        *out = value.toNumber();
        return true;
    }
    *out = 0.0;
    return false;
}

// Never fails: numbers, objects and undefined are turned into text as well. A caller that must
// have a real string has to test isString itself, as the list readers below do.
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

// Only the low 32 bits reach script, read as a signed number: 4294967301 is 2^32 + 5 and arrives
// as 5. Going through unsigned types makes the masking well defined for negative input.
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

// Elements must be strings already; ["a", 1] is refused, not converted to "1". A value that is not
// an array is reported and leaves `out` alone, while a bad element clears it without a report.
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
        // Only the kind is checked, so a NaN element is accepted here although seval_to_float
        // refuses it. A Boolean or a hole fails the whole list.
        if (!element.isNumber()) return false;
        *item = element.toFloat();
        return true;
    });
}

bool spine_Vector_String_to_seval(const spine::Vector<spine::String>& v, se::Value* out) {
    return writeArray(v, out, [](const spine::String& text, se::Value* element) {
        // A null spine string is kept apart from an empty one: it becomes script null.
        if (text.isNull()) {
            element->setNull();
        } else {
            element->setString(text.str());
        }
        return true;
    });
}

// Clears `out` before looking at the value, so each failure leaves it empty, and refuses without a
// report. A null element, which the writer above gives for a null string, fails the list.
bool seval_to_spine_Vector_String(const se::Value& value, spine::Vector<spine::String>* out) {
    out->clear();
    if (!value.isObject() || !value.toObject()->isArray()) return false;
    return readArray(value.toObject(), out, [](const se::Value& element, spine::String* item) {
        if (!element.isString()) return false;
        *item = spine::String(element.toString());
        return true;
    });
}

namespace {

// Declared ahead because values and maps call each other: a map writes its entries with
// writeHeldValue, which comes back to writeHeldMap for a nested map.
bool writeHeldValue(const kestrel::Value& v, se::Value* out);

// A new plain object with one property per entry of a value map, under the
// key text that `keyText` gives; Undefined and false when a value fails. The
// map is the caller's copy (see writeHeldValue).
template <typename Map, typename KeyText>
bool writeHeldMap(const Map& map, se::Value* out, KeyText keyText) {
    se::Object* object = se::Object::createPlainObject();
    bool ok = true;
    se::Value element;
    for (const auto& [key, value] : map) {
        const std::string name = keyText(key);
        // An entry with an empty name is left out and the rest are still written; this is not a
        // failure. It concerns string maps only, since an integer key always gives text.
        if (name.empty()) continue;
        if (!writeHeldValue(value, &element)) {
            ok = false;
            break;
        }
        // Reached only for a value that was written in full. A nested failure breaks out above,
        // and the whole object is then dropped instead of being given to script with entries
        // missing.
        object->setProperty(name.c_str(), element);
    }
    if (ok)
        out->setObject(object);
    else
        out->setUndefined();
    object->decRef();
    return ok;
}

std::string stringKey(const std::string& key) { return key; }
// Decimal text, so key 7 becomes property "7" and key -3 becomes "-3".
std::string integerKey(int32_t key) { return std::to_string(key); }

// Writes a value that lives until the call returns: the public conversions
// copy theirs once (as writeArray does) and write that copy whole, so no
// level of it is copied again.
bool writeHeldValue(const kestrel::Value& v, se::Value* out) {
    using Type = kestrel::Value::Type;
    // An empty variant becomes null, not undefined, and both floating types go out as double.
    // Lists and maps recurse through this function, one call level for each level of nesting.
    switch (v.type()) {
    case Type::NONE: out->setNull(); return true;
    case Type::INTEGER: out->setInt32(v.toInt()); return true;
    case Type::UNSIGNED: out->setUint32(v.toUnsigned()); return true;
    case Type::FLOAT:
    case Type::DOUBLE: out->setNumber(v.toDouble()); return true;
    case Type::BOOLEAN: out->setBoolean(v.toBool()); return true;
    case Type::STRING: out->setString(v.toString()); return true;
    case Type::VECTOR: return writeArrayOf(v.vectorRef(), out, writeHeldValue);
    case Type::MAP: return writeHeldMap(v.mapRef(), out, stringKey);
    case Type::INTEGER_KEY_MAP: return writeHeldMap(v.intKeyMapRef(), out, integerKey);
    default: break;
    }
    // This path does not touch `out`. When the value sits inside a list or map, the enclosing
    // writer sees false and sets its own result to Undefined.
    se::logError("E/jswrapper (%d): Could not the way to convert kestrel::Value::Type (%d) type!\n", __LINE__,
                 static_cast<int>(v.type()));
    return false;
}

} // namespace

bool ccvalue_to_seval(const kestrel::Value& v, se::Value* out) {
    // From here on only the copy is read, so the caller's value may disappear while script objects
    // are being made.
    const kestrel::Value held = v;
    return writeHeldValue(held, out);
}

bool ccvaluevector_to_seval(const kestrel::ValueVector& v, se::Value* out) {
    const kestrel::ValueVector held = v;
    return writeArrayOf(held, out, writeHeldValue);
}

bool ccvaluemap_to_seval(const kestrel::ValueMap& v, se::Value* out) {
    const kestrel::ValueMap held = v;
    return writeHeldMap(held, out, stringKey);
}

// Script gets an ordinary object whose property names are the keys as text, so entry 3 is found
// under "3".
bool ccvaluemapintkey_to_seval(const kestrel::ValueIntKeyMap& v, se::Value* out) {
    const kestrel::ValueIntKeyMap held = v;
    return writeHeldMap(held, out, integerKey);
}

namespace {

// The most entries (array elements and object properties, at every level) one
// conversion into the engine variant takes. An array's length counts before
// its elements are read: a sparse array of length 2^32 - 1 is refused at once
// rather than read as four billion holes, and a value that shares its parts
// can grow no larger than this as it is copied out.
constexpr size_t maxVariantEntries = size_t(1) << 20;

// Reads a script value into the engine variant, filling each list and map in
// the place it takes in its parent, never copying one. A value that holds
// itself, or whose arrays and objects nest deeper than kestrel::maxValueNesting,
// or that has more than maxVariantEntries entries, is refused with a log line
// that says why; the recursion goes no deeper than that nesting.
class VariantReader {
public:
    explicit VariantReader(const char* function) : function(function) {}

    // Null and undefined reset `out` and succeed, so an undefined element inside a list becomes an
    // empty variant and does not fail the conversion. Numbers are stored as the double that
    // toNumber gives, whole numbers included.
    bool read(const se::Value& value, kestrel::Value* out) {
        switch (value.getKind()) {
        case se::Value::Kind::Number: *out = kestrel::Value(value.toNumber()); return true;
        case se::Value::Kind::Boolean: *out = kestrel::Value(value.toBoolean()); return true;
        case se::Value::Kind::String: *out = kestrel::Value(value.toString()); return true;
        case se::Value::Kind::Object:
            if (value.toObject()->isArray()) {
                *out = kestrel::ValueVector();
                // The reference is taken after the assignment above has made `out` a list; the
                // elements then go straight into it. The map case below depends on the same order.
                return readElements(value.toObject(), &out->vectorRef());
            }
            *out = kestrel::ValueMap();
            return readProperties(value.toObject(), &out->mapRef());
        default: out->reset(); return true;
        }
    }

    // Public, like readProperties, so that the list and map converters can start from their own
    // container without a variant around it.
    bool readElements(se::Object* array, kestrel::ValueVector* out) {
        uint32_t length = 0;
        // The order matters: the array joins the path first, and its full length is charged to the
        // total before the loop adds anything, so an oversized array fails before an element is
        // read.
        if (!enter(array) || !array->getArrayLength(&length) || !count(length)) return false;
        se::Value element;
        for (uint32_t i = 0; i < length; ++i) {
            // The slot is made first and filled in place. Nested reads add to the child, never to
            // this list, so the reference from back() stays valid throughout.
            out->emplace_back();
            if (!array->getArrayElement(i, &element) || !read(element, &out->back())) return false;
        }
        // Leaving the path lets an array appear twice side by side. With a three-element a, [a, a]
        // is accepted and charged 2 + 3 + 3 = 8 entries. Failures skip the pop because they end
        // the whole read.
        open.pop_back();
        return true;
    }

    bool readProperties(se::Object* object, kestrel::ValueMap* out) {
        std::vector<std::string> keys;
        if (!enter(object) || !object->getAllKeys(&keys) || !count(keys.size())) return false;
        se::Value element;
        for (const std::string& key : keys) {
            // Indexing with the key creates the entry, and the value is read directly into it. A
            // failure leaves the entries made so far, which the public converters clear.
            if (!object->getProperty(key.c_str(), &element) || !read(element, &(*out)[key])) return false;
        }
        open.pop_back();
        return true;
    }

private:
    // Puts the array or object on the path of those being read.
    bool enter(se::Object* object) {
        const v8::Local<v8::Object> handle = object->getV8Object();
        // Compares the script objects themselves, not their se::Object wrappers. For a.self = a, a
        // is on the path when its own property is read, so the read stops here instead of
        // recursing on.
        for (const v8::Local<v8::Object>& each : open) {
            if (each == handle) return refuse("it holds itself");
        }
        // Tested before the push, so the path never holds more than maxValueNesting objects. The
        // outermost array or object counts as the first level.
        if (open.size() >= size_t(kestrel::maxValueNesting)) {
            return refuse(("its arrays and objects nest deeper than " + std::to_string(kestrel::maxValueNesting) +
                           " levels").c_str());
        }
        open.push_back(handle);
        return true;
    }

    bool count(size_t more) {
        // Written as a subtraction because entries never exceeds the limit, so it cannot wrap,
        // while adding a huge `more` could. With 1048570 of 1048576 used, 6 more are accepted and
        // 7 refused.
        if (more <= maxVariantEntries - entries) {
            entries += more;
            return true;
        }
        return refuse(("it has more than " + std::to_string(maxVariantEntries) + " entries").c_str());
    }

    // Always returns false, so a check can report and fail in one return statement. The report
    // carries the public converter's name, passed in at construction, rather than this method's.
    bool refuse(const char* why) {
        const std::string text = "Convert parameter to Value failed: " + std::string(why) + "!\n";
        kit::reportPrecondition(KIT_SITE, function, text.c_str());
        return false;
    }

    const char* function;
    // The path from the outermost object to the one being read, not everything seen so far. Local
    // handles are valid only inside the current handle scope, so a reader must not be kept beyond
    // its conversion.
    std::vector<v8::Local<v8::Object>> open;
    // Total over all levels; it only grows, even when an object leaves the path.
    size_t entries = 0;
};

} // namespace

bool seval_to_ccvalue(const se::Value& value, kestrel::Value* out) {
    // A new reader for each call starts with an empty path and a zero total. A failed read may
    // leave a partly filled value, so it is reset below.
    if (VariantReader(__func__).read(value, out)) return true;
    out->reset();
    return false;
}

bool seval_to_ccvaluevector(const se::Value& value, kestrel::ValueVector* out) {
    out->clear();
    // A value that is not an array fails without a report; the reader reports only cycles, nesting
    // and size.
    if (!value.isObject() || !value.toObject()->isArray()) return false;
    if (VariantReader(__func__).readElements(value.toObject(), out)) return true;
    out->clear();
    return false;
}

bool seval_to_ccvaluemap(const se::Value& value, kestrel::ValueMap* out) {
    out->clear();
    // A missing map counts as an empty one and succeeds, unlike a missing list in
    // seval_to_ccvaluevector, which fails.
    if (value.isNullOrUndefined()) return true;
    if (!value.isObject()) return false;
    // There is no array check, so an array passed here is read by its keys like any other object.
    if (VariantReader(__func__).readProperties(value.toObject(), out)) return true;
    out->clear();
    return false;
}
