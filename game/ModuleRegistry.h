#pragma once
// The fixed list of what the script engine sets up at every start: the
// game's engine hooks and one register callback per binding module, in one
// order; and the script object "nativeUtil" of "jsb". Main thread only.
namespace se {
class Object;
}

// Adds the hooks and register callbacks to the engine; called once per
// launch, before the engine starts. Returns true.
bool registerAllModules();

// Sets jsb.nativeUtil with its function "writeLogToFile"; makes "jsb" when absent.
bool registerNativeUtil(se::Object* global);

// The script text that defines window.openSystemBrowser, run after engine init.
extern const char* const openSystemBrowserScript;
