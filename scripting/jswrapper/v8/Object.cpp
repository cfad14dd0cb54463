/*
 * Wraps V8 objects for native code: creates them, reads and writes their properties and elements,
 * calls them, and ties them to native pointers. Everything works on one file-wide isolate, which
 * setIsolate must supply before an object is created and which cleanup takes away. setPrivateData
 * enters a native in the object map; when V8 collects the script object, onHandleFinalized finds
 * the wrapper through that map, runs its finalizer and drops a reference. A wrapper that loses its
 * last reference during a collection is queued and deleted when the collection ends. cleanup
 * finalizes what is still bound, then detaches the wrappers that remain.
 */
#include "scripting/jswrapper/v8/Object.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "scripting/jswrapper/v8/Class.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/jswrapper/v8/Utils.h"

namespace se {

// Registry of live wrappers, present from setup to cleanup. Code that touches it tests for null,
// as a wrapper may outlive it.
std::unordered_set<Object*>* Object::allObjects = nullptr;
// Wrappers waiting for the end of a collection. The list is created on first need and kept for
// reuse until cleanup.
std::vector<Object*>* Object::releasedInCollection = nullptr;

namespace {

// Null outside a script world. getV8Object then returns an empty handle, which is how most methods
// here notice that the engine is gone.
v8::Isolate* engineIsolate = nullptr;

// The longest list a binding takes from script (getArrayLength).
constexpr uint32_t kMostArrayElements = 1u << 24;

v8::Local<v8::Context> currentContext() { return engineIsolate->GetCurrentContext(); }

// Bytes per element. The one-byte types share the default branch, so a new wider type needs its
// own case or createTypedArray would compute too many elements.
size_t elementSize(Object::TypedArrayType type) {
    switch (type) {
    case Object::TypedArrayType::INT16:
    case Object::TypedArrayType::UINT16:
        return 2;
    case Object::TypedArrayType::INT32:
    case Object::TypedArrayType::UINT32:
    case Object::TypedArrayType::FLOAT32:
        return 4;
    case Object::TypedArrayType::FLOAT64:
        return 8;
    default:
        return 1;
    }
}

// The length counts elements, not bytes, and the view starts at the buffer's first byte. A type
// without a case gives an empty handle, so createTypedArray turns NONE and UINT8_CLAMPED away
// beforehand.
v8::Local<v8::Object> makeTypedArrayView(Object::TypedArrayType type, v8::Local<v8::ArrayBuffer> buffer,
                                         size_t length) {
    switch (type) {
    case Object::TypedArrayType::INT8:
        return v8::Int8Array::New(buffer, 0, length);
    case Object::TypedArrayType::INT16:
        return v8::Int16Array::New(buffer, 0, length);
    case Object::TypedArrayType::INT32:
        return v8::Int32Array::New(buffer, 0, length);
    case Object::TypedArrayType::UINT8:
        return v8::Uint8Array::New(buffer, 0, length);
    case Object::TypedArrayType::UINT16:
        return v8::Uint16Array::New(buffer, 0, length);
    case Object::TypedArrayType::UINT32:
        return v8::Uint32Array::New(buffer, 0, length);
    case Object::TypedArrayType::FLOAT32:
        return v8::Float32Array::New(buffer, 0, length);
    case Object::TypedArrayType::FLOAT64:
        return v8::Float64Array::New(buffer, 0, length);
    default:
        return {};
    }
}

// Copies the data, so the caller keeps its own memory. With null data the buffer still has the
// requested size and holds zeros.
v8::Local<v8::ArrayBuffer> newArrayBuffer(const void* data, size_t byteLength) {
    v8::Local<v8::ArrayBuffer> buffer = v8::ArrayBuffer::New(engineIsolate, byteLength);
    if (data && byteLength > 0) memcpy(buffer->GetBackingStore()->Data(), data, byteLength);
    return buffer;
}

} // namespace

Object::~Object() {
    // root takes the handle reference once, however high the count goes, so a single unref undoes
    // it.
    if (rootCount > 0) handleWrap.unref();
    if (allObjects) allObjects->erase(this);
}

void Object::onLastReference() {
    if (HandleWrap::insideCollection()) {
        if (!releasedInCollection) releasedInCollection = new std::vector<Object*>();
        releasedInCollection->push_back(this);
        return;
    }
    delete this;
}

void Object::deleteReleasedObjects() {
    HandleWrap::endCollection();
    if (!releasedInCollection) return;
    // Deleting an object releases nothing else, but take the list first anyway.
    std::vector<Object*> released;
    // The swap leaves the shared list empty but allocated. Anything queued while the loop runs
    // would land there and not disturb the iteration.
    released.swap(*releasedInCollection);
    for (Object* object : released) delete object;
}

void Object::onCollectionEnd(v8::Isolate* /*isolate*/, v8::GCType /*type*/, v8::GCCallbackFlags /*flags*/) {
    deleteReleasedObjects();
}

bool Object::init(ScriptClass* objectClass, v8::Local<v8::Object> object) {
    cls = objectClass;
    handleWrap.init(engineIsolate, object);
    // The callback is static and receives the native pointer, not the wrapper, which is why
    // onHandleFinalized has to go through the object map.
    handleWrap.setFinalizeCallback(&Object::onHandleFinalized);
    if (allObjects) allObjects->insert(this);
    return true;
}

// A null class is normal for plain objects, arrays and buffers; such a wrapper has a finalizer
// only if setFinalizeCallback gave it one.
Object* Object::wrapV8Object(ScriptClass* objectClass, v8::Local<v8::Object> object) {
    auto* wrapper = new Object();
    wrapper->init(objectClass, object);
    return wrapper;
}

Object* Object::createPlainObject() { return wrapV8Object(nullptr, v8::Object::New(engineIsolate)); }

Object* Object::createArrayObject(size_t length) {
    return wrapV8Object(nullptr, v8::Array::New(engineIsolate, static_cast<int>(length)));
}

Object* Object::createArrayBufferObject(const void* data, size_t byteLength) {
    return wrapV8Object(nullptr, newArrayBuffer(data, byteLength));
}

Object* Object::createTypedArray(TypedArrayType type, const void* data, size_t byteLength) {
    if (type == TypedArrayType::NONE) {
        logError("E/jswrapper (233): Don't pass se::Object::TypedArrayType::NONE to createTypedArray API!\n");
        return nullptr;
    }
    if (type == TypedArrayType::UINT8_CLAMPED) {
        logError("E/jswrapper (239): Doesn't support to create Uint8ClampedArray with Object::createTypedArray API!\n");
        return nullptr;
    }
    v8::Local<v8::ArrayBuffer> buffer = newArrayBuffer(data, byteLength);
    // The division rounds down: 10 bytes of FLOAT32 make a view of 2 elements, and the last 2
    // bytes stay in the buffer outside the view.
    return wrapV8Object(nullptr, makeTypedArrayView(type, buffer, byteLength / elementSize(type)));
}

Object* Object::createUint8TypedArray(const uint8_t* data, size_t byteLength) {
    return createTypedArray(TypedArrayType::UINT8, data, byteLength);
}

// Ownership passes on both paths. Empty input is freed at once and yields an empty array;
// otherwise the backing store's deleter frees the bytes, so the caller must not free them itself.
Object* Object::createUint8TypedArrayTaking(uint8_t* mallocedBytes, size_t byteLength) {
    if (!mallocedBytes || byteLength == 0) {
        std::free(mallocedBytes);
        return createUint8TypedArray(nullptr, 0);
    }
    std::unique_ptr<v8::BackingStore> store = v8::ArrayBuffer::NewBackingStore(
        mallocedBytes, byteLength, [](void* bytes, size_t, void*) { std::free(bytes); }, nullptr);
    v8::Local<v8::ArrayBuffer> buffer = v8::ArrayBuffer::New(engineIsolate, std::move(store));
    return wrapV8Object(nullptr, v8::Uint8Array::New(buffer, 0, byteLength));
}

Object* Object::createJSONObject(const std::string& text) {
    v8::Local<v8::String> source;
    if (!internal::makeString(engineIsolate, text.data(), static_cast<int>(text.size())).ToLocal(&source)) {
        return nullptr;
    }
    // A text that does not parse is a null result, not a script error.
    v8::TryCatch tryCatch(engineIsolate);
    v8::Local<v8::Value> parsed;
    // A valid text whose top level is no object also gives null: "42" and "null" are refused,
    // while "[1,2]" passes because an array is an object.
    if (!v8::JSON::Parse(currentContext(), source).ToLocal(&parsed) || !parsed->IsObject()) return nullptr;
    return wrapV8Object(nullptr, parsed.As<v8::Object>());
}

Object* Object::createObjectWithClass(ScriptClass* objectClass) {
    if (!objectClass) return nullptr;
    v8::Local<v8::Object> instance = ScriptClass::newInstance(objectClass);
    if (instance.IsEmpty()) return nullptr;
    return wrapV8Object(objectClass, instance);
}

Object* Object::findObjectByNativePointer(void* nativePointer) {
    // NativePtrTable::find dereferences its map unchecked, so the existence test has to come
    // first.
    if (!NativePtrToSeObjectMap::exists()) return nullptr;
    auto found = NativePtrToSeObjectMap::find(nativePointer);
    if (found == NativePtrToSeObjectMap::end()) return nullptr;
    found->second->incRef();
    return found->second;
}

// The result is a local handle, so the caller needs an open HandleScope. Callers must also test
// for an empty handle, which stands for a missing isolate or a script object that is gone.
v8::Local<v8::Object> Object::getV8Object() const {
    if (!engineIsolate) return {};
    return handleWrap.getHandle(engineIsolate);
}

bool Object::getProperty(const char* name, Value* value) {
    // Reset first, so that a failed read leaves undefined and not the caller's earlier value.
    value->setUndefined();
    // HandleScope needs a real isolate, so this test cannot be left to getV8Object, which runs
    // after the scope is opened.
    if (!engineIsolate) return false;
    v8::HandleScope scope(engineIsolate);
    v8::Local<v8::Object> object = getV8Object();
    v8::Local<v8::String> key;
    if (object.IsEmpty() || !internal::makeString(engineIsolate, name).ToLocal(&key)) return false;
    v8::Local<v8::Context> context = currentContext();
    // Has tells a missing property from one that holds undefined: for {a: undefined}, reading "a"
    // returns true and "b" returns false. Inherited properties count as present.
    if (!object->Has(context, key).FromMaybe(false)) return false;
    v8::Local<v8::Value> jsValue;
    if (!object->Get(context, key).ToLocal(&jsValue)) return false;
    internal::fromV8Value(engineIsolate, jsValue, value);
    return true;
}

bool Object::setProperty(const char* name, const Value& value) {
    v8::Local<v8::Object> object = getV8Object();
    v8::Local<v8::String> key;
    if (object.IsEmpty() || !internal::makeString(engineIsolate, name).ToLocal(&key)) return false;
    v8::Local<v8::Value> jsValue;
    internal::toV8Value(engineIsolate, value, &jsValue);
    if (jsValue.IsEmpty()) return false;
    // Nothing means that the store threw, for instance inside a script setter.
    if (object->Set(currentContext(), key, jsValue).IsNothing()) {
        logDebug("D/jswrapper (394): ERROR: %s, Set return nothing ...\n", "se::Object::setProperty");
        return false;
    }
    return true;
}

bool Object::deleteProperty(const char* name) {
    if (!engineIsolate) return false;
    v8::HandleScope scope(engineIsolate);
    v8::Local<v8::Object> object = getV8Object();
    v8::Local<v8::String> key;
    if (object.IsEmpty() || !internal::makeString(engineIsolate, name).ToLocal(&key)) return false;
    return object->Delete(currentContext(), key).FromMaybe(false);
}

bool Object::defineFunction(const char* name, v8::FunctionCallback callback,
                            const v8::MemorySpan<const v8::CFunction>& fastCallbacks) {
    v8::Local<v8::Object> object = getV8Object();
    v8::Local<v8::String> key;
    if (object.IsEmpty() || !internal::makeString(engineIsolate, name).ToLocal(&key)) return false;
    v8::Local<v8::Context> context = currentContext();
    v8::Local<v8::Function> function;
    // Without fast paths a plain template is enough. With them the callback is still required, as
    // V8 calls it from unoptimised code and whenever the arguments do not suit a fast path.
    const v8::Local<v8::FunctionTemplate> functionTemplate =
        fastCallbacks.size() == 0 ? v8::FunctionTemplate::New(engineIsolate, callback)
                              : v8::FunctionTemplate::NewWithCFunctionOverloads(
                                    engineIsolate, callback, {}, {}, 0, v8::ConstructorBehavior::kThrow,
                                    v8::SideEffectType::kHasSideEffect, fastCallbacks);
    if (!functionTemplate->GetFunction(context).ToLocal(&function)) return false;
    return object->Set(context, key, function).FromMaybe(false);
}

bool Object::defineProperty(const char* name, v8::AccessorNameGetterCallback getter,
                            v8::AccessorNameSetterCallback setter) {
    v8::Local<v8::Object> object = getV8Object();
    v8::Local<v8::String> key;
    if (object.IsEmpty() || !internal::makeString(engineIsolate, name).ToLocal(&key)) return false;
    return object->SetAccessor(currentContext(), key, getter, setter).FromMaybe(false);
}

// Reads the "length" property and so accepts array-like objects too; a getter behind it may run
// script. Callers must go by the returned flag, as some failures leave the output unwritten.
bool Object::getArrayLength(uint32_t* length) const {
    v8::Local<v8::Object> object = getV8Object();
    if (object.IsEmpty()) return false;
    v8::Local<v8::String> key;
    if (!internal::makeString(engineIsolate, "length").ToLocal(&key)) {
        *length = 0;
        return false;
    }
    v8::Local<v8::Context> context = currentContext();
    v8::Local<v8::Value> jsLength;
    if (!object->Get(context, key).ToLocal(&jsLength)) return false;
    v8::Local<v8::Uint32> asUint;
    // The conversion follows script rules: a missing length is undefined and becomes 0, which
    // succeeds as an empty list, while -1 becomes 4294967295 and is refused by the limit below.
    if (!jsLength->ToUint32(context).ToLocal(&asUint)) return false;
    // A sparse array claims up to 2^32 - 1 elements in a few bytes; a copy or
    // a walk of that many would exhaust the process, so longer lists are
    // refused here, for every binding that reads one.
    if (asUint->Value() > kMostArrayElements) {
        logError("E/jswrapper (%d): An array of %u elements is longer than the %u a binding takes\n", __LINE__,
                 asUint->Value(), kMostArrayElements);
        *length = 0;
        return false;
    }
    *length = asUint->Value();
    return true;
}

// A hole or an index past the end is no failure: the element reads as undefined and the result is
// true. False means an empty handle or a read that threw.
bool Object::getArrayElement(uint32_t index, Value* value) const {
    v8::Local<v8::Object> object = getV8Object();
    v8::Local<v8::Value> element;
    if (object.IsEmpty() || !object->Get(currentContext(), index).ToLocal(&element)) return false;
    internal::fromV8Value(engineIsolate, element, value);
    return true;
}

bool Object::setArrayElement(uint32_t index, const Value& value) {
    v8::Local<v8::Object> object = getV8Object();
    if (object.IsEmpty()) return false;
    v8::Local<v8::Value> jsValue;
    internal::toV8Value(engineIsolate, value, &jsValue);
    if (jsValue.IsEmpty()) return false;
    return object->Set(currentContext(), index, jsValue).FromMaybe(false);
}

// Appends the object's own enumerable string keys, without inherited ones. A name that cannot be
// read empties the whole list, so a failure never leaves a partial one.
bool Object::getAllKeys(std::vector<std::string>* keys) const {
    v8::Local<v8::Object> object = getV8Object();
    if (object.IsEmpty()) return false;
    v8::Local<v8::Context> context = currentContext();
    v8::Local<v8::Array> names;
    if (!object->GetOwnPropertyNames(context).ToLocal(&names)) return false;
    for (uint32_t i = 0; i < names->Length(); ++i) {
        v8::Local<v8::Value> name;
        if (!names->Get(context, i).ToLocal(&name)) {
            keys->clear();
            return false;
        }
        Value key;
        internal::fromV8Value(engineIsolate, name, &key);
        if (key.isString()) {
            keys->push_back(key.toString());
        } else if (key.isNumber()) {
            // Array indices can arrive as numbers and are turned into text, so index 7 becomes
            // "7". The longest 32-bit value, "-2147483648", takes 11 characters and fits easily.
            char buffer[50] = {};
            snprintf(buffer, sizeof(buffer), "%d", key.toInt32());
            keys->emplace_back(buffer);
        }
    }
    return true;
}

bool Object::getArrayBufferData(uint8_t** data, size_t* byteLength) const {
    v8::Local<v8::Object> object = getV8Object();
    if (object.IsEmpty() || !object->IsArrayBuffer()) {
        *data = nullptr;
        *byteLength = 0;
        return false;
    }
    // The caller gets a pointer into V8's own memory, not a copy. The store reference held here
    // ends with this method, so the script buffer must stay alive while the pointer is in use.
    std::shared_ptr<v8::BackingStore> store = object.As<v8::ArrayBuffer>()->GetBackingStore();
    *data = static_cast<uint8_t*>(store->Data());
    *byteLength = store->ByteLength();
    return true;
}

bool Object::getTypedArrayData(uint8_t** data, size_t* byteLength) const {
    v8::Local<v8::Object> object = getV8Object();
    if (object.IsEmpty() || !object->IsTypedArray()) {
        *data = nullptr;
        *byteLength = 0;
        return false;
    }
    v8::Local<v8::TypedArray> view = object.As<v8::TypedArray>();
    // A view may cover part of its buffer, so its offset is added to the base: a Float32Array of 4
    // elements at byte offset 8 yields the base plus 8 and a length of 16. The pointer lives no
    // longer than the buffer.
    std::shared_ptr<v8::BackingStore> store = view->Buffer()->GetBackingStore();
    *data = static_cast<uint8_t*>(store->Data()) + view->ByteOffset();
    *byteLength = view->ByteLength();
    return true;
}

Object::TypedArrayType Object::getTypedArrayType() const {
    v8::Local<v8::Object> object = getV8Object();
    if (object.IsEmpty()) return TypedArrayType::NONE;
    if (object->IsInt8Array()) return TypedArrayType::INT8;
    if (object->IsInt16Array()) return TypedArrayType::INT16;
    if (object->IsInt32Array()) return TypedArrayType::INT32;
    if (object->IsUint8Array()) return TypedArrayType::UINT8;
    if (object->IsUint8ClampedArray()) return TypedArrayType::UINT8_CLAMPED;
    if (object->IsUint16Array()) return TypedArrayType::UINT16;
    if (object->IsUint32Array()) return TypedArrayType::UINT32;
    if (object->IsFloat32Array()) return TypedArrayType::FLOAT32;
    if (object->IsFloat64Array()) return TypedArrayType::FLOAT64;
    // Reached for objects that are no typed array and for element types without an enumerator,
    // such as BigInt64Array.
    return TypedArrayType::NONE;
}

bool Object::isArray() const {
    v8::Local<v8::Object> object = getV8Object();
    return !object.IsEmpty() && object->IsArray();
}

bool Object::isArrayBuffer() const {
    v8::Local<v8::Object> object = getV8Object();
    return !object.IsEmpty() && object->IsArrayBuffer();
}

bool Object::isTypedArray() const {
    v8::Local<v8::Object> object = getV8Object();
    return !object.IsEmpty() && object->IsTypedArray();
}

bool Object::isFunction() const {
    v8::Local<v8::Object> object = getV8Object();
    return !object.IsEmpty() && object->IsCallable();
}

// Relies on toString returning a function's source text, in which V8 shows this marker in place of
// a body written in native code.
bool Object::isNativeFunction() const {
    return isFunction() && toString().find("[native code]") != std::string::npos;
}

// Compares the script objects, not the wrappers, so two wrappers of one script object are equal.
// Two whose handles are both empty also count as equal.
bool Object::strictEquals(Object* other) const {
    if (!other) return false;
    v8::Local<v8::Object> mine = getV8Object();
    v8::Local<v8::Object> theirs = other->getV8Object();
    if (mine.IsEmpty() || theirs.IsEmpty()) return mine.IsEmpty() && theirs.IsEmpty();
    return mine->StrictEquals(theirs);
}

std::string Object::toString() const {
    v8::Local<v8::Object> object = getV8Object();
    if (object.IsEmpty()) return "[object Object]";
    if (object->IsFunction() || object->IsArray() || object->IsTypedArray()) {
        // This conversion can run script, such as an overridden toString. If that throws, the text
        // is null and the result is an empty string. The fixed labels below run no script.
        v8::String::Utf8Value text(engineIsolate, object);
        return *text ? std::string(*text, text.length()) : std::string();
    }
    if (object->IsArrayBuffer()) return "[object ArrayBuffer]";
    return "[object Object]";
}

bool Object::call(const ValueList& args, Object* thisObject, Value* result) {
    v8::Local<v8::Object> function = getV8Object();
    if (function.IsEmpty()) {
        logDebug("D/jswrapper (532): Function object is released!\n");
        return false;
    }
    std::vector<v8::Local<v8::Value>> jsArgs;
    jsArgs.reserve(10);
    internal::toV8Args(engineIsolate, args, &jsArgs);

    // Without a this object the function receives undefined, which non-strict script functions see
    // as the global object.
    v8::Local<v8::Value> receiver = v8::Undefined(engineIsolate);
    if (thisObject) {
        v8::Local<v8::Object> thisHandle = thisObject->getV8Object();
        if (thisHandle.IsEmpty()) {
            logDebug("D/jswrapper (546): This object is released!\n");
            return false;
        }
        receiver = thisHandle;
    }
    // An empty handle marks an argument that could not be converted. V8 must not be given one, so
    // the whole call is refused before any script runs.
    for (size_t i = 0; i < jsArgs.size(); ++i) {
        if (jsArgs[i].IsEmpty()) {
            logDebug("D/jswrapper (556): %s argv[%d] is released!\n", "se::Object::call", static_cast<int>(i));
            return false;
        }
    }
    v8::Local<v8::Value> returned;
    // An empty result means that the function threw. The caller then sees false, and its result
    // value stays as it was.
    if (function
            ->CallAsFunction(currentContext(), receiver, static_cast<int>(jsArgs.size()), jsArgs.data())
            .ToLocal(&returned)) {
        if (result) internal::fromV8Value(engineIsolate, returned, result);
        return true;
    }
    logError("E/jswrapper (574): [ERROR] (" __FILE__ ", 574): Invoking function (%p) failed!\n",
             static_cast<void*>(this));
    ScriptEngine::getInstance()->clearException();
    return false;
}

void Object::root() {
    // Roots nest, and the handle is touched on the first and the last one only. After two root
    // calls, one unroot lowers the count from 2 to 1 and the object stays rooted.
    if (rootCount == 0) handleWrap.ref();
    ++rootCount;
}

void Object::unroot() {
    // An unmatched unroot is ignored; the unsigned count would otherwise wrap round to its maximum
    // and the object would look rooted.
    if (rootCount == 0) return;
    if (--rootCount == 0) handleWrap.unref();
}

// No reference is added for the map entry, yet onHandleFinalized and cleanup each drop one when
// they remove it. Whoever binds an object must therefore leave a reference to the entry.
void Object::setPrivateData(void* nativePointer) {
    if (!NativePtrToSeObjectMap::exists() || getV8Object().IsEmpty()) return;
    internal::setPrivatePointer(engineIsolate, this, nativePointer, &privateHolder);
    // An entry that already exists for this native wins, so lookups keep finding the object that
    // was bound first.
    NativePtrToSeObjectMap::emplace(nativePointer, this);
    privateData = nativePointer;
}

void* Object::getPrivateData() {
    // The member is a cache. When it is empty the pointer is read from the script object itself,
    // which may have been bound through something other than this wrapper.
    if (!privateData && engineIsolate) {
        v8::Local<v8::Object> object = getV8Object();
        if (!object.IsEmpty()) privateData = internal::getPrivatePointer(engineIsolate, object);
    }
    return privateData;
}

// Does nothing when no pointer is cached, so it can be repeated. It runs no finalizer and drops no
// reference; a caller that ends the binding has to settle the entry's reference itself.
void Object::clearPrivateData(bool clearMapping) {
    if (!privateData) return;
    BindingChanges::note();
    // Must come before the member is reset below, as the pointer is the key of the entry. With the
    // flag off, the map goes on naming this wrapper.
    if (clearMapping && NativePtrToSeObjectMap::exists()) NativePtrToSeObjectMap::erase(privateData);
    internal::clearPrivatePointer(engineIsolate, this);
    privateHolder = nullptr;
    privateData = nullptr;
}

// Looks the function up on the script's global jsb object at each call, so script may replace it.
// True means that it was found and called; an exception inside it is not reported here.
bool Object::callNativeRefFunction(const char* name, Object* other) {
    Object* global = ScriptEngine::getInstance()->getGlobalObject();
    if (!global || !other) return false;
    Value jsb;
    Value function;
    if (!global->getProperty("jsb", &jsb) || !jsb.isObject()) return false;
    if (!jsb.toObject()->getProperty(name, &function) || !function.isObject()) return false;
    ValueList args{Value(this, false), Value(other, false)};
    function.toObject()->call(args, global);
    return true;
}

bool Object::registerNativeRef(Object* other) { return callNativeRefFunction("registerNativeRef", other); }

bool Object::unregisterNativeRef(Object* other) { return callNativeRefFunction("unregisterNativeRef", other); }

// The object's own callback replaces the class finalizer, so the two never both run. With neither
// set, the native is left alone.
void Object::runFinalizer(void* nativePointer) const {
    if (finalizeCallback) {
        finalizeCallback(nativePointer);
    } else if (cls && cls->getFinalizeFunction()) {
        cls->getFinalizeFunction()(nativePointer);
    }
}

void Object::onHandleFinalized(void* nativePointer) {
    if (!nativePointer || !NativePtrToSeObjectMap::exists()) return;
    auto found = NativePtrToSeObjectMap::find(nativePointer);
    // No entry means that the native was unbound before the collection, so there is nothing to
    // finalize.
    if (found == NativePtrToSeObjectMap::end()) return;
    Object* object = found->second;
    // Unmapped first: a finalizer that frees the native reports it freed
    // (detachScriptObject), and must find nothing left to release then, as
    // the reference of the entry is dropped here.
    NativePtrToSeObjectMap::erase(found);
    object->runFinalizer(nativePointer);
    // Last, as this may be the final reference and the finalizer still needs the object. During a
    // collection onLastReference postpones the deletion.
    object->decRef();
}

void Object::setup() {
    // Frees an earlier registry but not the wrappers it listed.
    delete allObjects;
    allObjects = new std::unordered_set<Object*>();
}

// The order matters: postponed deletions go first, then finalizers run while handles and isolate
// still work, then the remaining handles are disposed. The native pointer tables must still exist,
// as they are used here unchecked.
void Object::cleanup() {
    deleteReleasedObjects();
    // One entry at a time from the live map, each erased before its finalizer
    // runs: a finalizer that frees what its native embeds unbinds those
    // entries, and they must not be finalized again with a freed pointer.
    auto& bound = NativePtrToSeObjectMap::get();
    while (!bound.empty()) {
        const auto first = bound.begin();
        void* nativePointer = first->first;
        Object* object = first->second;
        bound.erase(first);
        object->runFinalizer(nativePointer);
        object->decRef();
    }
    ScriptOwnedNativePtrMap::clear();

    if (allObjects) {
        std::vector<Object*> holderInstances;
        for (Object* object : *allObjects) {
            object->handleWrap.dispose();
            // Wrappers that native code still references are not deleted here. With the count at
            // zero and the registry gone, their later destruction touches neither the handle nor
            // the set.
            object->rootCount = 0;
            object->privateHolder = nullptr;
            // A holder instance still pointing at its record owns the record and
            // its creation reference; detached or finalized ones gave both up.
            if (object->cls && object->cls->getName() == "__PrivateData" && object->handleWrap.getNativeObject()) {
                // Collected first and released after the loop, because a decRef that deletes the
                // holder erases it from the set being walked.
                holderInstances.push_back(object);
            }
        }
        for (Object* holder : holderInstances) {
            // The record is freed before the decRef, since its address is read through the holder,
            // which may not survive that call.
            free(holder->handleWrap.getNativeObject());
            holder->decRef();
        }
        delete allObjects;
        allObjects = nullptr;
    }
    delete releasedInCollection;
    releasedInCollection = nullptr;
    // Cleared last, because finalizers and handle disposal above may still need the isolate. From
    // here on getV8Object returns empty handles.
    engineIsolate = nullptr;
}

void Object::setIsolate(v8::Isolate* isolate) { engineIsolate = isolate; }

v8::Isolate* Object::getIsolate() { return engineIsolate; }

// Zero means a running script world without wrappers, so the missing registry needs a value of its
// own.
int64_t Object::liveObjectCount() { return allObjects ? static_cast<int64_t>(allObjects->size()) : -1; }

} // namespace se
