#include "game/AppDelegate.h"

#include "app/Configuration.h"
#include "app/DesktopView.h"
#include "app/LaunchLink.h"
#include "app/StartupPhases.h"
#include "files/TextureDeviceSupport.h"
#include "core/Log.h"
#include "game/GameHooks.h"
#include "game/ModuleRegistry.h"
#include "game/services/GameServiceSettings.h"
#include "game/voice/GCloudMsgWrapper.h"
#include "platform/ProcessPaths.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/jswrapper/v8/Value.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "scripting/manual/WebGLBindings.h"
#include "scripting/manual/ScriptFiles.h"
#include "scripting/manual/ScriptEventDispatcher.h"

namespace {

void logUncaughtException(const char* location, const char* message, const char* detail) {
    kestrel::writeLog("\nUncaught Exception:\n - location :  %s\n - msg : %s\n - detail : \n      %s\n", location,
                      message, detail);
}

// Hands the link to the scripts as a string value, never as script source.
void handLinkToScripts(se::ScriptEngine& engine, const std::string& link) {
    se::Object* window = engine.getGlobalObject();
    if (!window) return;
    window->setProperty("__pendingNativeCallbackUrl", se::Value(link));
    se::Value callback;
    if (!window->getProperty("onNativeCallback", &callback) || !callback.isObject() ||
        !callback.toObject()->isFunction())
        return;
    if (callback.toObject()->call({se::Value(link)}, nullptr)) window->deleteProperty("__pendingNativeCallbackUrl");
}

// What the engine needs before each start: the first one runs on the set-up
// thread beside the window, later ones (a restart) in the launch.
void prepareScriptEngine() {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    setScriptDecryptKey("");
    installScriptFileDelegate();
    engine->setExceptionCallback(logUncaughtException);
    registerAllModules();
    // Beside the window's creation: the launch's voice set-up takes the id.
    GCloudMsgWrapper::preparePlayerId(kestrel::gameServiceSettings().voiceMessages.appKey);
}

// The settings are read before the application starts its set-up thread,
// which derives the player id under the app key.
std::unique_ptr<kestrel::GameHooks> gameHooksWithSettings() {
    kestrel::setGameServiceSettings(kestrel::gameServiceSettingsFromEnvironment());
    return std::make_unique<kestrel::GameHooks>(prepareScriptEngine);
}

} // namespace

AppDelegate::AppDelegate(int32_t width, int32_t height)
    : kestrel::Application("Kestrel Game", width, height, gameHooksWithSettings()) {
    if (desktopView() == nullptr || desktopView()->shouldClose()) return;  // no GL context to ask
    // Tell the texture decoders and the WebGL context what this GL device supports.
    const kestrel::Configuration* configuration = kestrel::Configuration::getInstance();
    kestrel::TextureDeviceSupport support;
    support.pvrtc = configuration->hasPVRTC();
    support.etc1 = configuration->hasETC1();
    support.bgra8888 = configuration->hasBGRA8888();
    support.npot = configuration->hasNPOT();
    kestrel::setTextureDeviceSupport(support);
    setWebGLConfigurationSource([configuration] {
        return kestrel::renderer::WebGLConfigurationExtensions{configuration->hasFloatTexture(), configuration->hasETC2(),
                                                                configuration->hasStandardDerivatives()};
    });
}

// The single-instance lock was taken in main and is held until the store has
// closed: a launch after a script restart ends nothing, least of all a newer
// start waiting for the lock.
bool AppDelegate::finishLaunching() {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    if (!engine->hasPreparedStart()) prepareScriptEngine();
    // The launch goes on whether or not the engine started; failures are logged there.
    engine->start();
    kestrel::markStartupPhase("engine");
    se::ScopedHandleScope scope;
    runScriptFile("jsb-adapter/jsb-builtin.js", nullptr);
    runScriptFile("main.js", nullptr);
    kestrel::markStartupPhase("scripts");
    engine->addAfterCleanupHook([] { JSBTypeRegistry::destroy(); });
    // Before the first frame: scripts may use the voice service from their first tick.
    GCloudMsgWrapper::getInstance()->initWithMachineGuid();

    if (auto link = kestrel::launchLinkOf(kestrel::platform::processArguments())) {
        kestrel::writeLog("[AppDelegate] 从 URL Scheme 收到启动参数: %s\n", kestrel::linkForLog(*link).c_str());
        handLinkToScripts(*engine, *link);
    }
    return true;
}

void AppDelegate::enterBackground() { kestrel::ScriptEventDispatcher::dispatchPause(); }

void AppDelegate::enterForeground() { kestrel::ScriptEventDispatcher::dispatchResume(); }
