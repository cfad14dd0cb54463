#include "scripting/kit/Construction.h"

namespace kit::detail {

void callScriptInitializer(se::Object* object, const se::ValueList& args) {
    se::Value initializer;
    if (object->getProperty("_ctor", &initializer) && initializer.isObject() && initializer.toObject()->isFunction())
        initializer.toObject()->call(args, object);
}

} // namespace kit::detail

namespace kit {

bool mayBindNewNative(const v8::FunctionCallbackInfo<v8::Value>& info, const se::ScriptClass* cls,
                      const Binding& binding) {
    if (info.IsConstructCall()) return true;
    const v8::Local<v8::Object> receiver = info.This();
    if (receiver->InternalFieldCount() > 0 && (!cls || !cls->hasInstance(receiver))) {
        reportInvalidNative(binding.site, binding.name);
    } else if (se::internal::getPrivatePointer(info.GetIsolate(), receiver)) {
        reportAlreadyBound(binding.site, binding.name);
    } else {
        return true;
    }
    reportFailedInvoke(binding.site, binding.name);
    return false;
}

} // namespace kit
