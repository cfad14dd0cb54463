#pragma once
// The engine's variant: nothing, a byte, signed and unsigned 32-bit integers,
// single and double floats, a boolean, a string, or a list or map of values.
// Copies are deep; conversions between the kinds never fail.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrel {

class Value;
using ValueVector = std::vector<Value>;
using ValueMap = std::unordered_map<std::string, Value>;
using ValueIntKeyMap = std::unordered_map<int32_t, Value>;

class Value {
public:
    enum class Type : int32_t {
        NONE = 0,
        BYTE,
        INTEGER,
        UNSIGNED,
        FLOAT,
        DOUBLE,
        BOOLEAN,
        STRING,
        VECTOR,
        MAP,
        INTEGER_KEY_MAP,
    };

    static const Value nullValue;

    Value();
    explicit Value(uint8_t v);
    explicit Value(int32_t v);
    explicit Value(uint32_t v);
    explicit Value(float v);
    explicit Value(double v);
    explicit Value(bool v);
    // A null pointer gives the empty string.
    explicit Value(const char* v);
    explicit Value(const std::string& v);
    explicit Value(const ValueVector& v);
    explicit Value(ValueVector&& v);
    explicit Value(const ValueMap& v);
    explicit Value(ValueMap&& v);
    explicit Value(const ValueIntKeyMap& v);
    explicit Value(ValueIntKeyMap&& v);
    Value(const Value& other);
    // The other is left NONE.
    Value(Value&& other) noexcept;
    ~Value();

    Value& operator=(uint8_t v);
    Value& operator=(int32_t v);
    Value& operator=(uint32_t v);
    Value& operator=(float v);
    Value& operator=(double v);
    Value& operator=(bool v);
    Value& operator=(const char* v);
    Value& operator=(const std::string& v);
    Value& operator=(const ValueVector& v);
    Value& operator=(ValueVector&& v);
    Value& operator=(const ValueMap& v);
    Value& operator=(ValueMap&& v);
    Value& operator=(const ValueIntKeyMap& v);
    Value& operator=(ValueIntKeyMap&& v);
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;

    Type type() const { return type_; }

    // Frees any owned string or container; the value becomes NONE.
    void reset();
    // Switches kind (with a fresh empty string or container for the heap
    // kinds); keeps the content when the kind is already the one asked for.
    void resetToType(Type kind);

    uint8_t toByte() const;
    int32_t toInt() const;
    uint32_t toUnsigned() const;
    float toFloat() const;
    double toDouble() const;
    bool toBool() const;
    std::string toString() const;

    // The held container; the caller checks the kind first.
    ValueVector& vectorRef();
    const ValueVector& vectorRef() const;
    ValueMap& mapRef();
    const ValueMap& mapRef() const;
    ValueIntKeyMap& intKeyMapRef();
    const ValueIntKeyMap& intKeyMapRef() const;

    // Same kind and equal content; maps are equal only with the same key set.
    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const;

    // A multi-line, tab-indented text of the whole tree.
    std::string describe() const;

private:
    union Payload {
        uint8_t byteValue;
        int32_t intValue;
        uint32_t unsignedValue;
        float floatValue;
        double doubleValue;
        bool boolValue;
        std::string* stringValue;
        ValueVector* vectorValue;
        ValueMap* mapValue;
        ValueIntKeyMap* intKeyMapValue;
    };

    // The number the scalar kinds and strings convert to; 0 for the others.
    double numericValue() const;
    void copyFrom(const Value& other);
    void clearPayload();

    Payload payload;
    Type type_ = Type::NONE;
};

extern const ValueIntKeyMap emptyIntKeyMap;

// The deepest nesting of lists and maps a value has where it crosses a
// boundary: converted from script, written to a property list or read from
// one. A map or list holding only scalars is one level. 96 levels is what an
// XML property list holds within the XML reader's element depth (tinyxml2's
// 100, counting the document, the plist element and the innermost scalars).
constexpr int maxValueNesting = 96;

// Whether the lists and maps of the value nest at most `levels` deep (a
// container itself counts as one). Looks no deeper than one level past
// `levels`, so a deeper value costs no more than one that fits.
bool nestsWithin(const Value& value, int levels);
bool nestsWithin(const ValueVector& vector, int levels);
bool nestsWithin(const ValueMap& map, int levels);

std::string indentTabs(int count);
std::string describeValue(const Value& value, int depth);
std::string describeVector(const ValueVector& vector, int depth);
std::string describeMap(const ValueMap& map, int depth);
std::string describeIntKeyMap(const ValueIntKeyMap& map, int depth);

} // namespace kestrel
