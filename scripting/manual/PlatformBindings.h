#pragma once
// The platform bindings: jsb.loadFont, which registers a font file under a
// family name for the canvas.
#include "scripting/jswrapper/v8/Object.h"

// Defines "loadFont" on the "jsb" object of the global bindings; true.
bool registerPlatformBindings(se::Object* global);
