/*
 * Finds, decodes and evaluates script files, and loads modules with a cache of their exports. The
 * engine reads through a delegate of four functions; the text, data and full path readers prefer a
 * compiled companion over the plain file, and the first two decode it with the script key. Module
 * loading goes through the same delegate, wraps the text in a function, evaluates it and collects
 * the exports from the global "module" object. The key must therefore be set before a compiled
 * script is read, and the delegate installed before a script or module is loaded.
 */
#include "scripting/manual/ScriptFiles.h"

#include <cstdlib>
#include <memory>
#include <regex>
#include <unordered_map>

#include "core/Data.h"
#include "files/FileUtils.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/Members.h"
#include "scripting/manual/CompiledScript.h"

namespace {

std::string scriptDecryptKey;
se::ScriptEngine::FileDelegate scriptFileDelegate;
// Keyed by resolved full path, so different spellings of one file share an entry. A module without
// readable exports is stored as an empty value, which still marks it as loaded.
std::unordered_map<std::string, se::Value> moduleCache;

// For use where the instance is known to exist: readCompanion() is reached after its callers have
// checked the pointer for null.
kestrel::FileUtils& fileUtils() { return *kestrel::FileUtils::getInstance(); }

bool fileExists(const std::string& path) {
    kestrel::FileUtils* files = kestrel::FileUtils::getInstance();
    return files && files->isFileExist(path);
}

void reportUndecryptable(const std::string& companion) {
    kit::reportAt(KIT_SITE, ("Can't decrypt code for " + companion).c_str());
}

// A script name resolved once: its compiled companion when there is one, else
// the plain file; an empty full path when neither exists.
struct ResolvedScript {
    std::string fullPath;
    bool compiled = false;
};

// The full path of an existing file, its search walked once.
std::string existingFile(kestrel::FileUtils& files, const std::string& name) {
    // A relative name goes through the search paths, while an absolute one is just checked and
    // normalised. resolveScript() takes an empty result to mean that the file does not exist.
    if (!files.isAbsolutePath(name)) return files.fullPathForFilename(name);
    return files.isFileExist(name) ? kestrel::FileUtils::normalizePath(name) : std::string();
}

ResolvedScript resolveScript(kestrel::FileUtils& files, const std::string& path) {
    // The companion is tried first: for "src/main.js" an existing "src/main.jsc" wins, and the
    // plain file is not looked for.
    std::string companion = existingFile(files, compiledScriptPath(path));
    if (!companion.empty()) return {std::move(companion), true};
    return {existingFile(files, path), false};
}

// The script bytes of a resolved compiled companion: decrypted, and inflated
// when gzip. False (and logged under the companion's name) when either step fails.
bool readCompanion(const ResolvedScript& script, const std::string& path, kestrel::Data* bytes) {
    const kestrel::Data encrypted = fileUtils().getDataFromFile(script.fullPath);
    if (!decodeCompiledScript(encrypted.bytes(), static_cast<size_t>(encrypted.length()), scriptDecryptKey, bytes)) {
        reportUndecryptable(compiledScriptPath(path));
        return false;
    }
    return true;
}

// An empty result stands for a missing file, a failed decoding and a file without content alike;
// doModuleRequire() treats all three as a failed load.
std::string readScriptText(const std::string& path) {
    kestrel::FileUtils* files = kestrel::FileUtils::getInstance();
    const ResolvedScript script = files ? resolveScript(*files, path) : ResolvedScript{};
    if (script.fullPath.empty()) {
        se::logError("E/jswrapper (%d): ScriptEngine::onGetStringFromFile %s not found, possible missing file.\n",
                     __LINE__, path.c_str());
        return {};
    }
    if (!script.compiled) return files->getStringFromFile(script.fullPath);
    kestrel::Data bytes;
    if (!readCompanion(script, path, &bytes)) return {};
    return std::string(reinterpret_cast<const char*>(bytes.bytes()), static_cast<size_t>(bytes.length()));
}

void readScriptData(const std::string& path, const std::function<void(const uint8_t*, size_t)>& consumer) {
    kestrel::FileUtils* files = kestrel::FileUtils::getInstance();
    const ResolvedScript script = files ? resolveScript(*files, path) : ResolvedScript{};
    kestrel::Data bytes;
    if (script.compiled) {
        // After a failed decoding the consumer is not called at all, whereas a missing file
        // reaches it as empty data.
        if (!readCompanion(script, path, &bytes)) return;
    } else if (!script.fullPath.empty()) {
        bytes = files->getDataFromFile(script.fullPath);
    }
    // The pointer belongs to the local data, so it is valid during this call and the consumer has
    // to copy what it wants to keep.
    consumer(bytes.bytes(), static_cast<size_t>(bytes.length()));
}

// A name that resolves to nothing keeps what the file utilities make of it.
std::string scriptFullPath(const std::string& path) {
    kestrel::FileUtils* files = kestrel::FileUtils::getInstance();
    if (!files) return path;
    // For a compiled script this is the path of the ".jsc" file, which then also serves as the
    // module's cache key.
    const ResolvedScript script = resolveScript(*files, path);
    return script.fullPath.empty() ? files->fullPathForFilename(path) : script.fullPath;
}

bool endsWith(const std::string& text, const std::string& tail) {
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The text as a single-quoted script string literal: whatever the folder name
// holds, it stays one string and never becomes script.
std::string quotedScriptString(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        switch (c) {
        case '\\': quoted += "\\\\"; break;
        case '\'': quoted += "\\'"; break;
        case '"': quoted += "\\\""; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        default:
            // The cast matters where char is signed: bytes of 0x80 and above would be negative and
            // count as control characters, but now UTF-8 text passes unchanged. A tab, 0x09,
            // becomes \x09.
            if (static_cast<unsigned char>(c) < 0x20) {
                static const char hex[] = "0123456789abcdef";
                quoted += "\\x";
                quoted += hex[(c >> 4) & 0xF];
                quoted += hex[c & 0xF];
            } else {
                quoted += c;
            }
        }
    }
    return quoted + "'";
}

// Passes the module's folder to every requireModule call of its text that is
// not part of a longer name.
std::string withModuleDirectory(const std::string& text) {
    // The first group holds the character before the name, or nothing at the start, and $1 puts it
    // back. Thus `a = requireModule("b")` becomes `a = requireModule("b", currentScriptDir)`,
    // while "myrequireModule(" does not match because a letter precedes the name.
    static const std::regex call("([^A-Za-z0-9]|^)requireModule\\((.*?)\\)");
    return std::regex_replace(text, call, "$1requireModule($2, currentScriptDir)");
}

std::string wrapModule(const std::string& text, const std::string& directory) {
    // The opening text has no line break, so line numbers in script errors match the module's own
    // file. The break after the module's text keeps a closing line comment from swallowing the
    // rest of the wrapper. The `|| exports` matters for nested modules: loading an inner one
    // leaves window.module.exports undefined, and the outer module then falls back to its own
    // local object.
    return "(function(currentScriptDir){ window.module = window.module || {}; var exports = "
           "window.module.exports = {}; " +
           withModuleDirectory(text) + "\nwindow.module.exports = window.module.exports || exports;\n})(" +
           quotedScriptString(directory) + "); ";
}

// Looks the module up beside the requiring script: a folder gives its index.js.
std::string resolveAgainst(const std::string& currentScriptDir, const std::string& path) {
    // From "src/lib", the path "util" gives "src/lib/util/index.js" when that folder exists, else
    // "src/lib/util.js". The caller makes sure that the directory is not empty, as an empty one
    // would turn the result into a path from the root.
    std::string candidate = currentScriptDir;
    if (!endsWith(candidate, "/")) candidate += "/";
    candidate += path;
    kestrel::FileUtils* files = kestrel::FileUtils::getInstance();
    if (files && files->isDirectoryExist(candidate)) {
        if (!endsWith(candidate, "/")) candidate += "/";
        candidate += "index.js";
    } else if (!endsWith(path, ".js")) {
        candidate += ".js";
    }
    return candidate;
}

// Reads the text arguments of a loader; false when one is missing or not text.
bool readTextArguments(kit::Call& call, size_t required, size_t accepted, std::string* first, std::string* second) {
    const se::ValueList& args = call.args();
    if (args.size() < required || args.size() > accepted) {
        call.reportArgumentCount(accepted);
        return false;
    }
    // The count check above keeps the loop within these two targets; a caller that accepts one
    // argument may pass null for the second, because that slot is then never written.
    std::string* targets[] = {first, second};
    for (size_t i = 0; i < args.size(); ++i) {
        if (!args[i].isString()) {
            call.reportArgumentError();
            return false;
        }
        *targets[i] = args[i].toString();
    }
    return true;
}

bool require(kit::Call& call) {
    std::string path;
    if (!readTextArguments(call, 1, 1, &path, nullptr)) return false;
    return runScriptFile(path, &call.rval());
}

bool moduleRequire(kit::Call& call) {
    std::string path;
    std::string directory;
    // With one argument the directory stays empty, which turns off the lookup beside the requiring
    // script.
    if (!readTextArguments(call, 1, 2, &path, &directory)) return false;
    return doModuleRequire(path, &call.rval(), directory);
}

constexpr auto loaderFunctions =
    kit::members("", KIT_HAND_WRITTEN("require", require), KIT_HAND_WRITTEN("requireModule", moduleRequire));

} // namespace

