// The input box beside a real input method: ibus with its pinyin engine, over
// XIM, on the test's own display. A key the input method takes to compose text
// stays its own; a key it hands back edits the box; its committed text reaches
// the box whole. xterm on the same display shows that the input method works
// there at all.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/DesktopView.h"
#include "app/TextInputBox.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryTree.h"
#include "tests/support/TestNeeds.h"
#include "tests/support/XSupport.h"

extern "C" Window glfwGetX11Window(GLFWwindow* window);

using namespace kestrel;
using kestrel::test::ChildProcess;

namespace {

constexpr const char* memoryConfig = "/usr/libexec/ibus-memconf";
constexpr const char* pinyinComponent = "/usr/share/ibus/component/libpinyin.xml";

class IgnoringReceiver : public ViewEventReceiver {
public:
    void setViewSize(int32_t, int32_t) override {}
    void keyboardInput(const KeyboardEvent&) override { ++keys; }
    void mouseInput(const MouseEvent&) override {}
    void viewResized(int32_t, int32_t) override {}
    void enterBackground() override {}
    void enterForeground() override {}
    int keys = 0;
};

bool waitFor(const std::function<bool()>& done, const std::function<void()>& step = {}) {
    return xsupport::waitUntil(done, step, double(kestrel::test::peerStartGuard.count()));
}

class InputMethodTest : public ::testing::Test {
protected:
    void SetUp() override {
        TEST_NEEDS(kestrel::test::fileReadable(memoryConfig) && kestrel::test::fileReadable(pinyinComponent) &&
                       kestrel::test::fileReadable("/usr/bin/ibus-daemon") &&
                       kestrel::test::fileReadable("/usr/bin/dbus-run-session") &&
                       kestrel::test::fileReadable("/usr/bin/xterm"),
                   "ibus, its pinyin engine, D-Bus and xterm (tools/setup.sh installs ibus, ibus-libpinyin, dbus "
                   "and xterm)");
        ASSERT_FALSE(xsupport::ownDisplayName().empty()) << "Xvfb did not start: run tools/setup.sh";
        ASSERT_NE(x.get(), nullptr) << "cannot connect to the test's own X display";
        ASSERT_FALSE(home.folder().empty());
        // The input method's settings, caches and bus address stay in the test's folder.
        environment.emplace_back(std::make_unique<kestrel::test::ScopedEnvironment>("HOME", home.folder().c_str()));
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            environment.emplace_back(std::make_unique<kestrel::test::ScopedEnvironment>(name, nullptr));
        // Committed Chinese text needs a UTF-8 locale, and XIM is chosen by XMODIFIERS.
        environment.emplace_back(std::make_unique<kestrel::test::ScopedEnvironment>("LC_ALL", "C.UTF-8"));
        environment.emplace_back(std::make_unique<kestrel::test::ScopedEnvironment>("XMODIFIERS", "@im=ibus"));
        ASSERT_NO_FATAL_FAILURE(startInputMethod());
    }
    void TearDown() override {
        TextInputBox::close();
        TextInputBox::setNotifier(nullptr);
        view.reset();
        inputMethod.stop();
    }

    // ibus in a D-Bus session of its own, its settings in memory, with its XIM
    // server; ready once the server is announced on the display and the
    // pinyin engine is the one in use.
    void startInputMethod() {
        ASSERT_TRUE(inputMethod.start({"dbus-run-session", "--", "ibus-daemon", "--xim", "--panel=disable",
                                       "--emoji-extension=disable", std::string("--config=") + memoryConfig,
                                       "--replace"},
                                      home.path("ibus.log"), true));
        ASSERT_TRUE(waitFor([&] { return ximServerAnnounced() || inputMethod.hasExited(); }) &&
                    !inputMethod.hasExited())
            << "ibus's XIM server did not come up: " << kestrel::test::readWholeFile(home.path("ibus.log"));
        // The daemon may take the engine only once it has read its components.
        ASSERT_TRUE(waitFor([&] {
            if (!runIbus({"ibus", "engine", "libpinyin"}).first) return false;
            const auto [ended, output] = runIbus({"ibus", "engine"});
            return ended && output.find("libpinyin") != std::string::npos;
        })) << "ibus does not take the pinyin engine: " << kestrel::test::readWholeFile(home.path("ibus.log"));
    }

    bool ximServerAnnounced() const {
        Atom servers = XInternAtom(x.get(), "XIM_SERVERS", False);
        Atom ibus = XInternAtom(x.get(), "@server=ibus", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(x.get(), DefaultRootWindow(x.get()), servers, 0, 64, False, XA_ATOM, &type, &format,
                               &count, &left, &data) == Success && data != nullptr && format == 32) {
            const Atom* atoms = reinterpret_cast<const Atom*>(data);
            found = std::find(atoms, atoms + count, ibus) != atoms + count;
        }
        if (data) XFree(data);
        // An ended server may leave its name in the list, but not its selection.
        return found && XGetSelectionOwner(x.get(), ibus) != None;
    }

    // Runs the ibus command-line tool to its end: whether it ended, and what it printed.
    std::pair<bool, std::string> runIbus(const std::vector<std::string>& arguments) {
        const std::string output = home.path("ibus-tool.txt");
        std::remove(output.c_str());
        ChildProcess tool;
        if (!tool.start(arguments, output)) return {false, {}};
        if (!waitFor([&] { return tool.hasExited(); })) return {false, {}};
        return {true, kestrel::test::readWholeFile(output)};
    }

