#include "scripting/manual/ScriptFiles.h"

#include <cstdlib>
#include <memory>
#include <regex>
#include <unordered_map>

#include "core/Data.h"
#include "files/ArchiveUtils.h"
#include "files/FileUtils.h"
#include "files/Xxtea.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/Members.h"

namespace {

std::string scriptDecryptKey;
se::ScriptEngine::FileDelegate scriptFileDelegate;
std::unordered_map<std::string, se::Value> moduleCache;

struct FreeDeleter {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
};
using MallocBytes = std::unique_ptr<unsigned char, FreeDeleter>;

kestrel::FileUtils& fileUtils() { return *kestrel::FileUtils::getInstance(); }

bool fileExists(const std::string& path) {
    kestrel::FileUtils* files = kestrel::FileUtils::getInstance();
    return files && files->isFileExist(path);
}

void reportUndecryptable(const std::string& companion) {
    kit::reportAt(KIT_SITE, ("Can't decrypt code for " + companion).c_str());
}

// The script bytes of a compiled companion: decrypted, and inflated when
// gzip. False (and logged) when either step fails.
bool readCompanion(const std::string& companion, kestrel::Data* script) {
    kestrel::Data encrypted = fileUtils().getDataFromFile(companion);
    uint32_t decryptedLength = 0;
    MallocBytes decrypted(xxtea_decrypt(encrypted.bytes(), static_cast<uint32_t>(encrypted.length()),
                                        reinterpret_cast<unsigned char*>(scriptDecryptKey.data()),
                                        static_cast<uint32_t>(scriptDecryptKey.size()), &decryptedLength));
    if (!decrypted) {
        reportUndecryptable(companion);
        return false;
    }
    if (!kestrel::ArchiveUtils::hasGzipHeader(decrypted.get(), decryptedLength)) {
        script->adopt(decrypted.release(), static_cast<int32_t>(decryptedLength));
        return true;
    }
    unsigned char* inflated = nullptr;
    const ssize_t inflatedLength = kestrel::ArchiveUtils::inflateBuffer(decrypted.get(), decryptedLength, &inflated);
    if (!inflated || inflatedLength <= 0 || inflatedLength > INT32_MAX) {
        std::free(inflated);
        reportUndecryptable(companion);
        return false;
    }
    script->adopt(inflated, static_cast<int32_t>(inflatedLength));
    return true;
}

std::string readScriptText(const std::string& path) {
    const std::string companion = compiledScriptPath(path);
    if (fileExists(companion)) {
        kestrel::Data script;
        if (!readCompanion(companion, &script)) return {};
        return std::string(reinterpret_cast<const char*>(script.bytes()), static_cast<size_t>(script.length()));
    }
    if (fileExists(path)) return fileUtils().getStringFromFile(path);
    se::logError("E/jswrapper (%d): ScriptEngine::onGetStringFromFile %s not found, possible missing file.\n",
                 __LINE__, path.c_str());
    return {};
}

void readScriptData(const std::string& path, const std::function<void(const uint8_t*, size_t)>& consumer) {
    const std::string companion = compiledScriptPath(path);
    kestrel::Data script;
    if (fileExists(companion)) {
        if (!readCompanion(companion, &script)) return;
    } else if (kestrel::FileUtils* files = kestrel::FileUtils::getInstance()) {
        script = files->getDataFromFile(path);
    }
    consumer(script.bytes(), static_cast<size_t>(script.length()));
}

std::string scriptFullPath(const std::string& path) {
    kestrel::FileUtils* files = kestrel::FileUtils::getInstance();
    if (!files) return path;
    const std::string companion = compiledScriptPath(path);
    return files->fullPathForFilename(files->isFileExist(companion) ? companion : path);
}

bool endsWith(const std::string& text, const std::string& tail) {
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
    static const std::regex call("([^A-Za-z0-9]|^)requireModule\\((.*?)\\)");
    return std::regex_replace(text, call, "$1requireModule($2, currentScriptDir)");
}

std::string wrapModule(const std::string& text, const std::string& directory) {
    return "(function(currentScriptDir){ window.module = window.module || {}; var exports = "
           "window.module.exports = {}; " +
           withModuleDirectory(text) + "\nwindow.module.exports = window.module.exports || exports;\n})(" +
           quotedScriptString(directory) + "); ";
}

// Looks the module up beside the requiring script: a folder gives its index.js.
std::string resolveAgainst(const std::string& currentScriptDir, const std::string& path) {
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
    if (!readTextArguments(call, 1, 2, &path, &directory)) return false;
    return doModuleRequire(path, &call.rval(), directory);
}

constexpr auto loaderFunctions =
    kit::members("", KIT_HAND_WRITTEN("require", require), KIT_HAND_WRITTEN("requireModule", moduleRequire));

} // namespace

void setScriptDecryptKey(const std::string& key) { scriptDecryptKey = key; }

void installScriptFileDelegate() {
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

    auto cached = moduleCache.find(fullPath);
    if (cached != moduleCache.end()) {
        if (result) *result = cached->second;
        return true;
    }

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
        module.toObject()->setProperty("exports", se::Value());
        return true;
    }
    moduleCache[fullPath] = se::Value();
    return true;
}

void clearModuleCache() { moduleCache.clear(); }

void defineScriptLoaders(se::Object* global) { kit::defineMembers<loaderFunctions>(global); }
