#include "app/Application.h"

#include <GL/glew.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/Ref.h"
#include "platform/PerformanceCounter.h"
#include "platform/UrlOpener.h"
#include "platform/UserLocale.h"
#include "render/GLStateCache.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/manual/ScriptEventDispatcher.h"

namespace kestrel {
namespace {

Application* applicationInstance = nullptr;

void drainCurrentReleasePool() { ReleasePoolStack::getInstance()->currentPool()->drain(); }

} // namespace

int32_t languageNumberForCode(const std::string& code) {
    struct Language { const char* code; int32_t number; };
    static const Language languages[] = {
        {"zh", 1},  {"fr", 2},  {"it", 3},  {"de", 4},  {"es", 5},  {"nl", 6},  {"ru", 7},
        {"ko", 8},  {"ja", 9},  {"hu", 10}, {"pt", 11}, {"ar", 12}, {"no", 13}, {"nb", 13},
        {"nn", 13}, {"pl", 14}, {"tr", 15}, {"uk", 16}, {"ro", 17}, {"bg", 18},
    };
    for (const Language& language : languages)
        if (code == language.code) return language.number;
    return 0;
}

std::string canvasSizeScript(ViewSize size, float scaleFactor) {
    const int wholeScale = scaleFactor >= 1.0f && scaleFactor < 256.0f ? static_cast<int>(scaleFactor) : 1;
    const uint8_t ratio = static_cast<uint8_t>(wholeScale);
    char text[200];
    std::snprintf(text, sizeof(text), "window.innerWidth = %d; window.innerHeight = %d;",
                  static_cast<int>(size.width / ratio), static_cast<int>(size.height / ratio));
    return text;
}

Application* Application::getInstance() { return applicationInstance; }

Application::Application(const std::string& title, int32_t width, int32_t height) {
    applicationInstance = this;
    setEngineScheduler(std::make_shared<Scheduler>());
    openWindow(title, width, height);
    offscreenTarget = new OffscreenTarget(width, height);
    ScriptEventDispatcher::init();
    se::ScriptEngine::getInstance();
}

Application::~Application() {
    ScriptEventDispatcher::destroy();
    se::ScriptEngine::destroyInstance();
    delete view;
    view = nullptr;
    delete offscreenTarget;
    offscreenTarget = nullptr;
    applicationInstance = nullptr;
}

void Application::chooseSurfaceFormat(int32_t& pixelFormat, int32_t& depthFormat, int32_t& sampleCount) {
    pixelFormat = 2;
    depthFormat = 4;
    sampleCount = 0;
}

void Application::openWindow(const std::string& title, int32_t width, int32_t height) {
    SurfaceFormat format;
    chooseSurfaceFormat(format.pixelFormat, format.depthFormat, format.sampleCount);
    view = new DesktopView(*this, title, width, height, format);
}

int32_t Application::defaultFramebuffer() const { return view ? view->defaultFramebuffer() : -1; }

void Application::closeWindow() {
    if (view) view->requestClose();
}

int Application::runMainLoop() {
    if (!view) return 0;
    enablePVRFrameControlWindow(false);
    runFrameLoop(*this, platform::performanceCounter());
    return 0;
}

bool Application::shouldClose() { return view->shouldClose(); }

bool Application::launch() {
    std::shared_ptr<Scheduler> shared = scheduler();
    shared->clearPostedFunctions();
    shared->removeAllTimers();
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->cleanup();
    drainCurrentReleasePool();
    ScriptEventDispatcher::init();
    glCacheInvalidate();
    engine->addRegisterCallback(updateScriptCanvasSize);
    if (!finishLaunching()) return false;
    started = true;
    return true;
}

void Application::processEvents() { view->processEvents(); }

void Application::runFrame(float seconds) {
    scheduler()->advance(seconds);
    ScriptEventDispatcher::dispatchTick();
    view->presentFrame();
    drainCurrentReleasePool();
}

void Application::sleepMilliseconds(int64_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool Application::updateScriptCanvasSize(se::Object*) {
    Application* application = getInstance();
    if (!application || !application->view) return true;
    const std::string script = canvasSizeScript(application->size, application->view->scaleFactor());
    se::ScriptEngine::getInstance()->evalString(script.c_str());
    glCacheViewport(0, 0, static_cast<GLsizei>(application->size.width),
                    static_cast<GLsizei>(application->size.height));
    glDepthMask(GL_TRUE);
    return true;
}

void Application::setViewSize(int32_t width, int32_t height) {
    size.width = static_cast<float>(width);
    size.height = static_cast<float>(height);
}

void Application::keyboardInput(const KeyboardEvent& event) { ScriptEventDispatcher::dispatchKeyboard(event); }

void Application::mouseInput(const MouseEvent& event) { ScriptEventDispatcher::dispatchMouse(event); }

void Application::viewResized(int32_t width, int32_t height) { ScriptEventDispatcher::dispatchResize(width, height); }

int32_t Application::getCurrentLanguage() { return languageNumberForCode(platform::userLanguageCode()); }

std::string Application::getCurrentLanguageCode() { return platform::userLanguageCode(); }

bool Application::openURL(const std::string& url) { return platform::openUrlWithDesktop(url); }

} // namespace kestrel
