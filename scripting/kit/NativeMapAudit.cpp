/*
 * Compares each entry of the native-to-script-object map with what the registered families say is
 * alive at its address, and collects a line of text per mismatch. Two tables feed the walk: the
 * process-wide families, and the family noted for a script class, which is emptied at engine
 * clean-up. Both must be filled before the audit, since an entry that no family recognises and
 * whose class was never noted passes silently.
 */
#include "scripting/kit/NativeMapAudit.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "scripting/jswrapper/v8/Class.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "scripting/kit/Lineage.h"

namespace kit {

#if KESTREL_TEST_HOOKS

namespace {

std::vector<NativeFamily>& families() {
    static std::vector<NativeFamily> known;
    return known;
}

// Class -> the family its natives belong to, for the current script world
// (its classes are deleted at the engine's clean-up, and so is this table).
std::unordered_map<const se::ScriptClass*, const char*>& familyClasses() {
    static std::unordered_map<const se::ScriptClass*, const char*> classes;
    return classes;
}

std::string className(const se::ScriptClass* cls) { return cls ? cls->getName() : std::string("(no class)"); }

std::string fault(const char* what, void* native, const se::ScriptClass* cls, const std::string& detail) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", native);
    return std::string(what) + ": " + address + " -> a script object of class " + className(cls) + detail + "\n";
}

// Whether an object of class `have` may stand for a native whose own class is
// `real`: the same class, or one it derives from.
bool standsFor(se::Object* object, const se::ScriptClass* real) { return isInstanceOf(object, real); }

} // namespace

void addNativeFamily(const NativeFamily& family) {
    // Identity is the liveType function, not the name: the same function under a second name is
    // dropped.
    for (const NativeFamily& known : families())
        if (known.liveType == family.liveType) return;
    families().push_back(family);
}

void noteFamilyClass(se::ScriptClass* cls, const char* familyName) {
    if (!cls) return;
    // An empty table means this world has no clean-up hook yet, so the test must come before the
    // insertion; later classes share that hook.
    if (familyClasses().empty())
        se::ScriptEngine::getInstance()->addAfterCleanupHook([] { familyClasses().clear(); });
    // emplace keeps the first family noted for a class.
    familyClasses().emplace(cls, familyName);
}

bool nativeMapAuditBuilt() { return true; }

std::string auditNativeMap() {
    std::string faults;
    if (!se::NativePtrToSeObjectMap::exists()) return faults;
    for (const auto& [native, object] : se::NativePtrToSeObjectMap::get()) {
        // A null object gives a null class, which is never in the table, so family stays null too.
        const se::ScriptClass* cls = object ? object->getClass() : nullptr;
        auto claimed = familyClasses().find(cls);
        const char* family = claimed == familyClasses().end() ? nullptr : claimed->second;
        bool alive = false;
        for (const NativeFamily& known : families()) {
            bool retired = false;
            const std::type_info* type = known.liveType(native, &retired);
            if (!type) continue;
            // Set for a pooled native as well, so that the freed check after the loop does not
            // report the entry a second time.
            alive = true;
            const std::string lives = std::string(", where a live ") + known.name + " " + type->name() + " is";
            if (retired) {
                faults += fault("mapped to a pooled native", native, cls, lives);
                break;
            }
            // Null when no class is registered under the type's name; then just the family names
            // are compared.
            se::ScriptClass* real = JSBTypeRegistry::find(type->name());
            // A base-class native behind a derived-class object passes, but a derived native
            // behind a base-class object is a fault.
            if (real && !standsFor(object, real))
                faults += fault("mapped to a native of another class", native, cls, lives + " (class " + real->getName() + ")");
            else if (family && std::strcmp(family, known.name) != 0)
                faults += fault("mapped to a native of another family", native, cls, lives);
            // The first family that recognises the address settles the entry; later ones are not
            // asked.
            break;
        }
        if (!alive && family)
            faults += fault("mapped to a freed native", native, cls, std::string(" (of ") + family + ")");
    }
    return faults;
}

#else

void addNativeFamily(const NativeFamily&) {}
void noteFamilyClass(se::ScriptClass*, const char*) {}
bool nativeMapAuditBuilt() { return false; }
// Empty also means that all entries hold, so callers need nativeMapAuditBuilt to tell a passed
// audit from none.
std::string auditNativeMap() { return {}; }

#endif

} // namespace kit
