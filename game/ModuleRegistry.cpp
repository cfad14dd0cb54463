/*
 * Decides what the script engine runs around each start and stop of the script world.
 * registerAllModules only hands the engine its hooks and callbacks; the engine runs them later.
 * The type registry is created before init and destroyed after cleanup, so it spans the whole life
 * of the bindings that lie between. The file also supplies two small script additions of its own:
 * a log writer under "jsb" and a browser-opening function on "window".
 */
#include "game/ModuleRegistry.h"

#include <cstdio>

#include "core/Ref.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/ClassRegister.h"
#include "scripting/kit/Members.h"
#include "scripting/auto/GfxBindings.h"
#include "scripting/auto/RendererBindings.h"
#include "scripting/auto/AudioEngineBindings.h"
#include "scripting/auto/EngineBindings.h"
#include "game/bindings/DragonBonesBindings.h"
#include "game/bindings/OtherTestRudBindings.h"
#include "game/bindings/SAPI5HelperBindings.h"
#include "game/bindings/VXSpeecherBindings.h"
#include "game/bindings/VXWwiseEngineBindings.h"
#include "game/VoiceBindings.h"
#include "scripting/auto/NetworkBindings.h"
#include "scripting/auto/ExtensionBindings.h"
#include "scripting/auto/MiddlewareBindings.h"
#include "scripting/auto/ParticleBindings.h"
#include "game/bindings/DragonBonesManualBindings.h"
#include "scripting/manual/EngineManualBindings.h"
#include "scripting/manual/GfxManualBindings.h"
#include "scripting/manual/GlobalBindings.h"
#include "scripting/manual/NetworkManualBindings.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "scripting/manual/PlatformBindings.h"
#include "scripting/manual/RendererManualBindings.h"
#include "scripting/manual/ScriptFiles.h"
#include "scripting/manual/SocketIOBindings.h"
#include "scripting/auto/SpineBindings.h"
#include "scripting/manual/SpineManualBindings.h"
#include "scripting/manual/WebGLBindings.h"
#include "scripting/manual/WebSocketBindings.h"
#include "scripting/manual/XMLHttpRequestBindings.h"

// "cc" is looked up when the function is called, not when this text is evaluated, so the text can
// run before "cc" exists. If "cc" is still undeclared at the call, the reference throws, the catch
// logs it and the function returns false. It also returns false, without an error line, when
// "cc.sys.openURL" is absent.
const char* const openSystemBrowserScript =
    "console.log('[JSB] Registering openSystemBrowser...');"
    "window.openSystemBrowser = function(url) {"
    "  console.log('[openSystemBrowser] Opening: ' + url);"
    "  try {"
    "    if (cc && cc.sys && cc.sys.openURL) {"
    "      cc.sys.openURL(url);"
    "      console.log('[openSystemBrowser] Called cc.sys.openURL');"
    "      return true;"
    "    }"
    "  } catch(e) {"
    "    console.error('[openSystemBrowser] Error: ' + e);"
    "  }"
    "  return false;"
    "};"
    "console.log('[JSB] window.openSystemBrowser ready');";

