#pragma once
// The script class cc.VXWwiseEngine: the game's event-based sound engine
// (banks, game objects, events with marker and end notifications). Built into
// the game library, since the class it binds lives there.
#include "scripting/kit/Bound.h"

namespace se {
class Object;
}

KIT_DECLARE_BOUND_NAMES(VXWwiseEngine);

// The module register: finds or makes "cc" on the global object and installs
// the class. Always true.
bool registerVXWwiseEngineBindings(se::Object* global);
