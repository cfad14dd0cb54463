/*
 * Manages the ownership side of a tagged union: a string value owns a heap std::string, while an
 * object value holds a counted reference and perhaps a root. Constructors delegate to the setters
 * or assignments, which release what the old kind held through changeType and then fill the
 * payload. reset clears the payload but leaves the kind as it was, so a caller that goes on using
 * the value must set the kind next.
 */
#include "scripting/jswrapper/v8/Value.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "scripting/jswrapper/v8/Object.h"

namespace se {

const Value Value::Null(Value::Kind::Null);
const Value Value::Undefined(Value::Kind::Undefined);
const ValueList EmptyValueList;

namespace {
const std::string emptyText;
}

Value::Value(Kind newKind) { changeType(newKind); }

Value::Value(const Value& other) { *this = other; }

Value::Value(Value&& other) noexcept { *this = std::move(other); }

Value::Value(bool value) { setBoolean(value); }
Value::Value(int8_t value) { setNumber(value); }
Value::Value(uint8_t value) { setNumber(value); }
Value::Value(int16_t value) { setNumber(value); }
Value::Value(uint16_t value) { setNumber(value); }
Value::Value(int32_t value) { setNumber(value); }
Value::Value(uint32_t value) { setNumber(value); }
Value::Value(long value) { setLong(value); }
Value::Value(unsigned long value) { setUlong(value); }
Value::Value(float value) { setNumber(value); }
Value::Value(double value) { setNumber(value); }
Value::Value(const char* text) { setString(text); }
Value::Value(const std::string& text) { setString(text); }
Value::Value(Object* object, bool autoRootFlag) { setObject(object, autoRootFlag); }
Value::Value(const RootedHandle& handle, bool autoRootFlag) { setObject(handle, autoRootFlag); }


Value& Value::operator=(const Value& other) {
    if (this == &other) return *this;
    switch (other.kind) {
    case Kind::String:
        setString(*other.payload.text);
        break;
    case Kind::Object:
        // An Object value whose pointer is null is copied as Null, because setObject turns a null
        // pointer into that kind.
        setObject(other.payload.object, other.autoRoot);
        break;
    default:
        changeType(other.kind);
        // Copying the raw union is enough because these kinds own nothing; done for a string, it
        // would leave two values deleting the same text.
        payload = other.payload;
        break;
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this == &other) return *this;
    // Releases what this value held. The reference and root then move over without touching the
    // object's counts, and the emptied source has nothing left to release.
    changeType(Kind::Undefined);
    payload = other.payload;
    kind = other.kind;
    autoRoot = other.autoRoot;
    other.payload = {};
    other.kind = Kind::Undefined;
    other.autoRoot = false;
    return *this;
}

void Value::reset() {
    if (kind == Kind::String) {
        delete payload.text;
    } else if (kind == Kind::Object && payload.object) {
        if (autoRoot) payload.object->unroot();
        payload.object->decRef();
    }
    autoRoot = false;
    payload = {};
}

void Value::changeType(Kind newKind) {
    // An unchanged kind keeps its payload, so a string reuses its storage and setObject can still
    // see the object it has to release.
    if (kind == newKind) return;
    reset();
    if (newKind == Kind::String) payload.text = new std::string();
    kind = newKind;
}


void Value::setString(const char* text) {
    if (!text) {
        setNull();
        return;
    }
    changeType(Kind::String);
    *payload.text = text;
}

void Value::setString(const std::string& text) {
    changeType(Kind::String);
    *payload.text = text;
}

void Value::setString(std::string&& text) {
    changeType(Kind::String);
    *payload.text = std::move(text);
}

void Value::setString(const char* text, size_t length) {
    changeType(Kind::String);
    payload.text->assign(text, length);
}

void Value::setObject(Object* object, bool autoRootFlag) {
    if (!object) {
        setNull();
        return;
    }
    changeType(Kind::Object);
    if (payload.object == object) {
        // The value holds at most one root: add or drop it to match the new flag.
        if (autoRootFlag && !autoRoot) object->root();
        if (!autoRootFlag && autoRoot) object->unroot();
        autoRoot = autoRootFlag;
        return;
    }
    // The new object is held before the previous one is let go, in case the previous one was all
    // that kept it alive. After a change of kind there is no previous object, as reset cleared the
    // payload.
    object->incRef();
    if (autoRootFlag) object->root();
    if (Object* previous = payload.object) {
        if (autoRoot) previous->unroot();
        previous->decRef();
    }
    payload.object = object;
    autoRoot = autoRootFlag;
}

void Value::setObject(const RootedHandle& handle, bool autoRootFlag) { setObject(handle.get(), autoRootFlag); }


const std::string& Value::toString() const { return kind == Kind::String ? *payload.text : emptyText; }

std::string Value::toDisplayString() const {
    switch (kind) {
    case Kind::Undefined:
        return "undefined";
    case Kind::Null:
        return "null";
    case Kind::Boolean:
        return payload.boolean ? "true" : "false";
    case Kind::Number: {
        char buffer[50] = {};
        // Seventeen significant digits let a finite double be read back exactly: 3 gives "3" and
        // 0.1 gives "0.10000000000000001".
        snprintf(buffer, sizeof(buffer), "%.17g", payload.number);
        return buffer;
    }
    case Kind::String:
        return *payload.text;
    case Kind::Object:
        return payload.object->toString();
    }
    return {};
}

} // namespace se