    void open() {
        view = std::make_unique<DesktopView>(receiver, "Kestrel Game", 800, 600, SurfaceFormat{});
        ASSERT_FALSE(view->shouldClose()) << view->startupError();
        ASSERT_TRUE(pumpUntil([&] { return viewable(xWindow()); }));
    }
    bool viewable(Window window) const {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(x.get(), window, &attributes) && attributes.map_state == IsViewable;
    }
    Window xWindow() const { return glfwGetX11Window(view->glfwWindow()); }

    bool pumpUntil(const std::function<bool()>& done) {
        return waitFor(done, [&] { view->processEvents(); });
    }
    // Runs xdotool to its end while the view (when there is one) handles its events.
    void xdotool(const std::vector<std::string>& arguments) {
        ASSERT_TRUE(xsupport::runXdotool(arguments, [&] {
            if (view) view->processEvents();
        }));
    }
    void typeInto(Window window, const std::string& keys) {
        xdotool({"windowfocus", "--sync", std::to_string(window), "type", "--delay", "30", keys});
    }
    void pressInto(Window window, const std::vector<std::string>& keys) {
        std::vector<std::string> arguments{"windowfocus", "--sync", std::to_string(window), "key", "--delay", "30"};
        arguments.insert(arguments.end(), keys.begin(), keys.end());
        xdotool(arguments);
    }

    // Opens the box with the text and records every "input" it reports.
    void openBox(const std::string& text, bool multiple) {
        TextInputBox::close();
        inputs.clear();
        TextInputBox::setNotifier([&](const std::string& event, const std::string& value) {
            if (event == "input") inputs.push_back(value);
        });
        TextInputBox::Options options;
        options.defaultValue = text;
        options.multiple = multiple;
        options.originX = 10;
        options.originY = 20;
        options.width = 300;
        options.height = multiple ? 120 : 30;
        TextInputBox::open(options);
    }

    const xsupport::Display& x = xsupport::ownDisplay();
    kestrel::test::TemporaryTree home;
    std::vector<std::unique_ptr<kestrel::test::ScopedEnvironment>> environment;
    ChildProcess inputMethod;
    IgnoringReceiver receiver;
    std::unique_ptr<DesktopView> view;
    std::vector<std::string> inputs;
};

const std::string nihao = "\xE4\xBD\xA0\xE5\xA5\xBD";  // 你好

} // namespace

TEST_F(InputMethodTest, XtermCommitsPinyinOnThisDisplay) {
    // xterm reads one line and writes it to a file: the input method's commit
    // reaches an ordinary X client on this display.
    const std::string line = home.path("line.txt");
    ChildProcess terminal;
    ASSERT_TRUE(terminal.start({"xterm", "-T", "kestrel-input-method-control", "-e", "sh", "-c",
                                "IFS= read -r line; printf %s \"$line\" > \"$0\"", line},
                               home.path("xterm.log")));
    Window window = 0;
    ASSERT_TRUE(waitFor([&] {
        if (window == 0) window = x.findWindow("kestrel-input-method-control");
        return window != 0 && viewable(window);
    }))
        << kestrel::test::readWholeFile(home.path("xterm.log"));
    typeInto(window, "nihao");
    pressInto(window, {"space", "Return"});
    EXPECT_EQ(terminal.waitForExit(), 0);
    EXPECT_EQ(kestrel::test::readWholeFile(line), nihao);
}

TEST_F(InputMethodTest, KeysTheInputMethodTakesStayItsOwn) {
    open();
    // The pinyin "nihaoo", corrected with BackSpace and committed with Space:
    // the BackSpace was the input method's, not the box's.
    openBox("ab", false);
    typeInto(xWindow(), "nihaoo");
    pressInto(xWindow(), {"BackSpace", "space"});
    ASSERT_TRUE(pumpUntil([&] { return !inputs.empty(); })) << "the input method committed nothing";
    EXPECT_EQ(TextInputBox::buffer().text(), "ab" + nihao);
    EXPECT_EQ(inputs, std::vector<std::string>{"ab" + nihao}) << "the commit reached the box in pieces";

    // With nothing composed the input method hands BackSpace back: it edits the box.
    pressInto(xWindow(), {"BackSpace"});
    ASSERT_TRUE(pumpUntil([&] { return inputs.size() >= 2; })) << "BackSpace no longer edits the box";
    EXPECT_EQ(inputs.back(), "ab\xE4\xBD\xA0");

    // Enter while composing commits the letters and adds no line; Enter after
    // that is the box's again.
    openBox("", true);
    typeInto(xWindow(), "ni");
    pressInto(xWindow(), {"Return"});
    ASSERT_TRUE(pumpUntil([&] { return !inputs.empty(); })) << "Enter committed nothing";
    EXPECT_EQ(inputs, std::vector<std::string>{"ni"});
    EXPECT_TRUE(TextInputBox::isOpen());
    pressInto(xWindow(), {"Return"});
    ASSERT_TRUE(pumpUntil([&] { return inputs.size() >= 2; }));
    EXPECT_EQ(inputs.back(), "ni\n");
    EXPECT_EQ(receiver.keys, 0) << "keys reached the game while the box had them";
}
