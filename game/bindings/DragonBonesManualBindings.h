#pragma once
// The hand-written part of the DragonBones script bindings: the life-cycle glue
// between the runtime's object pools and the script engine. A recycled or
// destroyed runtime object lets go of the script object that wraps it, and a
// script-engine clean-up returns every DragonBones object, deletes the factory
// and reports leaks.
namespace se {
class Object;
}

bool registerDragonBonesManualBindings(se::Object* global);
