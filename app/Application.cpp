/*
 * Builds the window and its helpers in a fixed order, then serves the frame loop, which calls back
 * into the private methods here for its checks, launches, frames and waits. A launch clears what
 * the last script world left behind before it marks the application started; a frame advances the
 * scheduler, ticks the hooks, presents and drains the release pool. Events come the other way,
 * from the view through the receiver methods to the same hooks. The destructor lets the hooks end
 * while the view and its GL context still exist.
 */
#include "app/Application.h"

#include <GL/glew.h>

#include <chrono>
#include <thread>

#include "core/Ref.h"
#include "platform/PerformanceCounter.h"
#include "platform/TerminationRequest.h"
#include "platform/UrlOpener.h"
#include "platform/UserLocale.h"
#include "app/FramePacing.h"
#include "app/StartupPhases.h"
#include "app/TextInputBox.h"
#include "render/GLStateCache.h"

namespace kestrel {
namespace {

Application* applicationInstance = nullptr;

} // namespace

// The match is exact and case-sensitive: "de" gives 4, while "DE" and "de-AT" fall through to 0.
// The codes "no", "nb" and "nn" share 13.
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

Application* Application::getInstance() { return applicationInstance; }

Application::Application(const std::string& title, int32_t width, int32_t height,
                         std::unique_ptr<ApplicationHooks> scriptHooks)
    : hooks(scriptHooks ? std::move(scriptHooks) : std::make_unique<HooksWithoutScripts>()) {
    // The instance pointer and the scheduler are in place before the first hook runs, so a hook
    // may already use both.
    applicationInstance = this;
    setEngineScheduler(std::make_shared<Scheduler>());
    // The window system and the GL driver are loaded before the hooks start
    // the engine's set-up thread: loaded beside it they load slower.
    DesktopView::initialiseWindowSystem();
    hooks->windowOpening();
    openWindow(title, width, height);
    markStartupPhase("window");
    offscreenTarget = new OffscreenTarget(width, height);
    // The notifier captures this, so the destructor has to clear it before the hooks are gone.
    TextInputBox::setNotifier(
        [this](const std::string& event, const std::string& text) { hooks->textInput(event, text); });
    hooks->applicationCreated();
}

// The window leaves the screen first: the endings may take a moment. The view
// itself goes after them, since they free GL objects with its context current.
Application::~Application() {
    if (view) view->hide();
    hooks->applicationEnding();
    TextInputBox::setNotifier(nullptr);
    delete view;
    view = nullptr;
    delete offscreenTarget;
    offscreenTarget = nullptr;
    applicationInstance = nullptr;
}

void Application::chooseSurfaceFormat(int32_t& pixelFormat, int32_t& depthFormat, int32_t& sampleCount) {
    // As the view's tables read them, 2 asks for 8 bits in each of four colour channels and 4 for
    // 24 depth bits with 8 stencil bits; 0 samples leaves multisampling off.
    pixelFormat = 2;
    depthFormat = 4;
    sampleCount = 0;
}

void Application::openWindow(const std::string& title, int32_t width, int32_t height) {
    SurfaceFormat format;
    chooseSurfaceFormat(format.pixelFormat, format.depthFormat, format.sampleCount);
    view = new DesktopView(*this, title, width, height, format);
}

// Zero is a valid framebuffer name in GL, so a missing view is reported as -1.
int32_t Application::defaultFramebuffer() const { return view ? view->defaultFramebuffer() : -1; }

void Application::closeWindow() {
    if (view) view->requestClose();
}

int Application::runMainLoop() {
    if (view) {
        enablePVRFrameControlWindow(false);
        runFrameLoop(*this, platform::performanceCounter());
        view->hide();  // the loop has ended: nothing more is drawn
    }
    runWorkAfterFrame();
    return 0;
}

void Application::runAfterNextFrame(std::function<void()> work) {
    if (work) workAfterFrame.push_back(std::move(work));
}

void Application::runWorkAfterFrame() {
    // Work may queue more work; that waits for the next frame.
    std::vector<std::function<void()>> due;
    // The swap leaves the member empty, so a work item that queues more cannot reallocate the
    // vector being walked.
    due.swap(workAfterFrame);
    for (std::function<void()>& work : due) work();
}

// SIGTERM (a newer instance of the game, or the system's shut-down) closes
// the game as its window's close button does.
bool Application::shouldClose() { return view->shouldClose() || platform::terminationRequested(); }

// The order matters: posted functions and timers go first, so none fires into a script world that
// has ended, and the drain follows that end to release what the world let go. If finishLaunching
// refuses, started is not set.
bool Application::launch() {
    std::shared_ptr<Scheduler> shared = scheduler();
    shared->clearPostedFunctions();
    shared->removeAllTimers();
    hooks->endScriptWorld();
    drainCurrentReleasePool();
    glCacheInvalidate();
    hooks->prepareLaunch();
    if (!finishLaunching()) return false;
    started = true;
    return true;
}

void Application::processEvents() { view->processEvents(); }

void Application::runFrame(float seconds) {
    scheduler()->advance(seconds);
    if (!firstFramePresented) markStartupPhase("first-tick");
    hooks->frameTick();
    view->presentFrame();
    // Drained after presenting, so objects put in the pool during the tick last until their frame
    // is out.
    drainCurrentReleasePool();
    if (!firstFramePresented) {
        firstFramePresented = true;
        markStartupPhase("first-frame");
    }
    if (!workAfterFrame.empty()) runWorkAfterFrame();
}

void Application::sleepMilliseconds(int64_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void Application::waitMicroseconds(int64_t microseconds) {
    waitBeforeFrame(microseconds);
}

void Application::updateCanvasSize() {
    if (!view) return;
    hooks->showCanvasSize(size, view->scaleFactor());
    // The size is already in pixels and goes to GL unscaled; the scale factor is for the hook
    // alone.
    glCacheViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
    glDepthMask(GL_TRUE);
}

// The view's constructor calls this before the view member is assigned, so nothing here may use
// that member.
void Application::setViewSize(int32_t width, int32_t height) {
    size.width = static_cast<float>(width);
    size.height = static_cast<float>(height);
}

void Application::keyboardInput(const KeyboardEvent& event) { hooks->keyboardInput(event); }

void Application::mouseInput(const MouseEvent& event) { hooks->mouseInput(event); }

void Application::viewResized(int32_t width, int32_t height) { hooks->viewResized(width, height); }

int32_t Application::getCurrentLanguage() { return languageNumberForCode(platform::userLanguageCode()); }

std::string Application::getCurrentLanguageCode() { return platform::userLanguageCode(); }

bool Application::openURL(const std::string& url) { return platform::openUrlWithDesktop(url); }

} // namespace kestrel