void setScriptDecryptKey(const std::string& key) { scriptDecryptKey = key; }

void installScriptFileDelegate() {
    // The filled delegate outlives an engine restart, so later calls skip the assignments and just
    // hand it over again.
    if (!scriptFileDelegate.onGetDataFromFile || !scriptFileDelegate.onGetStringFromFile ||
        !scriptFileDelegate.onCheckFileExist || !scriptFileDelegate.onGetFullPath) {
        scriptFileDelegate.onGetDataFromFile = readScriptData;
        scriptFileDelegate.onGetStringFromFile = readScriptText;
        scriptFileDelegate.onCheckFileExist = fileExists;
        scriptFileDelegate.onGetFullPath = scriptFullPath;
    }
    se::ScriptEngine::getInstance()->setFileDelegate(scriptFileDelegate);
}

std::string compiledScriptPath(const std::string& path) {
    const size_t dot = path.rfind('.');
    // A leading dot is not taken as the start of an extension: ".setup" gives ".setup.jsc".
    const std::string stem = (dot == std::string::npos || dot == 0) ? path : path.substr(0, dot);
    return stem + ".jsc";
}

bool runScriptFile(const std::string& path, se::Value* result) {
    se::ScopedHandleScope scope;
    return se::ScriptEngine::getInstance()->runScript(path, result);
}

