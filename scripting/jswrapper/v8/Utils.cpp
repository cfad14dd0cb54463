/*
 * Carries values between V8 and Value in both directions and ties native pointers to script
 * objects. A pointer sits in internal field 0 when the object has such fields; otherwise it sits
 * in a PrivateData record behind a holder instance, which the object keeps under a private key.
 * fromV8Value follows that path through getPrivatePointer to find the Object already standing for
 * a script object before it wraps a new one. setPrivateDataClass has to come before the first
 * holder is made, and clearing the class also drops the key.
 */
#include "scripting/jswrapper/v8/Utils.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "scripting/jswrapper/v8/Class.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"

namespace se::internal {
namespace {

ScriptClass* privateDataClass = nullptr;
// The private key privateDataKey, made once per script world. A private
// key is the engine's own: script can neither see, read, copy nor delete
// what is stored under it, and looking it up runs no getter or proxy trap.
v8::Persistent<v8::Private> privateDataKeyPrivate;

v8::Local<v8::Private> privateDataName(v8::Isolate* isolate) {
    if (privateDataKeyPrivate.IsEmpty()) {
        v8::Local<v8::String> name =
            v8::String::NewFromUtf8(isolate, privateDataKey, v8::NewStringType::kInternalized).ToLocalChecked();
        privateDataKeyPrivate.Reset(isolate, v8::Private::ForApi(isolate, name));
    }
    return privateDataKeyPrivate.Get(isolate);
}

// The holder instance stored under the private key, or an empty handle. Only
// setPrivatePointer stores there, and only an instance of the holder class.
v8::Local<v8::Object> findHolderInstance(v8::Isolate* isolate, v8::Local<v8::Object> object) {
    v8::Local<v8::Value> holder;
    if (!object->GetPrivate(isolate->GetCurrentContext(), privateDataName(isolate)).ToLocal(&holder) ||
        !holder->IsObject()) {
        return {};
    }
    v8::Local<v8::Object> instance = holder.As<v8::Object>();
    // The mark is compared with the current holder class, so while none is set no holder is found.
    if (!privateDataClass || ScriptClass::classMarkOf(instance) != privateDataClass) return {};
    return instance;
}

} // namespace

// The result is empty when V8 cannot make the string, for instance because it is too long, so
// callers test it with ToLocal.
v8::MaybeLocal<v8::String> makeString(v8::Isolate* isolate, const char* text, int length) {
    return v8::String::NewFromUtf8(isolate, text, v8::NewStringType::kNormal, length);
}

void setPrivateDataClass(ScriptClass* cls) {
    privateDataClass = cls;
    // The key belongs to its isolate, so it is let go while that isolate still exists; the next
    // world makes its own.
    if (!cls) privateDataKeyPrivate.Reset();
}

void* readInternalPointer(v8::Local<v8::Object> object) {
    // V8 fills new internal fields with undefined, which here means that no pointer has been
    // stored yet.
    if (object->InternalFieldCount() == 0 || object->GetInternalField(0)->IsUndefined()) return nullptr;
    return object->GetAlignedPointerFromInternalField(0);
}

// The bytes are the ones String::Utf8Value gives (same write, same options: a
// lone surrogate becomes its three-byte form), copied once. A UTF-16 unit
// takes at most three bytes, so a short text always fits the stack buffer; a
// longer one is measured and written in place.
constexpr int shortUtf8Bytes = 256;

void readUtf8(v8::Isolate* isolate, v8::Local<v8::String> text, std::string* bytes) {
    const int units = text->Length();
    // 256 / 3 is 85, so a text of 85 units reserves 255 bytes, while one of 86 is measured first.
    // A single "é" reserves 3 bytes, writes 2, and the last resize cuts the text to 2.
    bytes->resize(units <= shortUtf8Bytes / 3 ? size_t(units) * 3 : size_t(text->Utf8Length(isolate)));
    const int written = text->WriteUtf8(isolate, bytes->data(), static_cast<int>(bytes->size()), nullptr,
                                        v8::String::NO_NULL_TERMINATION);
    bytes->resize(static_cast<size_t>(written));
}

void readUtf8(v8::Isolate* isolate, v8::Local<v8::String> text, Value* value) {
    if (text->Length() <= shortUtf8Bytes / 3) {
        char buffer[shortUtf8Bytes];
        const int written =
            text->WriteUtf8(isolate, buffer, shortUtf8Bytes, nullptr, v8::String::NO_NULL_TERMINATION);
        value->setString(buffer, static_cast<size_t>(written));
        return;
    }
    std::string bytes;
    readUtf8(isolate, text, &bytes);
    value->setString(std::move(bytes));
}

// A symbol or a BigInt matches no branch and leaves *value as it was.
void fromV8Value(v8::Isolate* isolate, v8::Local<v8::Value> jsValue, Value* value) {
    if (jsValue->IsUndefined()) {
        value->setUndefined();
    } else if (jsValue->IsNull()) {
        value->setNull();
    } else if (jsValue->IsNumber()) {
        value->setNumber(jsValue.As<v8::Number>()->Value());
    } else if (jsValue->IsString()) {
        readUtf8(isolate, jsValue.As<v8::String>(), value);
    } else if (jsValue->IsBoolean()) {
        value->setBoolean(jsValue->IsTrue());
    } else if (jsValue->IsObject()) {
        // Only this branch makes handles of its own.
        v8::HandleScope scope(isolate);
        v8::Local<v8::Object> jsObject = jsValue.As<v8::Object>();
        Object* object = nullptr;
        // A native pointer that is already known leads back to its existing Object, so one script
        // object does not get a second wrapper; when the lookup finds nothing, a new one is made.
        if (void* nativePointer = getPrivatePointer(isolate, jsObject)) {
            object = Object::findObjectByNativePointer(nativePointer);
        }
        if (!object) object = Object::wrapV8Object(nullptr, jsObject);
        value->setObject(object, true);
        // Gives back the reference that came with the object, now that value holds it.
        object->decRef();
    }
}

void toV8Value(v8::Isolate* isolate, const Value& value, v8::Local<v8::Value>* jsValue) {
    switch (value.getKind()) {
    case Value::Kind::Undefined:
        *jsValue = v8::Undefined(isolate);
        break;
    case Value::Kind::Null:
        *jsValue = v8::Null(isolate);
        break;
    case Value::Kind::Number:
        *jsValue = v8::Number::New(isolate, value.toNumber());
        break;
    case Value::Kind::Boolean:
        *jsValue = v8::Boolean::New(isolate, value.toBoolean());
        break;
    case Value::Kind::String: {
        const std::string& text = value.toString();
        v8::Local<v8::String> jsText;
        // The size is passed along, so zero bytes inside the text are kept. If no string can be
        // made, *jsValue keeps what the caller put there.
        if (makeString(isolate, text.data(), static_cast<int>(text.size())).ToLocal(&jsText)) *jsValue = jsText;
        break;
    }
    case Value::Kind::Object:
        *jsValue = value.toObject()->getV8Object();
        break;
    }
}

// Appends in order without clearing jsArgs. The handles are valid only while the caller's handle
// scope is open.
void toV8Args(v8::Isolate* isolate, const ValueList& args, std::vector<v8::Local<v8::Value>>* jsArgs) {
    for (const Value& arg : args) {
        v8::Local<v8::Value> jsArg;
        toV8Value(isolate, arg, &jsArg);
        jsArgs->push_back(jsArg);
    }
}

void fromV8Args(const v8::FunctionCallbackInfo<v8::Value>& info, ValueList* args) {
    v8::Isolate* isolate = info.GetIsolate();
    const int count = info.Length();
    args->reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        args->emplace_back();
        // Converting straight into the list's last element saves a copy; an argument of a kind
        // that fromV8Value does not handle stays as emplace_back made it.
        fromV8Value(isolate, info[i], &args->back());
    }
}

