#pragma once
// The engine classes of the script namespace "jsb": the canvas classes
// (bound in their own file), LabelRenderer, Device, PlistParser and FileUtils.
#include "scripting/kit/Bound.h"

namespace se {
class Object;
}

// Prototypes and classes that the hand-written engine bindings extend.
KIT_DECLARE_BOUND_NAMES(kestrel_Device);
KIT_DECLARE_BOUND_NAMES(kestrel_FileUtils);
KIT_DECLARE_BOUND_NAMES(kestrel_LabelRenderer);
KIT_DECLARE_BOUND_NAMES(kestrel_SAXParser);

// The module register: finds or makes "jsb" on the global object and installs
// the classes in their fixed order. Always true.
bool registerEngineBindings(se::Object* global);
