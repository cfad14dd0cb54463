#pragma once
// se::Value: the tagged value that crosses between native code and script.
// An Object value holds one reference on its object and, with the auto-root
// flag, exactly one root that keeps it from the garbage collector.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "scripting/jswrapper/v8/ValueList.h"

namespace se {

class Object;
class RootedHandle;

// JavaScript's ToUint32 of a number: modulo 2^32, NaN and infinities give 0.
// Numbers that truncate into either 32-bit range need no modulo: the
// conversion truncates toward zero as ToUint32 does; NaN fails both tests.
inline uint32_t numberToUint32(double number) {
    if (number >= 0 && number < 4294967296.0) return static_cast<uint32_t>(number);
    if (number < 0 && number > -2147483649.0) return static_cast<uint32_t>(static_cast<int32_t>(number));
    if (!std::isfinite(number)) return 0;
    double wrapped = std::fmod(std::trunc(number), 4294967296.0);
    if (wrapped < 0) wrapped += 4294967296.0;
    return static_cast<uint32_t>(wrapped);
}
// ToInt32: the same bits read as signed.
inline int32_t numberToInt32(double number) { return static_cast<int32_t>(numberToUint32(number)); }

class Value {
public:
    enum class Kind : uint8_t { Undefined = 0, Null = 1, Number = 2, Boolean = 3, String = 4, Object = 5 };

    static const Value Null;
    static const Value Undefined;

    Value() = default;
    explicit Value(Kind kind);
    Value(const Value& other);
    Value(Value&& other) noexcept;
    explicit Value(bool value);
    explicit Value(int8_t value);
    explicit Value(uint8_t value);
    explicit Value(int16_t value);
    explicit Value(uint16_t value);
    explicit Value(int32_t value);
    explicit Value(uint32_t value);
    explicit Value(long value);
    explicit Value(unsigned long value);
    explicit Value(float value);
    explicit Value(double value);
    explicit Value(const char* text);
    explicit Value(const std::string& text);
    Value(Object* object, bool autoRoot);
    Value(const RootedHandle& handle, bool autoRoot);
    ~Value() {
        if (holdsResource()) reset();
    }

    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;

    void setUndefined() { setScalar(Kind::Undefined); }
    void setNull() { setScalar(Kind::Null); }
    void setBoolean(bool value) {
        setScalar(Kind::Boolean);
        payload.boolean = value;
    }
    void setInt8(int8_t value) { setNumber(value); }
    void setUint8(uint8_t value) { setNumber(value); }
    void setInt16(int16_t value) { setNumber(value); }
    void setUint16(uint16_t value) { setNumber(value); }
    void setInt32(int32_t value) { setNumber(value); }
    void setUint32(uint32_t value) { setNumber(value); }
    void setLong(long value) { setNumber(static_cast<double>(value)); }
    void setUlong(unsigned long value) { setNumber(static_cast<double>(value)); }
    void setFloat(float value) { setNumber(value); }
    void setNumber(double value) {
        setScalar(Kind::Number);
        payload.number = value;
    }
    void setString(const char* text);
    void setString(const std::string& text);
    void setString(std::string&& text);
    void setString(const char* text, size_t length);
    void setObject(Object* object, bool autoRoot = false);
    void setObject(const RootedHandle& handle, bool autoRoot = false);

    Kind getKind() const { return kind; }
    bool isUndefined() const { return kind == Kind::Undefined; }
    bool isNull() const { return kind == Kind::Null; }
    bool isNullOrUndefined() const { return kind == Kind::Null || kind == Kind::Undefined; }
    bool isNumber() const { return kind == Kind::Number; }
    bool isBoolean() const { return kind == Kind::Boolean; }
    bool isString() const { return kind == Kind::String; }
    bool isObject() const { return kind == Kind::Object; }

    // Readers: a value of another kind gives 0, false, an empty text or null,
    // never the bits of another payload.
    double toNumber() const {
        if (kind == Kind::Number) return payload.number;
        return kind == Kind::Boolean && payload.boolean ? 1.0 : 0.0;
    }
    // JavaScript's ToInt32 / ToUint32: modulo 2^32, NaN and infinities give 0.
    int32_t toInt32() const { return numberToInt32(toNumber()); }
    uint32_t toUint32() const { return numberToUint32(toNumber()); }
    int8_t toInt8() const { return static_cast<int8_t>(toInt32()); }
    uint8_t toUint8() const { return static_cast<uint8_t>(toInt32()); }
    int16_t toInt16() const { return static_cast<int16_t>(toInt32()); }
    uint16_t toUint16() const { return static_cast<uint16_t>(toInt32()); }
    long toLong() const { return toInt32(); }
    unsigned long toUlong() const { return toUint32(); }
    float toFloat() const { return static_cast<float>(toNumber()); }
    bool toBoolean() const { return kind == Kind::Boolean && payload.boolean; }
    const std::string& toString() const;
    Object* toObject() const { return kind == Kind::Object ? payload.object : nullptr; }
    std::string toDisplayString() const;

    bool isAutoRooted() const { return autoRoot; }

private:
    void changeType(Kind newKind);
    void reset();
    // Strings own their text and objects hold a reference (and maybe a root).
    bool holdsResource() const { return kind == Kind::String || kind == Kind::Object; }
    // The switch to a kind without a resource, inline for the calls from script.
    void setScalar(Kind newKind) {
        if (holdsResource()) reset();
        if (kind != newKind) payload = {};
        kind = newKind;
    }

    union Payload {
        double number;
        bool boolean;
        std::string* text;
        Object* object;
    };
    Payload payload{};
    Kind kind = Kind::Undefined;
    bool autoRoot = false;
};

// Up to eight arguments stay inline: calls from script allocate no list.
using ValueList = InlineVector<Value, 8>;
extern const ValueList EmptyValueList;

} // namespace se