namespace {

// Pairs with the destroy in onScriptEngineAfterCleanup, so every start of the engine gets a fresh
// type registry.
void onScriptEngineBeforeInit() { JSBTypeRegistry::init(); }

void onScriptEngineBeforeCleanup() {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // Each pass collects first and drains second, so that native references given up by collected
    // script objects can be released at once. The second pass can then reach objects that were
    // held only by something the first pass let go.
    for (int pass = 0; pass < 2; ++pass) {
        engine->collectGarbage();
        kestrel::drainCurrentReleasePool();
    }
}

void onScriptEngineAfterCleanup() {
    // Cleanup itself can leave objects in the release pool. They are let go here, while the type
    // registry still exists; the registry therefore goes last.
    kestrel::drainCurrentReleasePool();
    // Module exports belong to the script world that just ended.
    clearModuleCache();
    JSBTypeRegistry::destroy();
}

void onScriptEngineAfterInit() {
    // V8 needs an open handle scope for the local handles that evaluating a script creates.
    se::ScopedHandleScope scope;
    se::ScriptEngine::getInstance()->evalString(openSystemBrowserScript);
}

// jsb.nativeUtil.writeLogToFile(text): appends the text unchanged to
// "game_log.txt" in the working directory. Anything else writes nothing.
bool jsb_native_writeLogToFile(se::CallContext& context) {
    const se::ValueList& args = context.args();
    // Returning true makes a missing or non-string argument an ordinary call that wrote nothing,
    // not a failed one.
    if (args.empty() || !args[0].isString()) return true;
    const std::string& text = args[0].toString();
    // Opening and closing the file for each call leaves no text waiting in a stdio buffer between
    // calls. If the file can't be opened, the text is dropped and the script is not told.
    if (FILE* file = std::fopen("game_log.txt", "a")) {
        // The length comes from the string, so a zero character inside the text does not cut it
        // short. No line break is added; the script must send its own.
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    return true;
}

constexpr auto nativeUtilFunctions = kit::members("", KIT_HAND_WRITTEN("writeLogToFile", jsb_native_writeLogToFile));

} // namespace

bool registerNativeUtil(se::Object* global) {
    const se::Value jsb = kit::namespaceObject(global, "jsb");
    // The handle keeps the new object rooted while its members are defined, until "jsb" refers to
    // it.
    se::RootedHandle nativeUtil(se::Object::createPlainObject());
    kit::defineMembers<nativeUtilFunctions>(nativeUtil.get());
    jsb.toObject()->setProperty("nativeUtil", se::Value(nativeUtil.get(), false));
    return true;
}

bool registerAllModules() {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->addBeforeInitHook(onScriptEngineBeforeInit);
    engine->addBeforeCleanupHook(onScriptEngineBeforeCleanup);
    // The binding modules, one line per place of their fixed order; a place
    // whose module has not landed yet keeps its comment.
    engine->addRegisterCallback(registerGlobalBindings);              // 3
    engine->addRegisterCallback(registerWebGLBindings);               // 4
    engine->addRegisterCallback(registerEngineBindings);              // 5
    engine->addRegisterCallback(registerEngineManualBindings);        // 6
    engine->addRegisterCallback(registerPlatformBindings);            // 7
    engine->addRegisterCallback(registerNetworkBindings);             // 8
    engine->addRegisterCallback(registerNetworkManualBindings);       // 9
    engine->addRegisterCallback(registerXMLHttpRequestBindings);      // 10
    engine->addRegisterCallback(registerExtensionBindings);           // 11
    engine->addRegisterCallback(registerVXWwiseEngineBindings);       // 12
    engine->addRegisterCallback(registerVXSpeecherBindings);          // 13
    engine->addRegisterCallback(registerOtherTestRudBindings);        // 14
    engine->addRegisterCallback(registerSAPI5HelperBindings);         // 15
    // registerGCloudMsgNative returns nothing, while a register callback must report success, so
    // the lambda supplies the true. The same holds for the next entry.
    engine->addRegisterCallback([](se::Object* global) {             // 16
        registerGCloudMsgNative(global);
        return true;
    });
    engine->addRegisterCallback([](se::Object* global) {             // 17
        registerAgoraNative(global);
        return true;
    });
    engine->addRegisterCallback(registerGfxBindings);                 // 18
    engine->addRegisterCallback(registerGfxManualBindings);           // 19
    engine->addRegisterCallback(registerRendererBindings);            // 20
    engine->addRegisterCallback(registerRendererManualBindings);      // 21
    engine->addRegisterCallback(registerAudioEngineBindings);         // 22
    engine->addRegisterCallback(registerWebSocketBindings);           // 23
    engine->addRegisterCallback(registerSocketIOBindings);            // 24
    engine->addRegisterCallback(registerEditorSupportBindings);       // 25
    engine->addRegisterCallback(registerSpineBindings);               // 26
    engine->addRegisterCallback(registerSpineManualBindings);         // 27
    engine->addRegisterCallback(registerDragonBonesBindings);         // 28
    engine->addRegisterCallback(registerDragonBonesManualBindings);   // 29
    engine->addRegisterCallback(registerParticleBindings);            // 30
    engine->addAfterCleanupHook(onScriptEngineAfterCleanup);
    engine->addRegisterCallback(registerNativeUtil);
    engine->addAfterInitHook(onScriptEngineAfterInit);
    return true;
}
