#pragma once
// The process-wide count of binding calls: the entry of every script-callable
// native function raises it first. Engine thread only.
#include <cstdint>

inline uint32_t bindingInvocationCount = 0;
