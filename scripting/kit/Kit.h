#pragma once
// Everything a binding module needs from the binding kit.
#include "scripting/kit/Bound.h"
#include "scripting/kit/ClassRegister.h"
#include "scripting/kit/Construction.h"
#include "scripting/kit/Functions.h"
#include "scripting/kit/InvocationCount.h"
#include "scripting/kit/Kinds.h"
#include "scripting/kit/Messages.h"
