// When the application calls its script-side hooks around the window: the
// hook before the window finds none open, the hook after finds it open, each
// on the thread that made the application. The ending hook finds the window
// already off the screen (the endings may take a moment) and its GL context
// still current (they free GL objects).
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/Application.h"
#include "app/DesktopView.h"
#include "tests/support/TestNeeds.h"

using namespace kestrel;

namespace {

struct HookCall {
    std::string name;
    bool windowOpen = false;
    bool windowShown = false;
    bool contextCurrent = false;
    std::thread::id thread;
};

class RecordingHooks final : public HooksWithoutScripts {
public:
    explicit RecordingHooks(std::vector<HookCall>& record) : calls(record) {}
    void windowOpening() override { note("windowOpening"); }
    void applicationCreated() override { note("applicationCreated"); }
    void applicationEnding() override { note("applicationEnding"); }

private:
    void note(const char* name) {
        DesktopView* view = DesktopView::current();
        GLFWwindow* window = view != nullptr ? view->glfwWindow() : nullptr;
        const bool shown = window != nullptr && glfwGetWindowAttrib(window, GLFW_VISIBLE) != 0;
        calls.push_back({name, view != nullptr, shown, window != nullptr && glfwGetCurrentContext() == window,
                         std::this_thread::get_id()});
    }
    std::vector<HookCall>& calls;
};

TEST(ApplicationHooks, WindowOpeningComesBeforeTheWindowAndCreatedAfterIt) {
    std::vector<HookCall> calls;
    {
        Application application("hooks", 64, 48, std::make_unique<RecordingHooks>(calls));
        TEST_NEEDS(application.desktopView() != nullptr && !application.desktopView()->shouldClose(),
                   std::string("a window with a GL context, which the application could not open") +
                       (kestrel::test::haveDisplay() ? "" : " (DISPLAY is unset)"));
        ASSERT_EQ(calls.size(), 2u);
    }
    ASSERT_EQ(calls.size(), 3u);
    const char* const order[] = {"windowOpening", "applicationCreated", "applicationEnding"};
    const bool open[] = {false, true, true};
    const bool shown[] = {false, true, false};
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].name, order[i]);
        EXPECT_EQ(calls[i].windowOpen, open[i]) << calls[i].name;
        EXPECT_EQ(calls[i].windowShown, shown[i]) << calls[i].name;
        EXPECT_EQ(calls[i].contextCurrent, open[i]) << calls[i].name;
        EXPECT_EQ(calls[i].thread, std::this_thread::get_id()) << calls[i].name;
    }
}

} // namespace
