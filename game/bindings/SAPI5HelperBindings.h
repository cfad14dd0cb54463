#pragma once
// The script class cc.SAPI5Helper: speaks texts with the system voice and
// tells the user's interface language. Built into the game library, since the
// class it binds lives there.
#include "scripting/kit/Bound.h"

namespace se {
class Object;
}

KIT_DECLARE_BOUND_NAMES(SAPI5Helper);

// The module register: finds or makes "cc" on the global object and installs
// the class. Always true.
bool registerSAPI5HelperBindings(se::Object* global);
