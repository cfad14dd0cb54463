#pragma once
// The deferred clean-up task lives in the binding kit, below every binding;
// this header keeps its long-standing include path working for the code and
// tests that name it here.
#include "scripting/kit/CleanupTask.h"
