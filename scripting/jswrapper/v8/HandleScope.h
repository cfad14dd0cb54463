#pragma once
// A scoped region for temporary script handles; native code opens one around
// script calls and object creation made outside a binding call.
#include <v8.h>

namespace se {

class ScopedHandleScope {
public:
    ScopedHandleScope();
    ScopedHandleScope(const ScopedHandleScope&) = delete;
    ScopedHandleScope& operator=(const ScopedHandleScope&) = delete;

private:
    v8::HandleScope scope;
};

} // namespace se