bool doModuleRequire(const std::string& path, se::Value* result, const std::string& currentScriptDir) {
    se::ScopedHandleScope scope;
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    const se::ScriptEngine::FileDelegate& delegate = engine->getFileDelegate();
    if (!delegate.onGetStringFromFile || !delegate.onGetFullPath) return false;

    // The name is first tried as given, through the ordinary search, and only then beside the
    // requiring script. With the readers installed here, a miss on the first try is logged even if
    // the second one succeeds.
    const std::string extended = endsWith(path, ".js") ? path : path + ".js";
    std::string text = delegate.onGetStringFromFile(extended);
    std::string fullPath;
    if (!text.empty() || currentScriptDir.empty()) {
        fullPath = delegate.onGetFullPath(extended);
    } else {
        fullPath = delegate.onGetFullPath(resolveAgainst(currentScriptDir, path));
        text = delegate.onGetStringFromFile(fullPath);
    }
    if (text.empty()) {
        se::logError("E/jswrapper (%d): doModuleRequire %s, buffer is empty!\n", __LINE__, path.c_str());
        return false;
    }

    // The key is the full path, which is known only after the reads above have decided where the
    // module lives. A cached module is therefore read again, but not evaluated again.
    auto cached = moduleCache.find(fullPath);
    if (cached != moduleCache.end()) {
        if (result) *result = cached->second;
        return true;
    }

    // The folder of the resolved file becomes currentScriptDir inside the module, so its own
    // requireModule calls look beside it.
    const std::string script = wrapModule(text, kestrel::FileUtils::getFileDir(fullPath));
    const bool evaluated = engine->evalString(script.c_str(), static_cast<int64_t>(script.size()), nullptr,
                                              fullPath.c_str());
    // Only a module that loaded is cached: a failed one is tried again next time.
    if (!evaluated) return false;

    se::Value module;
    se::Object* global = engine->getGlobalObject();
    if (global && global->getProperty("module", &module) && module.isObject()) {
        se::Value exports;
        if (module.toObject()->getProperty("exports", &exports)) {
            if (result) *result = exports;
            moduleCache[fullPath] = std::move(exports);
        } else {
            moduleCache[fullPath] = se::Value();
        }
        // Cleared so that an outer module still being evaluated does not pick up these exports as
        // its own; its wrapper finds an undefined value and uses its local object.
        module.toObject()->setProperty("exports", se::Value());
        return true;
    }
    // Without a "module" object the evaluation still counts as a load, but the caller's result is
    // left untouched.
    moduleCache[fullPath] = se::Value();
    return true;
}

void clearModuleCache() { moduleCache.clear(); }

void defineScriptLoaders(se::Object* global) { kit::defineMembers<loaderFunctions>(global); }
