#pragma once
// The engine's global script functions: "require", "requireModule", the "jsb"
// utilities (loadImage, saveImageData, ...), the platform and lifecycle
// queries, "performance"."now", and the "__gl" object the WebGL bindings fill.
#include <string>

#include "scripting/manual/JsbObject.h"

namespace se {
class Object;
}

// The engine's handle of the global "__gl" (a "WebGLRenderingContext"
// instance); set at every launch, released at clean-up. Null outside a script
// world.
extern se::Object* webGLContextObject;

// The register callback of the global functions; always true.
bool registerGlobalBindings(se::Object* global);
