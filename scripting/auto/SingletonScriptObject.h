#pragma once
// Script objects of singletons that script may delete (FileUtils.setDelegate,
// OtherTestRud.destroy): before the native goes, its script object forgets it,
// so that later calls on that object report an invalid native instead of
// reaching a deleted one.
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/jswrapper/v8/Object.h"

namespace kit {

// Clears the private data of the script object bound to `native`, if any, and
// drops the link's reference to it.
inline void unlinkScriptObject(void* native) {
    auto linked = se::NativePtrToSeObjectMap::find(native);
    if (linked == se::NativePtrToSeObjectMap::end()) return;
    se::Object* object = linked->second;
    object->clearPrivateData(true);
    object->decRef();
}

// The "destroy" static of a singleton class T: its script object forgets it,
// then T::destroy deletes it.
template <typename T>
void destroySingleton() {
    unlinkScriptObject(T::getInstance());
    T::destroy();
}

} // namespace kit
