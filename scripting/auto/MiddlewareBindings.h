#pragma once
// The "middleware" script namespace: the class "MiddlewareManager" over the
// native middleware manager (its singleton or separate managers made by
// script) and the class "Texture2D" over the middleware texture adapter that
// the skeleton integrations share with script.
#include "scripting/kit/Bound.h"

namespace se {
class Object;
}

KIT_DECLARE_BOUND_NAMES(kestrel_middleware_MiddlewareManager);
KIT_DECLARE_BOUND_NAMES(kestrel_middleware_Texture2D);

// The module register: finds or makes "middleware" on the global object,
// installs the script side of the middleware typed arrays, then registers
// "MiddlewareManager" and "Texture2D". Always true.
bool registerEditorSupportBindings(se::Object* global);
