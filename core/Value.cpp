/*
 * Implements a tagged union: type_ says which payload member is live, and the string and container
 * kinds own a heap object through a raw pointer. Constructors start from NONE and delegate to the
 * assignments, which go through resetToType to release the old content and set up the new kind.
 * Copies duplicate the heap object, while moves hand over its pointer and clear the source.
 * Conversions, comparison, the nesting check and the text dump all switch on type_, and the last
 * three recurse through nested containers.
 */
#include "core/Value.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

#include "core/NumericCast.h"
#include "core/Utilities.h"

namespace kestrel {

// Built during static initialisation, whose order relative to other source files is not fixed, so
// static initialisers elsewhere cannot count on these objects being ready.
const Value Value::nullValue;
const ValueIntKeyMap emptyIntKeyMap;

namespace {

// Both tolerances are absolute, not scaled to the operands. Neighbouring floats just above 1
// differ by this much and count as equal; from 2 upwards the gaps are wider, so only identical
// floats do. Very small numbers such as 1e-8f and 2e-8f also compare equal.
constexpr float floatEqualityTolerance = 1.1920929e-7f;
constexpr double doubleEqualityTolerance = 2.220446049250313e-16;

// The C library's atoi, but saturating where atoi's result is undefined.
int32_t parseDecimalInt(const std::string& text) {
    // Parsing stops at the first character that does not fit: "12abc" gives 12, "abc" gives 0 and
    // "3000000000" is held at 2147483647.
    const long parsed = std::strtol(text.c_str(), nullptr, 10);
    if (parsed > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (parsed < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(parsed);
}

std::string fixedText(double value, int digits) {
    std::ostringstream out;
    // The classic locale keeps the decimal point a '.' and adds no digit grouping, whatever global
    // locale the program has set.
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(digits) << value;
    return out.str();
}

template <typename Map>
bool mapsEqual(const Map& left, const Map& right) {
    // Equal sizes plus every left key being found on the right prove the key sets are the same, so
    // no second pass is needed. Lookup by key is required because two equal unordered maps may
    // iterate in different orders.
    if (left.size() != right.size()) return false;
    for (const auto& [key, value] : left) {
        const auto found = right.find(key);
        if (found == right.end() || found->second != value) return false;
    }
    return true;
}

// One block of a list or map: a bracket line, one line per entry, a closing
// bracket line. visitEntries calls its argument with each key text and value.
template <typename VisitEntries>
std::string describeBlock(int depth, const char* open, const char* close, VisitEntries visitEntries) {
    // A nested block follows its key and colon on the same line, so it has to break the line
    // first; a block at depth 0 has nothing before it.
    std::string text = depth > 0 ? "\n" : "";
    text += indentTabs(depth) + open + "\n";
    visitEntries([&text, depth](const std::string& key, const Value& value) {
        // No newline is added here because describeValue ends its text with one for scalars and
        // containers alike.
        text += indentTabs(depth + 1) + key + ": " + describeValue(value, depth + 1);
    });
    text += indentTabs(depth) + close + "\n";
    return text;
}

// These overloads let one loop walk both lists, whose elements are values, and maps, whose
// elements are key and value pairs.
const Value& entryValue(const Value& item) { return item; }
template <typename Key>
const Value& entryValue(const std::pair<const Key, Value>& entry) {
    return entry.second;
}

// Whether the container, one level itself, holds only values that nest
// within the levels left below it.
template <typename Container>
bool entriesNestWithin(const Container& container, int levels) {
    // Testing the level before touching the entries is what bounds the recursion. For a list
    // holding a list, levels of 1 admits the outer one, and the inner one arrives with 0 and is
    // refused. An empty list still needs one level.
    if (levels < 1) return false;
    for (const auto& entry : container) {
        if (!nestsWithin(entryValue(entry), levels - 1)) return false;
    }
    return true;
}

} // namespace

Value::Value() { clearPayload(); }
// Running Value() first matters: the assignment inspects type_ and may free the payload, so both
// must already be valid. As the delegated constructor has then completed, the destructor also runs
// if the assignment throws.
Value::Value(uint8_t v) : Value() { *this = v; }
Value::Value(int32_t v) : Value() { *this = v; }
Value::Value(uint32_t v) : Value() { *this = v; }
Value::Value(float v) : Value() { *this = v; }
Value::Value(double v) : Value() { *this = v; }
Value::Value(bool v) : Value() { *this = v; }
Value::Value(const char* v) : Value() { *this = v; }
Value::Value(const std::string& v) : Value() { *this = v; }
Value::Value(const ValueVector& v) : Value() { *this = v; }
Value::Value(ValueVector&& v) : Value() { *this = std::move(v); }
Value::Value(const ValueMap& v) : Value() { *this = v; }
Value::Value(ValueMap&& v) : Value() { *this = std::move(v); }
Value::Value(const ValueIntKeyMap& v) : Value() { *this = v; }
Value::Value(ValueIntKeyMap&& v) : Value() { *this = std::move(v); }
Value::Value(const Value& other) : Value() { copyFrom(other); }

// Clearing the source leaves one owner for the heap object; otherwise both destructors would
// delete it.
Value::Value(Value&& other) noexcept : payload(other.payload), type_(other.type_) { other.clearPayload(); }

Value::~Value() { reset(); }

Value& Value::operator=(uint8_t v) {
    resetToType(Type::BYTE);
    payload.byteValue = v;
    return *this;
}

Value& Value::operator=(int32_t v) {
    resetToType(Type::INTEGER);
    payload.intValue = v;
    return *this;
}

Value& Value::operator=(uint32_t v) {
    resetToType(Type::UNSIGNED);
    payload.unsignedValue = v;
    return *this;
}

Value& Value::operator=(float v) {
    resetToType(Type::FLOAT);
    payload.floatValue = v;
    return *this;
}

Value& Value::operator=(double v) {
    resetToType(Type::DOUBLE);
    payload.doubleValue = v;
    return *this;
}

Value& Value::operator=(bool v) {
    resetToType(Type::BOOLEAN);
    payload.boolValue = v;
    return *this;
}

// The text is copied into a temporary before this value changes, so v may point into the string
// held now. A null pointer gives the empty string.
Value& Value::operator=(const char* v) { return *this = std::string(v != nullptr ? v : ""); }

Value& Value::operator=(const std::string& v) {
    // If a string is already held, resetToType keeps that object and the assignment overwrites it,
    // which can reuse its storage.
    resetToType(Type::STRING);
    *payload.stringValue = v;
    return *this;
}

Value& Value::operator=(const ValueVector& v) {
    resetToType(Type::VECTOR);
    *payload.vectorValue = v;
    return *this;
}

Value& Value::operator=(ValueVector&& v) {
    resetToType(Type::VECTOR);
    *payload.vectorValue = std::move(v);
    return *this;
}

Value& Value::operator=(const ValueMap& v) {
    resetToType(Type::MAP);
    *payload.mapValue = v;
    return *this;
}

Value& Value::operator=(ValueMap&& v) {
    resetToType(Type::MAP);
    *payload.mapValue = std::move(v);
    return *this;
}

Value& Value::operator=(const ValueIntKeyMap& v) {
    resetToType(Type::INTEGER_KEY_MAP);
    *payload.intKeyMapValue = v;
    return *this;
}

Value& Value::operator=(ValueIntKeyMap&& v) {
    resetToType(Type::INTEGER_KEY_MAP);
    *payload.intKeyMapValue = std::move(v);
    return *this;
}

Value& Value::operator=(const Value& other) {
    // Without this test, copying a scalar onto itself would reset it to NONE before its payload
    // was read.
    if (this != &other) copyFrom(other);
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this == &other) return *this;
    reset();
    payload = other.payload;
    type_ = other.type_;
    other.clearPayload();
    return *this;
}

// The heap kinds go through the typed assignments, which copy the pointed-to object, and nested
// values are copied by their own copy constructors. For the other kinds the union holds the whole
// content, so copying its bits is enough.
void Value::copyFrom(const Value& other) {
    switch (other.type_) {
        case Type::STRING: *this = *other.payload.stringValue; break;
        case Type::VECTOR: *this = *other.payload.vectorValue; break;
        case Type::MAP: *this = *other.payload.mapValue; break;
        case Type::INTEGER_KEY_MAP: *this = *other.payload.intKeyMapValue; break;
        default:
            reset();
            payload = other.payload;
            type_ = other.type_;
            break;
    }
}

// Frees nothing: the caller must already have deleted the heap object or passed its pointer to
// another value, or it leaks.
void Value::clearPayload() {
    std::memset(&payload, 0, sizeof(payload));
    type_ = Type::NONE;
}

// The tag picks the pointer type to delete. Deleting a container destroys its elements, so nested
// values are released through their own destructors. Ending at NONE makes a second reset harmless.
void Value::reset() {
    switch (type_) {
        case Type::STRING: delete payload.stringValue; break;
        case Type::VECTOR: delete payload.vectorValue; break;
        case Type::MAP: delete payload.mapValue; break;
        case Type::INTEGER_KEY_MAP: delete payload.intKeyMapValue; break;
        default: break;
    }
    clearPayload();
}

void Value::resetToType(Type kind) {
    if (type_ == kind) return;
    reset();
    switch (kind) {
        case Type::STRING: payload.stringValue = new std::string(); break;
        case Type::VECTOR: payload.vectorValue = new ValueVector(); break;
        case Type::MAP: payload.mapValue = new ValueMap(); break;
        case Type::INTEGER_KEY_MAP: payload.intKeyMapValue = new ValueIntKeyMap(); break;
        default: break;
    }
    // The tag is set last, so if an allocation above throws, the value stays NONE with a zero
    // payload. Scalar kinds start out as zero or false.
    type_ = kind;
}

double Value::numericValue() const {
    switch (type_) {
        case Type::BYTE: return payload.byteValue;
        case Type::INTEGER: return payload.intValue;
        case Type::UNSIGNED: return payload.unsignedValue;
        case Type::FLOAT: return payload.floatValue;
        case Type::DOUBLE: return payload.doubleValue;
        case Type::BOOLEAN: return payload.boolValue ? 1.0 : 0.0;
        // Strings inherit the digit limit of stringToDouble: "1.23456789" converts to 1.2345678.
        case Type::STRING: return stringToDouble(payload.stringValue->c_str());
        default: return 0.0;
    }
}

// Keeps the low 8 bits of the integer conversion instead of clamping: 300 gives 44 and -1 gives
// 255.
uint8_t Value::toByte() const { return static_cast<uint8_t>(toInt() & 0xFF); }

int32_t Value::toInt() const {
    switch (type_) {
        // The bits are reinterpreted, so 4294967295 becomes -1; only the floating kinds and
        // strings are clamped to the range.
        case Type::UNSIGNED: return static_cast<int32_t>(payload.unsignedValue);
        case Type::FLOAT: return saturatingToInt32(payload.floatValue);
        case Type::DOUBLE: return saturatingToInt32(payload.doubleValue);
        case Type::STRING: return parseDecimalInt(*payload.stringValue);
        case Type::BYTE: return payload.byteValue;
        case Type::INTEGER: return payload.intValue;
        case Type::BOOLEAN: return payload.boolValue ? 1 : 0;
        default: return 0;
    }
}

uint32_t Value::toUnsigned() const {
    switch (type_) {
        case Type::INTEGER: return static_cast<uint32_t>(payload.intValue);
        case Type::UNSIGNED: return payload.unsignedValue;
        case Type::FLOAT: return saturatingToUint32(payload.floatValue);
        case Type::DOUBLE: return saturatingToUint32(payload.doubleValue);
        case Type::STRING:
            // strtoul accepts a minus sign and negates in the unsigned type, so "-1" gives
            // 4294967295.
            return static_cast<uint32_t>(std::strtoul(payload.stringValue->c_str(), nullptr, 10));
        case Type::BYTE: return payload.byteValue;
        case Type::BOOLEAN: return payload.boolValue ? 1u : 0u;
        default: return 0;
    }
}

float Value::toFloat() const {
    switch (type_) {
        case Type::INTEGER: return static_cast<float>(payload.intValue);
        case Type::UNSIGNED: return static_cast<float>(payload.unsignedValue);
        case Type::FLOAT: return payload.floatValue;
        default: return static_cast<float>(numericValue());
    }
}

double Value::toDouble() const { return numericValue(); }

bool Value::toBool() const {
    switch (type_) {
        case Type::BYTE: return payload.byteValue != 0;
        case Type::INTEGER: return payload.intValue != 0;
        case Type::UNSIGNED: return payload.unsignedValue != 0;
        case Type::FLOAT: return payload.floatValue != 0.0f;
        case Type::DOUBLE: return payload.doubleValue != 0.0;
        case Type::BOOLEAN: return payload.boolValue;
        // Only the exact texts "0" and "false" are false; the empty string, "0.0" and "False" are
        // true. Containers fall to the default and are false even when they have entries.
        case Type::STRING: return *payload.stringValue != "0" && *payload.stringValue != "false";
        default: return false;
    }
}

std::string Value::toString() const {
    switch (type_) {
        // A byte becomes the character with that code, not its digits: 65 gives "A".
        case Type::BYTE: return std::string(1, static_cast<char>(payload.byteValue));
        case Type::INTEGER: return std::to_string(payload.intValue);
        case Type::UNSIGNED: return std::to_string(payload.unsignedValue);
        // The digit count is fixed, so trailing zeros stay: 0.5f gives "0.5000000".
        case Type::FLOAT: return fixedText(payload.floatValue, 7);
        case Type::DOUBLE: return fixedText(payload.doubleValue, 16);
        case Type::BOOLEAN: return payload.boolValue ? "true" : "false";
        case Type::STRING: return *payload.stringValue;
        default: return std::string();
    }
}

// These accessors do not look at type_, and on a NONE value the pointer is null. A reference
// obtained here lasts only while this value keeps the container: reset or a change of kind deletes
// it, and moving from the value hands it to another owner.
ValueVector& Value::vectorRef() { return *payload.vectorValue; }
const ValueVector& Value::vectorRef() const { return *payload.vectorValue; }
ValueMap& Value::mapRef() { return *payload.mapValue; }
const ValueMap& Value::mapRef() const { return *payload.mapValue; }
ValueIntKeyMap& Value::intKeyMapRef() { return *payload.intKeyMapValue; }
const ValueIntKeyMap& Value::intKeyMapRef() const { return *payload.intKeyMapValue; }

bool Value::operator==(const Value& other) const {
    if (this == &other) return true;
    // Kinds are not converted for comparison, so an integer 1 and a float 1 are unequal.
    if (type_ != other.type_) return false;
    switch (type_) {
        case Type::NONE: return true;
        case Type::BYTE: return payload.byteValue == other.payload.byteValue;
        case Type::BOOLEAN: return payload.boolValue == other.payload.boolValue;
        case Type::INTEGER: return payload.intValue == other.payload.intValue;
        case Type::UNSIGNED: return payload.unsignedValue == other.payload.unsignedValue;
        case Type::FLOAT: {
            const double difference = static_cast<double>(payload.floatValue) - other.payload.floatValue;
            return static_cast<float>(std::fabs(difference)) <= floatEqualityTolerance;
        }
        case Type::DOUBLE:
            return std::fabs(payload.doubleValue - other.payload.doubleValue) <= doubleEqualityTolerance;
        case Type::STRING: return *payload.stringValue == *other.payload.stringValue;
        // The vector's own comparison applies this operator to the elements in order, so the float
        // tolerances hold at every depth.
        case Type::VECTOR: return *payload.vectorValue == *other.payload.vectorValue;
        case Type::MAP: return mapsEqual(*payload.mapValue, *other.payload.mapValue);
        case Type::INTEGER_KEY_MAP: return mapsEqual(*payload.intKeyMapValue, *other.payload.intKeyMapValue);
    }
    return false;
}

bool Value::operator!=(const Value& other) const { return !(*this == other); }

bool nestsWithin(const Value& value, int levels) {
    switch (value.type()) {
        case Value::Type::VECTOR: return nestsWithin(value.vectorRef(), levels);
        case Value::Type::MAP: return nestsWithin(value.mapRef(), levels);
        case Value::Type::INTEGER_KEY_MAP: return entriesNestWithin(value.intKeyMapRef(), levels);
        // Scalars, strings and NONE use up no level, so they fit even when levels is 0.
        default: return true;
    }
}

bool nestsWithin(const ValueVector& vector, int levels) { return entriesNestWithin(vector, levels); }
bool nestsWithin(const ValueMap& map, int levels) { return entriesNestWithin(map, levels); }

// For a list of the integers 1 and 2 the text is an empty line, "[", a tab and "0: 1", a tab and
// "1: 2", then "]", each ending in a newline.
std::string Value::describe() const { return "\n" + describeValue(*this, 0); }

std::string indentTabs(int count) { return std::string(count > 0 ? static_cast<size_t>(count) : 0, '\t'); }

std::string describeValue(const Value& value, int depth) {
    switch (value.type()) {
        case Value::Type::VECTOR: return describeVector(value.vectorRef(), depth);
        case Value::Type::MAP: return describeMap(value.mapRef(), depth);
        case Value::Type::INTEGER_KEY_MAP: return describeIntKeyMap(value.intKeyMapRef(), depth);
        default: return value.toString() + "\n";
    }
}

std::string describeVector(const ValueVector& vector, int depth) {
    return describeBlock(depth, "[", "]", [&vector](const auto& describeEntry) {
        for (size_t i = 0; i < vector.size(); ++i) describeEntry(std::to_string(i), vector[i]);
    });
}

std::string describeMap(const ValueMap& map, int depth) {
    return describeBlock(depth, "{", "}", [&map](const auto& describeEntry) {
        // Entries come in the unordered map's iteration order, so two equal maps can give
        // different texts; the dump is no basis for comparing values.
        for (const auto& [key, value] : map) describeEntry(key, value);
    });
}

std::string describeIntKeyMap(const ValueIntKeyMap& map, int depth) {
    return describeBlock(depth, "{", "}", [&map](const auto& describeEntry) {
        for (const auto& [key, value] : map) describeEntry(std::to_string(key), value);
    });
}

} // namespace kestrel
