#pragma once
// The one application object: it owns the window, hands out the engine's
// scheduler and runs the main loop that launches the scripts, polls events
// and paces frames at the preferred rate. Everything it needs of the scripts
// goes through the hooks it is given (app/ApplicationHooks.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ApplicationHooks.h"
#include "app/DesktopView.h"
#include "app/FrameLoop.h"
#include "app/OffscreenTarget.h"
#include "app/ViewEventReceiver.h"
#include "core/Scheduler.h"

namespace kestrel {

class Application : private ViewEventReceiver, private FrameLoopHost {
public:
    // Null hooks make an application without a script side.
    Application(const std::string& title, int32_t width, int32_t height, std::unique_ptr<ApplicationHooks> hooks);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    ~Application() override;

    // The application of this process; null outside its lifetime.
    static Application* getInstance();

    virtual bool finishLaunching() { return true; }
    void enterBackground() override {}
    void enterForeground() override {}
    virtual void chooseSurfaceFormat(int32_t& pixelFormat, int32_t& depthFormat, int32_t& sampleCount);

    int runMainLoop();

    // Work that need not delay the first frame: it runs once, in the order
    // given, right after the next frame is presented, or when the main loop
    // ends without presenting one, so it always runs.
    void runAfterNextFrame(std::function<void()> work);

    std::shared_ptr<Scheduler> scheduler() const { return engineScheduler(); }
    ViewSize viewSize() const { return size; }
    int32_t defaultFramebuffer() const;
    DesktopView* desktopView() const { return view; }
    void setPreferredFramesPerSecond(int32_t rate) { preferredRate = rate; }
    void restartVM() { started = false; }
    void closeWindow();
    // Nothing to switch on this platform: there is no GL emulator window.
    void enablePVRFrameControlWindow(bool) {}

    static int32_t getCurrentLanguage();
    static std::string getCurrentLanguageCode();
    static int32_t getPlatform() { return 0; }
    static std::string getOSVersion() { return "unknown Windows version"; }
    static bool openURL(const std::string& url);
    static void copyTextToClipboard(const std::string&) {}

    // Tells the scripts their canvas size (through the hooks), then sets the
    // GL viewport to the view size and enables depth writes. The script side
    // calls it whenever the scripts start.
    void updateCanvasSize();

private:
    void openWindow(const std::string& title, int32_t width, int32_t height);
    void runWorkAfterFrame();

    // The view's events.
    void setViewSize(int32_t width, int32_t height) override;
    void keyboardInput(const KeyboardEvent& event) override;
    void mouseInput(const MouseEvent& event) override;
    void viewResized(int32_t width, int32_t height) override;

    // The loop's passes.
    bool shouldClose() override;
    bool isStarted() override { return started; }
    bool launch() override;
    void processEvents() override;
    void runFrame(float seconds) override;
    int32_t framesPerSecond() override { return preferredRate; }
    void sleepMilliseconds(int64_t milliseconds) override;
    void waitMicroseconds(int64_t microseconds) override;

    std::unique_ptr<ApplicationHooks> hooks;
    DesktopView* view = nullptr;
    OffscreenTarget* offscreenTarget = nullptr;
    int32_t preferredRate = 60;
    bool started = false;
    bool firstFramePresented = false;
    std::vector<std::function<void()>> workAfterFrame;
    ViewSize size;
};

// The language number the scripts use for an ISO 639 code; 0 for English
// and every language without a number.
int32_t languageNumberForCode(const std::string& code);

} // namespace kestrel
