#include "scripting/kit/Lineage.h"

#include <unordered_map>

#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"

namespace kit {
namespace {

// Lives for one script world: the classes are deleted at engine clean-up, so
// the table is emptied then and never compares with a freed class.
std::unordered_map<const se::ScriptClass*, se::ScriptClass*> parents;

} // namespace

void recordParentClass(se::ScriptClass* cls, se::ScriptClass* parent) {
    if (parents.empty()) se::ScriptEngine::getInstance()->addAfterCleanupHook([] { parents.clear(); });
    parents[cls] = parent;
}

bool isInstanceOf(se::Object* object, const se::ScriptClass* expected) {
    if (!object || !expected) return false;
    for (const se::ScriptClass* cls = object->getClass(); cls;) {
        if (cls == expected) return true;
        auto found = parents.find(cls);
        cls = found == parents.end() ? nullptr : found->second;
    }
    return false;
}

} // namespace kit
