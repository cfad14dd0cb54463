#pragma once
// Which bound class derives from which, for the script world in which the
// kit registered them; pointer arguments are checked against it.
namespace se {
class Object;
class ScriptClass;
}

namespace kit {

// Records the parent of a class the kit has just installed (null: none).
void recordParentClass(se::ScriptClass* cls, se::ScriptClass* parent);
// True when the object was made from `expected` or from a class derived from it.
bool isInstanceOf(se::Object* object, const se::ScriptClass* expected);

} // namespace kit
