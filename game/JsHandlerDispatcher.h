#pragma once
// The one road by which native services tell the scripts about events: the
// named function of a named global script object is called with one text,
// always later on the main thread, never inside the caller.
#include <string>

// Any thread. Dropped when the engine's scheduler is gone.
void callJsHandler(const std::string& objectName, const std::string& functionName, const std::string& argument);

// The main-thread step of a posted call: global[objectName][functionName](argument)
// with the global object as this. Silent when anything is missing.
void invokeJsHandler(const std::string& objectName, const std::string& functionName, const std::string& argument);
