#include "scripting/kit/Construction.h"

namespace kit::detail {

void callScriptInitializer(se::Object* object, const se::ValueList& args) {
    se::Value initializer;
    if (object->getProperty("_ctor", &initializer) && initializer.isObject() && initializer.toObject()->isFunction())
        initializer.toObject()->call(args, object);
}

} // namespace kit::detail

namespace kit {
namespace {

// Whether script's own subclass of the class made the object: an ordinary
// object (no proxy, not the global object) with the class's prototype
// further up its prototype chain. Reading an ordinary object's prototype
// runs no script; a proxy on the way ends the walk.
bool madeByScriptSubclass(v8::Isolate* isolate, v8::Local<v8::Object> object, const se::ScriptClass* cls) {
    if (!cls || !cls->getProto() || object->IsProxy()) return false;
    if (object->StrictEquals(isolate->GetCurrentContext()->Global())) return false;
    const v8::Local<v8::Object> proto = cls->getProto()->getV8Object();
    if (proto.IsEmpty()) return false;
    for (v8::Local<v8::Value> link = object->GetPrototype(); link->IsObject();) {
        v8::Local<v8::Object> next = link.As<v8::Object>();
        if (next == proto) return true;
        if (next->IsProxy()) return false;
        link = next->GetPrototype();
    }
    return false;
}

} // namespace

bool mayBindNewNative(const v8::FunctionCallbackInfo<v8::Value>& info, const se::ScriptClass* cls,
                      const Binding& binding) {
    if (info.IsConstructCall()) return true;
    v8::Isolate* isolate = info.GetIsolate();
    const v8::Local<v8::Object> receiver = info.This();
    const bool ownInstance = receiver->InternalFieldCount() > 0 ? cls && cls->hasInstance(receiver)
                                                                : madeByScriptSubclass(isolate, receiver, cls);
    if (!ownInstance) {
        reportInvalidNative(binding.site, binding.name);
    } else if (se::internal::getPrivatePointer(isolate, receiver)) {
        reportAlreadyBound(binding.site, binding.name);
    } else {
        return true;
    }
    reportFailedInvoke(binding.site, binding.name);
    return false;
}

} // namespace kit
