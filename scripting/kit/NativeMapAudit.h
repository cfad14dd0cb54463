#pragma once
// The audit of the native-object map that the tests run inside the program:
// each entry's script class against what really lives behind its pointer, as
// the runtimes that own those natives report it. A runtime whose objects reach
// script as objects that do not own them (the Spine and DragonBones runtime
// objects) is a native family: it tells what it has alive at an address. Only
// a build with test hooks (KESTREL_TEST_HOOKS) audits; in any other the audit
// reports nothing and the families are never asked. Engine thread only.
#include <string>
#include <typeinfo>

namespace se {
class ScriptClass;
}

namespace kit {

struct NativeFamily {
    const char* name;
    // The dynamic type of the family's object alive at the address, null when
    // none lives there; `retired` is set for one that lives but was given back
    // to its pool, which no script object may name any more. Never reads
    // memory the family does not know to be alive.
    const std::type_info* (*liveType)(const void* address, bool* retired);
};

// Families are process wide; adding one again changes nothing.
void addNativeFamily(const NativeFamily& family);

// Records that script objects of `cls` are made for natives of the family
// named (the conversions that make objects not owning their natives call it):
// an entry of such a class whose native no longer lives there is a freed
// native still in the map. Kept for one script world.
void noteFamilyClass(se::ScriptClass* cls, const char* familyName);

// Whether this build audits (built with test hooks).
bool nativeMapAuditBuilt();

// Every entry checked: "" when all hold, else one line per fault (the class,
// the address and what lives there).
std::string auditNativeMap();

} // namespace kit
