#pragma once
// The script class cc.OtherTestRud: the game's device information and
// maintenance services. Built into the game library, since the class it binds
// lives there.
#include "scripting/kit/Bound.h"

namespace se {
class Object;
}

KIT_DECLARE_BOUND_NAMES(OtherTestRud);

// The module register: finds or makes "cc" on the global object and installs
// the class. Always true.
bool registerOtherTestRudBindings(se::Object* global);
