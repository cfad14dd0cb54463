#pragma once
// Script classes of the 2D canvas: jsb.CanvasGradient and
// jsb.CanvasRenderingContext2D, described over the binding kit.
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/kit/Bound.h"

KIT_DECLARE_BOUND_NAMES(kestrel_CanvasGradient);
KIT_DECLARE_BOUND_NAMES(kestrel_CanvasRenderingContext2D);

// Installs CanvasGradient in the namespace object.
bool registerCanvasGradientClass(se::Object* ns);

// Installs CanvasRenderingContext2D in the namespace object; its hand-written
// members are added to the prototype afterwards (CanvasManualBindings.h).
bool registerCanvasRenderingContext2DClass(se::Object* ns);