template <typename ReturnValue>
void setReturnValueFromValue(const Value& value, ReturnValue returnValue, v8::Isolate* isolate) {
    switch (value.getKind()) {
    case Value::Kind::Undefined:
        returnValue.SetUndefined();
        break;
    case Value::Kind::Null:
        returnValue.SetNull();
        break;
    case Value::Kind::Boolean:
        returnValue.Set(value.toBoolean());
        break;
    case Value::Kind::Number: {
        // A whole number in int32's range (but -0) goes back as an integer,
        // which V8 takes as a small integer without making a handle.
        const double number = value.toNumber();
        // The range is tested before the cast, because casting a double outside int32's range is
        // undefined. 3.0 goes back as the integer 3; 3.5 casts to 3, differs and stays a double;
        // 2147483648 is one too large; NaN fails the comparisons. -0 equals 0, so its sign bit has
        // to be asked for, or script would lose the sign.
        if (number >= INT32_MIN && number <= INT32_MAX && double(int32_t(number)) == number &&
            !(number == 0 && std::signbit(number)))
            returnValue.Set(int32_t(number));
        else
            returnValue.Set(number);
        break;
    }
    case Value::Kind::String: {
        const std::string& text = value.toString();
        v8::Local<v8::String> jsText;
        if (makeString(isolate, text.data(), static_cast<int>(text.size())).ToLocal(&jsText)) {
            returnValue.Set(jsText);
        }
        break;
    }
    case Value::Kind::Object: {
        v8::Local<v8::Object> object = value.toObject()->getV8Object();
        // Without a script object behind it the return value stays unset, just as for a string
        // that cannot be made.
        if (!object.IsEmpty()) returnValue.Set(object);
        break;
    }
    }
}

