#pragma once
// The glue between V8 and se:: types: value and argument conversion, return
// values, and native pointers kept inside V8 objects (internal field 0, or,
// for objects without internal fields, a "__PrivateData" holder stored under
// a private key that script cannot reach).
#include <string>
#include <vector>

#include <v8.h>

#include "scripting/jswrapper/v8/Value.h"

namespace se {

class Object;
class HandleWrap;
class ScriptClass;

namespace internal {

// The holder record behind the private key "__cc_private_data" (malloc-ed, freed once).
struct PrivateData {
    void* data;
    Object* seObj;
};

constexpr const char* privateDataKey = "__cc_private_data";

void fromV8Value(v8::Isolate* isolate, v8::Local<v8::Value> jsValue, Value* value);
// A script string as its UTF-8 bytes in a string value, with one copy.
void readUtf8(v8::Isolate* isolate, v8::Local<v8::String> text, Value* value);
// The same bytes into a string the caller keeps (its storage is reused).
void readUtf8(v8::Isolate* isolate, v8::Local<v8::String> text, std::string* bytes);
void toV8Value(v8::Isolate* isolate, const Value& value, v8::Local<v8::Value>* jsValue);
void toV8Args(v8::Isolate* isolate, const ValueList& args, std::vector<v8::Local<v8::Value>>* jsArgs);
void fromV8Args(const v8::FunctionCallbackInfo<v8::Value>& info, ValueList* args);

template <typename ReturnValue>
void setReturnValueFromValue(const Value& value, ReturnValue returnValue, v8::Isolate* isolate);
void setV8ReturnValue(const Value& value, const v8::FunctionCallbackInfo<v8::Value>& info);
void setV8ReturnValue(const Value& value, const v8::PropertyCallbackInfo<v8::Value>& info);

void setPrivatePointer(v8::Isolate* isolate, Object* target, void* nativePointer, PrivateData** holder);
void* getPrivatePointer(v8::Isolate* isolate, v8::Local<v8::Value> jsValue);
void clearPrivatePointer(v8::Isolate* isolate, Object* target);
bool hasPrivatePointer(v8::Isolate* isolate, v8::Local<v8::Object> object);
// Internal field 0 as a native pointer; null when the object has no field or
// the field was never set.
void* readInternalPointer(v8::Local<v8::Object> object);

// The class of the "__PrivateData" holder instances of the current script world.
void setPrivateDataClass(ScriptClass* cls);

// A V8 string from UTF-8 text; empty when V8 refuses it.
v8::MaybeLocal<v8::String> makeString(v8::Isolate* isolate, const char* text, int length = -1);

} // namespace internal
} // namespace se
