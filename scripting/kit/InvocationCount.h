#pragma once
// The process-wide count of binding calls: the entry of every script-callable
// native function raises it first, and a call taken by optimised code's fast
// path raises it once it is done. Engine thread only.
#include <cstdint>

inline uint32_t bindingInvocationCount = 0;
// The calls of those that went the fast path (a part of the count above).
inline uint32_t fastBindingInvocationCount = 0;
