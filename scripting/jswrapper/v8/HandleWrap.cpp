/*
 * Switches one persistent handle between strong and weak by a reference count. A wrap starts weak
 * after init, so its object may be collected unless ref is called; the last unref makes it weak
 * again. Collection ends in weakCallback, which hands the native pointer to the finalizer.
 */
#include "scripting/jswrapper/v8/HandleWrap.h"

#include "scripting/jswrapper/v8/Utils.h"

namespace se {

HandleWrap::~HandleWrap() { dispose(); }

void HandleWrap::init(v8::Isolate* isolate, v8::Local<v8::Object> object) {
    handle.Reset(isolate, object);
    makeWeak();
}

void HandleWrap::wrap(v8::Isolate* isolate, void* nativePointer) {
    nativeObject = nativePointer;
    v8::Local<v8::Object> object = getHandle(isolate);
    if (!object.IsEmpty() && object->InternalFieldCount() > 0) {
        object->SetAlignedPointerInInternalField(0, nativePointer);
    }
}

void* HandleWrap::unwrap(v8::Isolate* isolate) const {
    v8::Local<v8::Object> object = getHandle(isolate);
    return object.IsEmpty() ? nullptr : internal::readInternalPointer(object);
}

v8::Local<v8::Object> HandleWrap::getHandle(v8::Isolate* isolate) const {
    if (handle.IsEmpty()) return {};
    return v8::Local<v8::Object>::New(isolate, handle);
}

void HandleWrap::ref() {
    if (!handle.IsEmpty()) handle.ClearWeak();
    ++refs;
}

void HandleWrap::unref() {
    // The check keeps a surplus unref from taking the count below zero.
    if (refs > 0 && --refs == 0) makeWeak();
}

void HandleWrap::makeWeak() {
    if (!handle.IsEmpty()) handle.SetWeak(this, weakCallback, v8::WeakCallbackType::kParameter);
}

void HandleWrap::dispose() {
    if (handle.IsEmpty()) return;
    // Cancels the weak callback, which would otherwise receive a pointer to this wrap after its
    // destruction.
    handle.ClearWeak();
    handle.Reset();
}

void HandleWrap::weakCallback(const v8::WeakCallbackInfo<HandleWrap>& info) {
    // Runs inside garbage collection: only the handle may be touched in V8; the
    // finalizer does native work.
    collecting = true;
    HandleWrap* wrap = info.GetParameter();
    // V8 requires a weak callback to reset its handle before returning.
    wrap->handle.Reset();
    if (wrap->finalizeCallback) wrap->finalizeCallback(wrap->nativeObject);
}

} // namespace se
