/*
 * Holds the this object of one native call, either passed in and kept by a reference or looked up
 * by native pointer on request.
 */
#include "scripting/jswrapper/v8/CallContext.h"

#include "scripting/jswrapper/v8/Object.h"

namespace se {

CallContext::CallContext(Object* thisObject, ValueList* args) : cachedThis(thisObject), argList(args) {
    if (cachedThis) cachedThis->incRef();
}

CallContext::~CallContext() {
    if (cachedThis) cachedThis->decRef();
}

Object* CallContext::thisObject() {
    if (!cachedThis && nativeThis) cachedThis = Object::findObjectByNativePointer(nativeThis);
    return cachedThis;
}

} // namespace se