void setV8ReturnValue(const Value& value, const v8::FunctionCallbackInfo<v8::Value>& info) {
    setReturnValueFromValue(value, info.GetReturnValue(), info.GetIsolate());
}

void setV8ReturnValue(const Value& value, const v8::PropertyCallbackInfo<v8::Value>& info) {
    setReturnValueFromValue(value, info.GetReturnValue(), info.GetIsolate());
}

// With internal fields the pointer goes straight into target and *holder becomes null; otherwise
// *holder gets the new record. The early returns leave *holder untouched, so a caller should set
// it beforehand.
void setPrivatePointer(v8::Isolate* isolate, Object* target, void* nativePointer, PrivateData** holder) {
    v8::Local<v8::Object> object = target->getV8Object();
    if (object.IsEmpty()) return;
    if (object->InternalFieldCount() > 0) {
        target->getHandleWrap().wrap(isolate, nativePointer);
        if (holder) *holder = nullptr;
        return;
    }
    Object* instance = Object::createObjectWithClass(privateDataClass);
    if (!instance) return;
    auto* record = static_cast<PrivateData*>(malloc(sizeof(PrivateData)));
    record->data = nativePointer;
    // The record keeps the reference that came with the new instance, and
    // finalizePrivateDataHolder or clearPrivatePointer gives it up.
    record->seObj = instance;
    instance->getHandleWrap().setFinalizeCallback(&ScriptEngine::finalizePrivateDataHolder);
    instance->getHandleWrap().wrap(isolate, record);
    static_cast<void>(
        object->SetPrivate(isolate->GetCurrentContext(), privateDataName(isolate), instance->getV8Object())
            .FromMaybe(false));
    if (holder) *holder = record;
}

void* getPrivatePointer(v8::Isolate* isolate, v8::Local<v8::Value> jsValue) {
    v8::Local<v8::Object> object;
    // null and undefined have no object form and give nullptr; other primitives get a temporary
    // wrapper object.
    if (!jsValue->ToObject(isolate->GetCurrentContext()).ToLocal(&object)) return nullptr;
    if (object->InternalFieldCount() > 0) return readInternalPointer(object);
    v8::Local<v8::Object> holderInstance = findHolderInstance(isolate, object);
    if (holderInstance.IsEmpty()) return nullptr;
    auto* record = static_cast<PrivateData*>(readInternalPointer(holderInstance));
    return record ? record->data : nullptr;
}

void clearPrivatePointer(v8::Isolate* isolate, Object* target) {
    v8::Local<v8::Object> object = target->getV8Object();
    if (object.IsEmpty()) return;
    if (object->InternalFieldCount() > 0) {
        target->getHandleWrap().wrap(isolate, nullptr);
        return;
    }
    v8::Local<v8::Object> holderInstance = findHolderInstance(isolate, object);
    if (holderInstance.IsEmpty()) return;
    if (auto* record = static_cast<PrivateData*>(readInternalPointer(holderInstance))) {
        // Detach the instance from the record before freeing it, so its later
        // collection finds nothing to release.
        Object* instance = record->seObj;
        instance->getHandleWrap().setFinalizeCallback(nullptr);
        instance->getHandleWrap().wrap(isolate, nullptr);
        free(record);
        // Drops the reference the record held; instance was read from the record before the free.
        instance->decRef();
    }
    // Runs even when the holder had no record, so the object ends up without a holder either way.
    static_cast<void>(object->DeletePrivate(isolate->GetCurrentContext(), privateDataName(isolate)).FromMaybe(false));
}

// Tells whether there is a place for a pointer, not whether one is set: an object with internal
// fields gives true even while getPrivatePointer returns nullptr for it.
bool hasPrivatePointer(v8::Isolate* isolate, v8::Local<v8::Object> object) {
    if (object->InternalFieldCount() > 0) return true;
    return !findHolderInstance(isolate, object).IsEmpty();
}

} // namespace se::internal
