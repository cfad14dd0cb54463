/*
 * Opens a handle scope on the isolate entered on this thread.
 */
#include "scripting/jswrapper/v8/HandleScope.h"


namespace se {

ScopedHandleScope::ScopedHandleScope() : scope(v8::Isolate::GetCurrent()) {}

} // namespace se
