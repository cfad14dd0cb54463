#pragma once
// Script files and modules. The script engine reads every script through the
// file delegate installed here: a compiled companion (".jsc" in place of the
// last extension) is preferred, decrypted with XXTEA under the script key and
// inflated when it holds gzip data. Modules are evaluated once per script
// world inside a wrapper function and their exports cached by full path.
// Engine thread only.
#include <string>

#include "scripting/jswrapper/v8/Value.h"

namespace se {
class Object;
}

// The key of compiled scripts (padded with zero bytes to 16 by XXTEA).
void setScriptDecryptKey(const std::string& key);

// Fills the delegate's readers once per process and hands it to the engine.
void installScriptFileDelegate();

// "main.js" gives "main.jsc"; a path without an extension gets ".jsc" appended.
std::string compiledScriptPath(const std::string& path);

// Runs a script file through the delegate; `result` (may be null) gets its value.
bool runScriptFile(const std::string& path, se::Value* result);

// Loads a module and writes its exports into `result` (may be null).
bool doModuleRequire(const std::string& path, se::Value* result, const std::string& currentScriptDir);

// Forgets every loaded module (at engine clean-up, so a restart loads anew).
void clearModuleCache();

// Defines the script functions "require"(path) and
// "requireModule"(path[, currentScriptDir]) on the global object.
void defineScriptLoaders(se::Object* global);
