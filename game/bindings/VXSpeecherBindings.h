#pragma once
// The script class cc.VXSpeecher: offline text-to-speech played through the
// speech player; scripts poll its flag and sound id. Built into the game
// library, since the class it binds lives there.
#include "scripting/kit/Bound.h"

namespace se {
class Object;
}

KIT_DECLARE_BOUND_NAMES(VXSpeecher);

// The module register: finds or makes "cc" on the global object and installs
// the class. Always true.
bool registerVXSpeecherBindings(se::Object* global);
