/*
 * Forwards embedded-object bookkeeping and detaching to the script wrapper layer, and answers from
 * its pointer map whether an object still stands for a native.
 */
#include "scripting/auto/SpineConversions.h"

#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/kit/NativeObjectDetach.h"

namespace kestrel::spinebinding {

void recordEmbedded(void* owner, void* embedded) { recordEmbeddedScriptObject(owner, embedded); }

void detachSpineObject(void* pointer) { detachScriptObjectAndEmbedded(pointer); }

void clearEmbeddedRecords() { clearEmbeddedScriptObjectRecords(); }

bool isLiveBinding(se::Object* object, void* native) {
    if (!se::NativePtrToSeObjectMap::exists()) return false;
    auto found = se::NativePtrToSeObjectMap::find(native);
    // An address reused by a newer native maps to another object, so the old one fails.
    return found != se::NativePtrToSeObjectMap::end() && found->second == object;
}

} // namespace kestrel::spinebinding
