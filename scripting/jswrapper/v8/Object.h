#pragma once
// se::Object: a reference-counted native handle of one script object (plain
// object, array, function, ArrayBuffer, typed array, global object or class
// instance). Weak unless rooted; may carry one bound native pointer whose
// finalizer runs when V8 collects the object or the engine cleans up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include <v8.h>

#include "scripting/jswrapper/v8/HandleWrap.h"
#include "scripting/jswrapper/v8/RefCounter.h"
#include "scripting/jswrapper/v8/Value.h"

namespace se {

class ScriptClass;
namespace internal {
struct PrivateData;
}

class Object final : public RefCounter {
public:
    enum class TypedArrayType { NONE = 0, INT8, INT16, INT32, UINT8, UINT8_CLAMPED, UINT16, UINT32, FLOAT32, FLOAT64 };
    using FinalizeCallback = void (*)(void* nativeObject);

    // Creation: each returns a new object carrying one reference, or null.
    static Object* createPlainObject();
    static Object* createArrayObject(size_t length);
    static Object* createArrayBufferObject(const void* data, size_t byteLength);
    static Object* createTypedArray(TypedArrayType type, const void* data, size_t byteLength);
    static Object* createUint8TypedArray(const uint8_t* data, size_t byteLength);
    // A Uint8Array over malloc'd bytes that it takes, without a copy: they are
    // freed with free() once script holds no view of them.
    static Object* createUint8TypedArrayTaking(uint8_t* mallocedBytes, size_t byteLength);
    static Object* createJSONObject(const std::string& text);
    static Object* createObjectWithClass(ScriptClass* cls);
    static Object* wrapV8Object(ScriptClass* cls, v8::Local<v8::Object> object);
    // The object bound to the native pointer with one more reference, or null.
    static Object* findObjectByNativePointer(void* nativePointer);

    bool getProperty(const char* name, Value* value);
    bool setProperty(const char* name, const Value& value);
    bool deleteProperty(const char* name);
    // A function with fast paths (v8-fast-api-calls.h, one per argument count)
    // that optimised code calls instead of the callback; such a function is no
    // constructor.
    bool defineFunction(const char* name, v8::FunctionCallback callback,
                        const v8::MemorySpan<const v8::CFunction>& fastCallbacks = {});
    bool defineProperty(const char* name, v8::AccessorNameGetterCallback getter,
                        v8::AccessorNameSetterCallback setter);

    // False (logged) for a length above 2^24: no binding takes a longer list.
    bool getArrayLength(uint32_t* length) const;
    bool getArrayElement(uint32_t index, Value* value) const;
    bool setArrayElement(uint32_t index, const Value& value);
    bool getAllKeys(std::vector<std::string>* keys) const;
    bool getArrayBufferData(uint8_t** data, size_t* byteLength) const;
    bool getTypedArrayData(uint8_t** data, size_t* byteLength) const;
    TypedArrayType getTypedArrayType() const;

    bool isArray() const;
    bool isArrayBuffer() const;
    bool isTypedArray() const;
    bool isFunction() const;
    bool isNativeFunction() const;
    bool strictEquals(Object* other) const;
    std::string toString() const;

    // Calls this function; true when the call produced a value.
    bool call(const ValueList& args, Object* thisObject, Value* result = nullptr);

    void root();
    void unroot();
    bool isRooted() const { return rootCount > 0; }
    uint32_t getRootCount() const { return rootCount; }

    void setPrivateData(void* nativePointer);
    void* getPrivateData();
    // Unbinds the native pointer; with the flag also drops its map entry.
    void clearPrivateData(bool clearMapping = true);
    void setFinalizeCallback(FinalizeCallback callback) { finalizeCallback = callback; }

    bool registerNativeRef(Object* other);
    bool unregisterNativeRef(Object* other);

    ScriptClass* getClass() const { return cls; }
    v8::Local<v8::Object> getV8Object() const;
    HandleWrap& getHandleWrap() { return handleWrap; }

    static void setup();
    static void cleanup();
    static void setIsolate(v8::Isolate* isolate);
    static v8::Isolate* getIsolate();
    // Number of live objects; -1 outside a script world.
    static int64_t liveObjectCount();
    // Finalizer path of a collected bound object.
    static void onHandleFinalized(void* nativePointer);
    // Registered as the isolate's collection epilogue: deletes the objects
    // released while the collection's weak callbacks ran.
    static void onCollectionEnd(v8::Isolate* isolate, v8::GCType type, v8::GCCallbackFlags flags);

private:
    Object() = default;
    ~Object() override;
    // Inside a collection's weak callbacks (a finalizer releasing what its
    // native held) the deletion waits for the collection's end: V8 may still
    // hold this object's weak callback.
    void onLastReference() override;
    static void deleteReleasedObjects();
    bool init(ScriptClass* cls, v8::Local<v8::Object> object);
    bool callNativeRefFunction(const char* name, Object* other);
    // Runs the object's finalizer (its own or its class's) for the native pointer.
    void runFinalizer(void* nativePointer) const;

    ScriptClass* cls = nullptr;
    HandleWrap handleWrap;
    uint32_t rootCount = 0;
    void* privateData = nullptr;
    FinalizeCallback finalizeCallback = nullptr;
    internal::PrivateData* privateHolder = nullptr;

    static std::unordered_set<Object*>* allObjects;
    static std::vector<Object*>* releasedInCollection;
};

// Roots a freshly created object (taking over the creator's reference) for the
// scope's life; unroots and releases it at the end.
class RootedHandle {
public:
    explicit RootedHandle(Object* object) : object(object) {
        if (object) object->root();
    }
    RootedHandle(const RootedHandle&) = delete;
    RootedHandle& operator=(const RootedHandle&) = delete;
    ~RootedHandle() {
        if (object) {
            object->unroot();
            object->decRef();
        }
    }
    Object* get() const { return object; }
    Object* operator->() const { return object; }
    explicit operator bool() const { return object != nullptr; }

private:
    Object* object;
};

} // namespace se
