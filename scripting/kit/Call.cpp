/*
 * Confirms, by resolving pointers afresh and comparing addresses, that the natives a call has read
 * are still the ones its script objects carry.
 */
#include "scripting/kit/Call.h"

#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/Utils.h"

namespace kit {

void* currentNativeOf(const se::Value& value) {
    if (!value.isObject()) return nullptr;
    v8::Isolate* isolate = se::Object::getIsolate();
    if (!isolate) return nullptr;
    v8::HandleScope scope(isolate);
    v8::Local<v8::Object> object = value.toObject()->getV8Object();
    if (object.IsEmpty()) return nullptr;
    void* native = se::internal::getPrivatePointer(isolate, object);
    // A detached address is accepted only if the map now ties it to this very object; with no
    // entry, or another object's, the result is null.
    if (native && se::DetachedNativePtrs::contains(native)) {
        auto found = se::NativePtrToSeObjectMap::find(native);
        if (found == se::NativePtrToSeObjectMap::end() || found->second->getV8Object() != object) return nullptr;
    }
    return native;
}

bool Call::stillUnbound() {
    if (!bindingsChanged() || !thisObject()->getPrivateData()) return true;
    reportAlreadyBound();
    return false;
}

bool Call::receiverResolvesAgain() const {
    // Constructor calls carry no resolver, so there is nothing to compare.
    if (!receiver.resolve) return true;
    if (receiver.native() == nativeThisObject()) return true;
    reportInvalidNative();
    return false;
}

bool Call::resolvesAgain(std::initializer_list<ReadNative> arguments) const {
    if (!receiverResolvesAgain()) return false;
    for (const ReadNative& argument : arguments) {
        // An argument that converted to a null native has nothing to go stale, so it is skipped.
        if (argument.native && currentNativeOf(argument.value) != argument.native) {
            reportArgumentError();
            return false;
        }
    }
    return true;
}

} // namespace kit
