#pragma once
// The console replacements ("log", "debug", "info", "warn", "error", "assert"
// of "console", each logging through the script log and then calling the
// function it replaced) and the globals "log" and "forceGC".
#include <v8.h>

#include "scripting/jswrapper/v8/CallContext.h"

namespace se {

class Object;

// Replaces the console functions when "console" is an object.
void installConsole(Object* global);
// Forgets the replaced functions (engine clean-up).
void resetConsole();

// Logs the arguments from messageIndex on, with printf-like %d, %s and %f.
bool consoleFormatLog(CallContext& context, const char* prefix, int messageIndex);

void scriptLog(const v8::FunctionCallbackInfo<v8::Value>& info);
void scriptForceGC(const v8::FunctionCallbackInfo<v8::Value>& info);

} // namespace se
