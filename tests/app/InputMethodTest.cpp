// The input box beside real input methods on the test's own display and D-Bus
// session: ibus with its pinyin and m17n engines, spoken to in its own
// protocol and over XIM. Each case types the same keys into GTK's entry, the
// platform's own field, with the same input method: the box must get what the
// entry gets. A key the input method takes to compose text stays its own; a
// key it hands back edits the box; its committed text reaches the box whole;
// what it was composing stays when the box completes; and an input method
// that goes away leaves typing working. xterm on the same display shows that
// the input method works there at all.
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
#include "app/IBusConnection.h"
#include "app/TextInputBox.h"
#include "core/TextEncoding.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GtkEntryPeer.h"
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
constexpr const char* m17nComponent = "/usr/share/ibus/component/m17n.xml";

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
                       kestrel::test::fileReadable(m17nComponent) &&
                       kestrel::test::fileReadable("/usr/bin/ibus-daemon") &&
                       kestrel::test::fileReadable("/usr/bin/dbus-run-session") &&
                       kestrel::test::fileReadable("/usr/bin/xterm") &&
                       kestrel::test::fileReadable(
                           "/usr/lib/x86_64-linux-gnu/gtk-3.0/3.0.0/immodules/im-ibus.so") &&
                       kestrel::test::fileReadable("/usr/lib/python3/dist-packages/gi/__init__.py"),
                   "ibus, its pinyin and m17n engines, GTK's ibus module, GTK from Python, D-Bus and xterm "
                   "(tools/setup.sh installs ibus, ibus-libpinyin, ibus-m17n, ibus-gtk3, python3-gi, "
                   "gir1.2-gtk-3.0, dbus and xterm)");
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
        // GTK (the entry) and the box speak to ibus in its own protocol; a
        // test of the XIM path names XIM here instead.
        environment.emplace_back(std::make_unique<kestrel::test::ScopedEnvironment>("GTK_IM_MODULE", "ibus"));
        environment.emplace_back(std::make_unique<kestrel::test::ScopedEnvironment>("QT_IM_MODULE", nullptr));
        ASSERT_NO_FATAL_FAILURE(startInputMethod());
    }
    void useXim() {
        environment.emplace_back(std::make_unique<kestrel::test::ScopedEnvironment>("GTK_IM_MODULE", "xim"));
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
        ASSERT_NO_FATAL_FAILURE(useEngine("libpinyin"));
    }

    // The daemon may take an engine only once it has read its components.
    void useEngine(const std::string& engine) {
        ASSERT_TRUE(waitFor([&] {
            if (!runIbus({"ibus", "engine", engine}).first) return false;
            const auto [ended, output] = runIbus({"ibus", "engine"});
            return ended && output.find(engine) != std::string::npos;
        })) << "ibus does not take the engine " << engine << ": "
            << kestrel::test::readWholeFile(home.path("ibus.log"));
    }

    // The input context ibus has focused (the daemon's own while no client's
    // has the focus); empty when ibus does not answer.
    std::string focusedContext() {
        if (!bus.isOpen() && !bus.open(inputmethod::IBusConnection::busAddress())) return {};
        inputmethod::Message current = askBus(inputmethod::DBusLink::methodCall(
            "org.freedesktop.IBus", "/org/freedesktop/IBus", "org.freedesktop.IBus", "CurrentInputContext"));
        if (!current || inputmethod::isError(current.get())) return {};
        return inputmethod::firstTextArgument(current.get());
    }
    // Whether a client that was not there at `before` has its input context
    // focused in ibus now: ibus then composes the keys that client sends.
    std::function<bool()> newContextFocused(const std::string& before) {
        return [this, before] {
            const std::string now = focusedContext();
            return !now.empty() && now != before;
        };
    }
    inputmethod::Message askBus(inputmethod::Message call) {
        const uint32_t serial = bus.send(std::move(call));
        inputmethod::Message reply;
        kestrel::test::waitWithoutFrames([&] {
            if (!bus.exchange()) return true;
            while (inputmethod::Message message = bus.next())
                if (inputmethod::answers(message.get(), serial)) reply = std::move(message);
            return reply != nullptr;
        });
        return reply;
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

    // Gives the view's window the focus, and waits until the box's input
    // context has it too.
    void focusBox() {
        xdotool({"windowfocus", "--sync", std::to_string(xWindow())});
        ASSERT_TRUE(pumpUntil([&] { return DesktopView::inputMethod() && DesktopView::inputMethod()->focused(); }))
            << "the box's input context never had the focus";
    }
    // Presses the keys into the view and waits until the input method has
    // answered every one and what it said has reached the box.
    void pressIntoBox(const std::vector<std::string>& keys) {
        const inputmethod::InputMethodClient* inputMethod = DesktopView::inputMethod();
        ASSERT_NE(inputMethod, nullptr) << "the box speaks XIM, not the input method's own protocol";
        const uint64_t before = inputMethod->pressesAnswered();
        pressInto(xWindow(), keys);
        ASSERT_TRUE(pumpUntil([&] {
            return inputMethod->pressesAnswered() >= before + keys.size() && inputMethod->keysAwaitingAnswer() == 0;
        })) << "the input method did not answer every key";
    }
    // Presses the keys into the GTK entry and reads it once the input method
    // has answered them.
    kestrel::test::GtkEntryPeer::State pressIntoEntry(kestrel::test::GtkEntryPeer& entry,
                                                       const std::vector<std::string>& keys) {
        pressInto(entry.window(), keys);
        const std::optional<kestrel::test::GtkEntryPeer::State> state = entry.settledState();
        EXPECT_TRUE(state.has_value()) << "the GTK entry did not answer: "
                                       << kestrel::test::readWholeFile(home.path("entry.log"));
        return state.value_or(kestrel::test::GtkEntryPeer::State{});
    }
    // GTK's entry with ibus's input context focused, and the view beside it.
    void openEntryAndView(std::unique_ptr<kestrel::test::GtkEntryPeer>& entry) {
        const std::string before = focusedContext();
        entry = std::make_unique<kestrel::test::GtkEntryPeer>(
            xsupport::ownDisplayName(), kestrel::test::GtkEntryPeer::Field::singleLine, home.path("entry.log"));
        ASSERT_TRUE(entry->waitUntilReady(newContextFocused(before)))
            << "the GTK entry did not come up with ibus: " << kestrel::test::readWholeFile(home.path("entry.log"));
        ASSERT_NO_FATAL_FAILURE(open());
    }
    void clickOutsideBox() { xdotool({"mousemove", "--window", std::to_string(xWindow()), "700", "100", "click", "1"}); }
    static std::string utf8(const std::u32string& text) {
        std::string bytes;
        convertUtf32ToUtf8(text, bytes);
        return bytes;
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
        completions.clear();
        TextInputBox::setNotifier([&](const std::string& event, const std::string& value) {
            if (event == "input") inputs.push_back(value);
            if (event == "complete") completions.push_back(value);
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
    std::vector<std::string> inputs, completions;
    inputmethod::DBusLink bus;
};

const std::string nihao = "\xE4\xBD\xA0\xE5\xA5\xBD";  // 你好

} // namespace

TEST_F(InputMethodTest, XtermCommitsPinyinOnThisDisplay) {
    // xterm reads one line and writes it to a file: the input method's commit
    // reaches an ordinary X client on this display.
    const std::string line = home.path("line.txt");
    const std::string before = focusedContext();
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
    // The keys need xterm's input context connected to ibus and focused
    // there, with the engine on it: a viewable window may not have it yet.
    xdotool({"windowfocus", "--sync", std::to_string(window)});
    ASSERT_TRUE(waitFor(newContextFocused(before)))
        << "xterm's input context never had the focus in ibus: " << kestrel::test::readWholeFile(home.path("ibus.log"));
    typeInto(window, "nihao");
    pressInto(window, {"space", "Return"});
    EXPECT_EQ(terminal.waitForExit(), 0);
    EXPECT_EQ(kestrel::test::readWholeFile(line), nihao);
}

TEST_F(InputMethodTest, KeysTheInputMethodTakesStayItsOwn) {
    useXim();
    open();
    ASSERT_EQ(DesktopView::inputMethod(), nullptr) << "GTK_IM_MODULE=xim keeps the box on XIM";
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

namespace {

struct TypedCase {
    const char* name;
    const char* engine;
    std::vector<std::string> keys;
};

std::vector<std::string> keysOf(const std::string& keys) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start < keys.size()) {
        const size_t end = std::min(keys.find(' ', start), keys.size());
        if (end > start) names.push_back(keys.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

} // namespace

TEST_F(InputMethodTest, TheBoxGetsWhatTheGtkEntryGetsWithTheSameKeys) {
    // Over XIM the first three cases went wrong: itrans Space gave "नम स्ते"
    // for "नमस्ते ", BackSpace while composing deleted a letter of the box,
    // and kesmanee gave "สวัส" for "สวัสดี" and nothing for "น้ำ".
    const std::vector<TypedCase> cases = {
        {"itrans namaste and Space", "m17n:hi:itrans", keysOf("n a m a s t e space")},
        {"itrans BackSpace while composing", "m17n:hi:itrans", keysOf("n a m a s t e BackSpace")},
        {"itrans BackSpace while composing, then Space", "m17n:hi:itrans", keysOf("n a m a s t e BackSpace space")},
        {"Thai kesmanee sawatdi", "m17n:th:kesmanee", keysOf("l semicolon y l f u")},
        {"Thai kesmanee nam", "m17n:th:kesmanee", keysOf("o h e")},
        // The input method reads the text before the caret, not the text's end.
        {"Thai kesmanee nam before the text", "m17n:th:kesmanee", keysOf("o h e Home o h e")},
        // A second vowel above replaces the first, which the input method
        // deletes from the text before the caret.
        {"Thai kesmanee vowel replaced", "m17n:th:kesmanee", keysOf("f b u")},
        {"pinyin nihao", "libpinyin", keysOf("n i h a o space")},
        {"pinyin still composing", "libpinyin", keysOf("n i h a o")},
        {"Hindi inscript namaste", "m17n:hi:inscript", keysOf("v c m d l s")},
        {"Arabic marhaba", "m17n:ar:kbd", keysOf("l v p f h")},
        {"Hebrew shalom", "m17n:he:kbd", keysOf("a k u o")},
    };
    std::unique_ptr<kestrel::test::GtkEntryPeer> field;
    ASSERT_NO_FATAL_FAILURE(openEntryAndView(field));
    kestrel::test::GtkEntryPeer& entry = *field;
    for (const TypedCase& typed : cases) {
        SCOPED_TRACE(typed.name);
        ASSERT_NO_FATAL_FAILURE(useEngine(typed.engine));
        TextInputBox::close();
        xdotool({"windowfocus", "--sync", std::to_string(entry.window())});
        ASSERT_TRUE(entry.clear());
        const kestrel::test::GtkEntryPeer::State expected = pressIntoEntry(entry, typed.keys);

        openBox("", false);
        ASSERT_NO_FATAL_FAILURE(focusBox());
        ASSERT_NO_FATAL_FAILURE(pressIntoBox(typed.keys));
        EXPECT_EQ(TextInputBox::buffer().text(), expected.text);
        EXPECT_EQ(utf8(DesktopView::inputMethod()->composingText()), expected.preedit);
    }
    EXPECT_EQ(receiver.keys, 0) << "keys reached the game while the box had them";
}

TEST_F(InputMethodTest, CompletingTheBoxKeepsWhatTheEntryKeepsWhenItLosesTheFocus) {
    // itrans keeps its syllable ("नमस्ते", not "नम"); pinyin drops its letters
    // in GTK's entry, and so in the box.
    const std::vector<TypedCase> cases = {
        {"itrans namaste", "m17n:hi:itrans", keysOf("n a m a s t e")},
        {"pinyin nihao", "libpinyin", keysOf("n i h a o")},
        {"nothing composing", "m17n:hi:itrans", keysOf("n a m a s t e space")},
    };
    std::unique_ptr<kestrel::test::GtkEntryPeer> field;
    ASSERT_NO_FATAL_FAILURE(openEntryAndView(field));
    kestrel::test::GtkEntryPeer& entry = *field;
    for (const TypedCase& typed : cases) {
        SCOPED_TRACE(typed.name);
        ASSERT_NO_FATAL_FAILURE(useEngine(typed.engine));
        xdotool({"windowfocus", "--sync", std::to_string(entry.window())});
        ASSERT_TRUE(entry.takeFocus());
        ASSERT_TRUE(entry.clear());
        pressIntoEntry(entry, typed.keys);
        ASSERT_TRUE(entry.moveFocusAway());
        const std::optional<kestrel::test::GtkEntryPeer::State> expected = entry.state();
        ASSERT_TRUE(expected.has_value());

        openBox("", false);
        ASSERT_NO_FATAL_FAILURE(focusBox());
        ASSERT_NO_FATAL_FAILURE(pressIntoBox(typed.keys));
        clickOutsideBox();
        ASSERT_TRUE(pumpUntil([&] { return !completions.empty(); })) << "the click did not complete the box";
        EXPECT_EQ(completions, std::vector<std::string>{expected->text});
        EXPECT_FALSE(TextInputBox::isOpen());
    }
}

TEST_F(InputMethodTest, AnInputMethodThatEndsLeavesTypingWorking) {
    ASSERT_NO_FATAL_FAILURE(useEngine("m17n:hi:itrans"));
    ASSERT_NO_FATAL_FAILURE(open());
    openBox("", false);
    ASSERT_NO_FATAL_FAILURE(focusBox());
    // Beside it: while ibus runs, the letters are its to compose.
    ASSERT_NO_FATAL_FAILURE(pressIntoBox(keysOf("n a")));
    EXPECT_EQ(TextInputBox::buffer().text(), "");
    EXPECT_EQ(utf8(DesktopView::inputMethod()->composingText()), "\xE0\xA4\xA8");  // न
    inputMethod.stop();
    ASSERT_TRUE(pumpUntil([&] { return !DesktopView::inputMethod()->connected(); }))
        << "the box did not notice that ibus ended";
    EXPECT_EQ(utf8(DesktopView::inputMethod()->composingText()), "");
    pressInto(xWindow(), keysOf("x y"));
    ASSERT_TRUE(pumpUntil([&] { return TextInputBox::buffer().text() == "xy"; }))
        << "typing stopped with the input method: " << TextInputBox::buffer().text();
    EXPECT_EQ(receiver.keys, 0) << "keys reached the game while the box had them";
}

namespace {

constexpr const char* fcitxProfile = R"([Groups/0]
Name=Default
Default Layout=us
DefaultIM=m17n_hi_itrans

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=m17n_hi_itrans
Layout=

[Groups/0/Items/2]
Name=m17n_th_kesmanee
Layout=

[GroupOrder]
0=Default
)";

// Every input context starts with the input method on and shares its choice.
constexpr const char* fcitxConfig = R"([Behavior]
ActiveByDefault=True
ShareInputState=All
)";

} // namespace

// Fcitx 5 with its m17n engines, in a D-Bus session of the test's own.
class FcitxInputMethodTest : public ::testing::Test {
protected:
    void SetUp() override {
        TEST_NEEDS(kestrel::test::fileReadable("/usr/bin/fcitx5") &&
                       kestrel::test::fileReadable("/usr/bin/fcitx5-remote") &&
                       kestrel::test::fileReadable("/usr/lib/x86_64-linux-gnu/fcitx5/m17n.so") &&
                       kestrel::test::fileReadable(
                           "/usr/lib/x86_64-linux-gnu/gtk-3.0/3.0.0/immodules/im-fcitx5.so") &&
                       kestrel::test::fileReadable("/usr/bin/dbus-daemon") &&
                       kestrel::test::fileReadable("/usr/lib/python3/dist-packages/gi/__init__.py"),
                   "Fcitx 5 with its m17n engines and GTK module, D-Bus and GTK from Python (tools/setup.sh "
                   "installs fcitx5, fcitx5-m17n, fcitx5-frontend-gtk3, dbus, python3-gi and gir1.2-gtk-3.0)");
        ASSERT_FALSE(xsupport::ownDisplayName().empty()) << "Xvfb did not start: run tools/setup.sh";
        for (const auto& [name, value] :
             std::vector<std::pair<const char*, const char*>>{{"HOME", home.folder().c_str()},
                                                              {"XDG_CONFIG_HOME", nullptr},
                                                              {"XDG_CACHE_HOME", nullptr},
                                                              {"XDG_DATA_HOME", nullptr},
                                                              {"LC_ALL", "C.UTF-8"},
                                                              {"GTK_IM_MODULE", "fcitx"},
                                                              {"XMODIFIERS", "@im=fcitx"},
                                                              {"QT_IM_MODULE", nullptr}})
            environment.emplace_back(std::make_unique<kestrel::test::ScopedEnvironment>(name, value));
        home.write(".config/fcitx5/profile", fcitxProfile);
        home.write(".config/fcitx5/config", fcitxConfig);
        ASSERT_TRUE(bus.start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, home.path("bus.txt"),
                              true));
        ASSERT_TRUE(waitFor([&] { return kestrel::test::readWholeFile(home.path("bus.txt")).find('\n') !=
                                         std::string::npos; }));
        std::string address = kestrel::test::readWholeFile(home.path("bus.txt"));
        address.erase(address.find('\n'));
        environment.emplace_back(
            std::make_unique<kestrel::test::ScopedEnvironment>("DBUS_SESSION_BUS_ADDRESS", address.c_str()));
        ASSERT_TRUE(fcitx.start({"fcitx5", "--disable=classicui,clipboard,emoji,notificationitem,notifications,"
                                           "kimpanel,spell,quickphrase,unicode,wayland,waylandim,fcitx4frontend,"
                                           "imselector,xim,ibusfrontend"},
                                home.path("fcitx.log"), true));
        ASSERT_TRUE(control.open(address));
        ASSERT_TRUE(waitFor([&] { return !askFcitx("State").empty(); }))
            << "Fcitx did not come up: " << kestrel::test::readWholeFile(home.path("fcitx.log"));
    }
    void TearDown() override {
        TextInputBox::close();
        TextInputBox::setNotifier(nullptr);
        view.reset();
        fcitx.stop();
        bus.stop();
    }

    bool waitFor(const std::function<bool()>& done, const std::function<void()>& step = {}) {
        return xsupport::waitUntil(done, step, double(kestrel::test::peerStartGuard.count()));
    }
    // A call of Fcitx's controller: its first text (or number) answer; empty when it gives none.
    std::string askFcitx(const char* method) {
        const uint32_t serial = control.send(inputmethod::DBusLink::methodCall(
            "org.fcitx.Fcitx5", "/controller", "org.fcitx.Fcitx.Controller1", method));
        std::string answer;
        bool answered = false;
        kestrel::test::waitWithoutFrames([&] {
            if (!control.exchange()) return true;
            while (inputmethod::Message message = control.next()) {
                if (!inputmethod::answers(message.get(), serial)) continue;
                answered = !inputmethod::isError(message.get());
                answer = inputmethod::firstTextArgument(message.get());
                if (answered && answer.empty()) answer = "answered";
            }
            return answered || !answer.empty();
        });
        return answered ? answer : std::string();
    }
    // Fcitx has the GTK entry's input context, focused.
    bool entryFocused() {
        const std::string info = askFcitx("DebugInfo");
        const size_t entry = info.find("program:gtk_entry_peer.py");
        return entry != std::string::npos && info.find("focus:1", entry) < info.find('\n', entry);
    }
    void useEngine(const std::string& engine) {
        ChildProcess tool;
        ASSERT_TRUE(tool.start({"fcitx5-remote", "-s", engine}));
        ASSERT_EQ(tool.waitForExit(), 0);
        ASSERT_TRUE(waitFor([&] { return askFcitx("CurrentInputMethod") == engine; }));
    }

    void xdotool(const std::vector<std::string>& arguments) {
        ASSERT_TRUE(xsupport::runXdotool(arguments, [&] {
            if (view) view->processEvents();
        }));
    }
    void pressInto(Window window, const std::vector<std::string>& keys) {
        std::vector<std::string> arguments{"windowfocus", "--sync", std::to_string(window), "key", "--delay", "30"};
        arguments.insert(arguments.end(), keys.begin(), keys.end());
        xdotool(arguments);
    }
    Window xWindow() const { return glfwGetX11Window(view->glfwWindow()); }
    bool pumpUntil(const std::function<bool()>& done) {
        return waitFor(done, [&] { view->processEvents(); });
    }

    kestrel::test::TemporaryTree home;
    std::vector<std::unique_ptr<kestrel::test::ScopedEnvironment>> environment;
    ChildProcess bus, fcitx;
    inputmethod::DBusLink control;
    IgnoringReceiver receiver;
    std::unique_ptr<DesktopView> view;
    std::vector<std::string> completions;
};

TEST_F(FcitxInputMethodTest, TheBoxGetsWhatTheGtkEntryGetsWithTheSameKeys) {
    const std::vector<TypedCase> cases = {
        {"itrans namaste and Space", "m17n_hi_itrans", keysOf("n a m a s t e space")},
        {"itrans BackSpace while composing", "m17n_hi_itrans", keysOf("n a m a s t e BackSpace")},
        {"Thai kesmanee sawatdi", "m17n_th_kesmanee", keysOf("l semicolon y l f u")},
        {"Thai kesmanee nam", "m17n_th_kesmanee", keysOf("o h e")},
        {"Thai kesmanee vowel replaced", "m17n_th_kesmanee", keysOf("f b u")},
    };
    kestrel::test::GtkEntryPeer entry(xsupport::ownDisplayName(), kestrel::test::GtkEntryPeer::Field::singleLine,
                                      home.path("entry.log"));
    ASSERT_TRUE(entry.waitUntilReady([&] { return entryFocused(); }))
        << "the GTK entry did not come up with Fcitx: " << kestrel::test::readWholeFile(home.path("entry.log"));
    view = std::make_unique<DesktopView>(receiver, "Kestrel Game", 800, 600, SurfaceFormat{});
    ASSERT_FALSE(view->shouldClose()) << view->startupError();
    const inputmethod::InputMethodClient* inputMethod = DesktopView::inputMethod();
    ASSERT_NE(inputMethod, nullptr) << "the box speaks XIM, not Fcitx's own protocol";
    for (const TypedCase& typed : cases) {
        SCOPED_TRACE(typed.name);
        TextInputBox::close();
        xdotool({"windowfocus", "--sync", std::to_string(entry.window())});
        ASSERT_TRUE(waitFor([&] { return entryFocused(); }));
        ASSERT_NO_FATAL_FAILURE(useEngine(typed.engine));
        ASSERT_TRUE(entry.clear());
        pressInto(entry.window(), typed.keys);
        const std::optional<kestrel::test::GtkEntryPeer::State> expected = entry.settledState();
        ASSERT_TRUE(expected.has_value());
        ASSERT_TRUE(entry.moveFocusAway());
        const std::optional<kestrel::test::GtkEntryPeer::State> afterFocusLoss = entry.state();
        ASSERT_TRUE(afterFocusLoss.has_value());
        ASSERT_TRUE(entry.takeFocus());

        TextInputBox::Options options;
        options.originX = 10;
        options.originY = 20;
        options.width = 300;
        options.height = 30;
        completions.clear();
        TextInputBox::setNotifier([&](const std::string& event, const std::string& value) {
            if (event == "complete") completions.push_back(value);
        });
        TextInputBox::open(options);
        xdotool({"windowfocus", "--sync", std::to_string(xWindow())});
        ASSERT_TRUE(pumpUntil([&] { return inputMethod->focused(); }));
        const uint64_t before = inputMethod->pressesAnswered();
        pressInto(xWindow(), typed.keys);
        ASSERT_TRUE(pumpUntil([&] {
            return inputMethod->pressesAnswered() >= before + typed.keys.size() &&
                   inputMethod->keysAwaitingAnswer() == 0;
        }));
        EXPECT_EQ(TextInputBox::buffer().text(), expected->text);
        std::string composing;
        convertUtf32ToUtf8(inputMethod->composingText(), composing);
        EXPECT_EQ(composing, expected->preedit);
        // Completing the box, as the entry lost its focus.
        xdotool({"mousemove", "--window", std::to_string(xWindow()), "700", "100", "click", "1"});
        ASSERT_TRUE(pumpUntil([&] { return !completions.empty(); }));
        EXPECT_EQ(completions, std::vector<std::string>{afterFocusLoss->text});
    }
}
