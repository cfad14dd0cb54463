#include "game/GameHooks.h"

#include <cstdint>
#include <cstdio>

#include "app/Application.h"
#include "app/StartupPhases.h"
#include "audio/AudioEngine.h"
#include "core/ThreadPool.h"
#include "game/services/GameAudioServices.h"
#include "net/NetworkEnd.h"
#include "net/WebSocket.h"
#include "core/Thread.h"
#include "render/webgl/WebGLContextState.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/jswrapper/v8/Value.h"
#include "scripting/manual/RendererManualBindings.h"
#include "scripting/manual/ScriptEventDispatcher.h"
#include "text/DistanceFieldWorkers.h"

namespace kestrel {
namespace {

// jsb.onTextInput of the current script world, looked up at its first use.
se::Value& onTextInputCallback() {
    static se::Value callback;
    return callback;
}

void bindTextInputCallback() {
    se::Value& callback = onTextInputCallback();
    if (!callback.isUndefined()) return;
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    se::Object* global = engine->getGlobalObject();
    if (!engine->isValid() || !global) return;
    se::Value jsb;
    if (!global->getProperty("jsb", &jsb) || !jsb.isObject()) return;
    jsb.toObject()->getProperty("onTextInput", &callback);
    // A restarted script runtime binds its own function again.
    engine->addBeforeCleanupHook([] { onTextInputCallback().setUndefined(); });
}

// A register callback of every start, on the main thread with the GL context:
// the scripts learn their canvas size, and WebGL its default framebuffer (read
// again here when the modules' classes were registered on the set-up thread).
bool updateScriptCanvasSize(se::Object*) {
    if (Application* application = Application::getInstance()) application->updateCanvasSize();
    renderer::webglReadDefaultFramebuffer();
    return true;
}

// The audio engine's listeners of the window leaving and coming back. The
// engine outlives script restarts, so they stay for the application's life;
// without a started engine there is nothing playing and they do nothing.
uint32_t audioPauseListener = 0;
uint32_t audioResumeListener = 0;

void addAudioLifecycleListeners() {
    if (audioPauseListener != 0) return;
    audioPauseListener = ScriptEventDispatcher::addCustomListener(ScriptEventDispatcher::EVENT_ON_PAUSE,
                                                                  [](const CustomEvent&) { AudioEngine::onAppPause(); });
    audioResumeListener = ScriptEventDispatcher::addCustomListener(
        ScriptEventDispatcher::EVENT_ON_RESUME, [](const CustomEvent&) { AudioEngine::onAppResume(); });
}

void removeAudioLifecycleListeners() {
    ScriptEventDispatcher::removeCustomListener(ScriptEventDispatcher::EVENT_ON_PAUSE, audioPauseListener);
    ScriptEventDispatcher::removeCustomListener(ScriptEventDispatcher::EVENT_ON_RESUME, audioResumeListener);
    audioPauseListener = 0;
    audioResumeListener = 0;
}

} // namespace

std::string canvasSizeScript(ViewSize size, float scaleFactor) {
    const int wholeScale = scaleFactor >= 1.0f && scaleFactor < 256.0f ? static_cast<int>(scaleFactor) : 1;
    const uint8_t ratio = static_cast<uint8_t>(wholeScale);
    char text[200];
    std::snprintf(text, sizeof(text), "window.innerWidth = %d; window.innerHeight = %d;",
                  static_cast<int>(size.width / ratio), static_cast<int>(size.height / ratio));
    return text;
}

GameHooks::GameHooks(std::function<void()> settings) : engineSettings(std::move(settings)) {}

GameHooks::~GameHooks() { finishEngineSetUp(); }

// Nothing else touches the engine until finishEngineSetUp: the window's set-up
// knows no script. The main thread takes the engine over when it starts; what
// reads the window or GL state is left to that start (updateScriptCanvasSize).
void GameHooks::windowOpening() {
    if (engineSetUp.joinable()) return;
    engineSetUp = Thread(ThreadRole::engineSetUp, [this] {
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        markStartupPhase("engine-platform");
        engine->prepareIsolate();
        markStartupPhase("engine-isolate");
        if (!engineSettings) return;
        engineSettings();
        engine->prepareStart();
        markStartupPhase("engine-classes");
    });
}

void GameHooks::finishEngineSetUp() {
    if (!engineSetUp.joinable()) return;
    engineSetUp.join();
    markStartupPhase("engine-joined");
}

void GameHooks::applicationCreated() {
    finishEngineSetUp();
    ScriptEventDispatcher::init();
    addAudioLifecycleListeners();
    se::ScriptEngine::getInstance();
}

// The one place that orders the program's end. The sounds stop, the audio
// workers are joined and the audio back end goes (with the script callbacks
// it holds) while the script engine still stands; then the script world goes
// with the objects it owns. The services end next, the network last: nothing
// the program started may still run when main returns and the exit handlers
// free the TLS library's state. None of the endings waits on the network:
// each service cancels its transfers in flight.
void GameHooks::applicationEnding() {
    AudioEngine::end();
    removeAudioLifecycleListeners();
    ScriptEventDispatcher::destroy();
    se::ScriptEngine::destroyInstance();
    // The sockets the scripts left are closing now; their connections end
    // here, before the exit handlers free the TLS state they use.
    kestrel::network::WebSocket::stopService();
    endGameAudioServices();
    endDistanceFieldWorkers();
    BackgroundTaskPool::end();
    // Last, after every service that sends requests through it: transfers in
    // flight are stopped, the network's threads joined, libcurl cleaned up.
    kestrel::network::endNetwork();
}

// A start prepared beside the window is the world about to begin, not one to end.
void GameHooks::endScriptWorld() {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    if (!engine->hasPreparedStart()) engine->cleanup();
}

void GameHooks::prepareLaunch() {
    ScriptEventDispatcher::init();
    se::ScriptEngine::getInstance()->addRegisterCallback(updateScriptCanvasSize);
}

void GameHooks::frameTick() { ScriptEventDispatcher::dispatchTick(); }

void GameHooks::keyboardInput(const KeyboardEvent& event) { ScriptEventDispatcher::dispatchKeyboard(event); }

void GameHooks::mouseInput(const MouseEvent& event) { ScriptEventDispatcher::dispatchMouse(event); }

// The renderers take the new size before script hears of the resize, so a
// frame drawn from its resize handler already fills the new window.
void GameHooks::viewResized(int32_t width, int32_t height) {
    resizeForwardRenderers(width, height);
    ScriptEventDispatcher::dispatchResize(width, height);
}

void GameHooks::showCanvasSize(ViewSize size, float scaleFactor) {
    const std::string script = canvasSizeScript(size, scaleFactor);
    se::ScriptEngine::getInstance()->evalString(script.c_str());
}

// Called from the window's event handling, where no handle scope is open: the
// scope comes before the first look at a script object.
void GameHooks::textInput(const std::string& event, const std::string& text) {
    if (!se::ScriptEngine::getInstance()->isValid()) return;
    se::ScopedHandleScope scope;
    bindTextInputCallback();
    se::Object* function = onTextInputCallback().toObject();
    if (!function || !function->isFunction()) return;
    function->call({se::Value(event), se::Value(text)}, nullptr);
}

} // namespace kestrel
