#pragma once
// What a native binding function receives: the native this pointer, the this
// object, the converted arguments and the result value.
#include "scripting/jswrapper/v8/Value.h"

namespace se {

class Object;

class CallContext {
public:
    CallContext() = default;
    // Constructor entries: the new this object (one reference taken).
    CallContext(Object* thisObject, ValueList* args);
    // Finalizer entries.
    explicit CallContext(void* nativeThis) : nativeThis(nativeThis) {}
    // Method, function and accessor entries.
    CallContext(void* nativeThis, ValueList* args) : nativeThis(nativeThis), argList(args) {}
    CallContext(const CallContext&) = delete;
    CallContext& operator=(const CallContext&) = delete;
    ~CallContext();

    void* nativeThisObject() const { return nativeThis; }
    // The this object, looked up by the native pointer until found, then cached.
    Object* thisObject();
    const ValueList& args() const { return argList ? *argList : EmptyValueList; }
    Value& rval() { return retValue; }

private:
    void* nativeThis = nullptr;
    Object* cachedThis = nullptr;
    ValueList* argList = nullptr;
    Value retValue;
};

} // namespace se
