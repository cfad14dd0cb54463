#pragma once
// The persistent V8 handle of one se::Object: strong while referenced, weak
// otherwise; when V8 collects a weak object the finalize callback runs with the
// stored native pointer. V8 gathers every weak callback of a collection before
// running the first, so a wrap must outlive the collection's callbacks once
// they have begun (see insideCollection).
#include <cstdint>

#include <v8.h>

namespace se {

class HandleWrap {
public:
    using FinalizeCallback = void (*)(void* nativeObject);

    HandleWrap() = default;
    HandleWrap(const HandleWrap&) = delete;
    HandleWrap& operator=(const HandleWrap&) = delete;
    ~HandleWrap();

    void init(v8::Isolate* isolate, v8::Local<v8::Object> object);
    // Stores the native pointer for the finalizer and in internal field 0.
    void wrap(v8::Isolate* isolate, void* nativePointer);
    void* unwrap(v8::Isolate* isolate) const;
    v8::Local<v8::Object> getHandle(v8::Isolate* isolate) const;
    v8::Persistent<v8::Object>& persistent() { return handle; }
    void setFinalizeCallback(FinalizeCallback callback) { finalizeCallback = callback; }
    void* getNativeObject() const { return nativeObject; }
    // Forgets the native pointer without touching V8 (safe inside garbage collection).
    void forgetNativeObject() { nativeObject = nullptr; }
    bool isEmpty() const { return handle.IsEmpty(); }

    // True from the first weak callback of a collection until endCollection,
    // called when the collection is over: a wrap freed meanwhile may still
    // have its weak callback pending.
    static bool insideCollection() { return collecting; }
    static void endCollection() { collecting = false; }

    void ref();
    void unref();
    // Drops the V8 handle without running the finalizer.
    void dispose();

private:
    void makeWeak();
    static void weakCallback(const v8::WeakCallbackInfo<HandleWrap>& info);

    static inline bool collecting = false;

    int32_t refs = 0;
    v8::Persistent<v8::Object> handle;
    void* nativeObject = nullptr;
    FinalizeCallback finalizeCallback = nullptr;
};

} // namespace se
