#pragma once
// The hand-written members of jsb.CanvasRenderingContext2D: its accessor
// properties, the buffer-updated callback and _setPremultiply.
#include "scripting/jswrapper/v8/Object.h"

// Adds them to the prototype that the canvas class register made; true.
bool registerCanvasManualMembers(se::Object* global);
