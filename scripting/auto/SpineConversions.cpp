#include "scripting/auto/SpineConversions.h"

#include <unordered_map>
#include <vector>

#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/manual/ScriptObjectDetach.h"

namespace kestrel::spinebinding {
namespace {

std::unordered_map<void*, std::vector<void*>>& embeddedRecords() {
    static std::unordered_map<void*, std::vector<void*>> records;
    return records;
}

} // namespace

void recordEmbedded(void* owner, void* embedded) {
    if (owner == embedded) return;
    std::vector<void*>& list = embeddedRecords()[owner];
    for (void* known : list)
        if (known == embedded) return;
    list.push_back(embedded);
}

void detachSpineObject(void* pointer) {
    auto& records = embeddedRecords();
    auto found = records.find(pointer);
    if (found != records.end()) {
        const std::vector<void*> embedded = std::move(found->second);
        records.erase(found);
        for (void* inner : embedded) detachScriptObject(inner);
    }
    detachScriptObject(pointer);
}

void clearEmbeddedRecords() { embeddedRecords().clear(); }

bool isLiveBinding(se::Object* object, void* native) {
    if (!se::NativePtrToSeObjectMap::exists()) return false;
    auto found = se::NativePtrToSeObjectMap::find(native);
    return found != se::NativePtrToSeObjectMap::end() && found->second == object;
}

} // namespace kestrel::spinebinding
