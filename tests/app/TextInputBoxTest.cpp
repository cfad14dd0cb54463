// The input box beside the platform's own text field: the same keys, typed on
// the test's own display into a GTK 3 entry (or text view) and into the box
// of a real window, leave the same text, the caret where the entry has it.
// Each case ends by typing a marker character, which lands at the caret (or
// in place of the selection) in both, so the text shows where the caret was;
// its arrival also tells that the box has handled every key before it.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/DesktopView.h"
#include "app/TextInputBox.h"
#include "core/TextEncoding.h"
#include "app/X11Clipboard.h"
#include "tests/support/ClipboardOwner.h"
#include "tests/support/GtkEntryPeer.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryTree.h"
#include "tests/support/TestNeeds.h"
#include "tests/support/XSupport.h"

// Declared by hand in place of GLFW's native access header. The C linkage has to stay, or the
// linker would look for a C++ name that GLFW does not export.
extern "C" Window glfwGetX11Window(GLFWwindow* window);

using namespace kestrel;
using kestrel::test::ClipboardOwner;
using kestrel::test::GtkEntryPeer;

namespace {

// Stands in for the game behind the view. It drops every event but counts the keys, so that
// compare() can tell whether a key meant for the box went on to the game as well.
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

// One step of a case: text typed character by character, or named keys pressed.
struct Step {
    enum Kind { type, key } kind;
    // For a type step this holds one string with the whole text, and mapCharacters() reads only
    // that first element. For a key step it holds xdotool key names, pressed in order, such as
    // "Home" or "shift+Left".
    std::vector<std::string> what;
};
Step typed(const std::string& text) { return {Step::type, {text}}; }
Step keys(std::vector<std::string> names) { return {Step::key, std::move(names)}; }

// The name appears in failure messages. The steps leave out the marker, which compare() adds to
// its own copy.
struct Case {
    const char* name;
    std::vector<Step> steps;
};

// Typed last: a character no case types otherwise.
const std::string marker = "|";

// Owns one real window for each test and drives it from outside through xdotool. The box itself is
// reached through static functions, so its state outlives the fixture and has to be put back in
// TearDown(). Window, box and clipboard advance only while view->processEvents() runs, which is
// why every wait in these tests goes through pumpUntil() or xdotool().
class TextInputBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        TEST_NEEDS(kestrel::test::fileReadable("/usr/lib/python3/dist-packages/gi/__init__.py") &&
                       kestrel::test::fileReadable("/usr/lib/x86_64-linux-gnu/girepository-1.0/Gtk-3.0.typelib"),
                   "GTK 3 from Python (tools/setup.sh installs python3-gi and gir1.2-gtk-3.0)");
        ASSERT_FALSE(xsupport::ownDisplayName().empty()) << "Xvfb did not start: run tools/setup.sh";
        ASSERT_NE(x.get(), nullptr) << "cannot connect to the test's own X display";
        // No input method on either side: keys reach both fields as they are.
        environment.emplace_back(std::make_unique<kestrel::test::ScopedEnvironment>("GTK_IM_MODULE", "gtk-im-context-simple"));
        // The variables have to be set before the window and the entry are created, because
        // toolkits read their input method settings at startup. The objects are members, so the
        // settings last for the whole test.
        environment.emplace_back(std::make_unique<kestrel::test::ScopedEnvironment>("XMODIFIERS", "@im=none"));
        environment.emplace_back(std::make_unique<kestrel::test::ScopedEnvironment>("LC_ALL", "C.UTF-8"));
        view = std::make_unique<DesktopView>(receiver, "Kestrel Game", 800, 600, SurfaceFormat{});
        ASSERT_FALSE(view->shouldClose()) << view->startupError();
        // X refuses to give the focus to a window that is not viewable, so send() could fail if it
        // came before the window is mapped. Mapping is asynchronous, hence the wait.
        ASSERT_TRUE(pumpUntil([&] {
            XWindowAttributes attributes{};
            return XGetWindowAttributes(x.get(), xWindow(), &attributes) && attributes.map_state == IsViewable;
        }));
    }
    // The notifier set by openBox() refers to this fixture's inputs, so it must be gone before the
    // fixture is. The box is closed while its view still exists. After a SetUp() that failed early
    // the view is null, and the reset does nothing.
    void TearDown() override {
        TextInputBox::close();
        TextInputBox::setNotifier(nullptr);
        view.reset();
    }

    Window xWindow() const { return glfwGetX11Window(view->glfwWindow()); }
    // Handles the view's events between checks of the condition. Sleeping instead would never end
    // for most conditions here, since the keys and the clipboard traffic they wait for are handled
    // on this same thread. Returns false once the guard time has run out, so callers assert the
    // result.
    bool pumpUntil(const std::function<bool()>& done) {
        return xsupport::waitUntil(done, [&] { view->processEvents(); },
                                   double(kestrel::test::peerStartGuard.count()));
    }
    // Events are handled while xdotool runs, so the window keeps up with the typing and a
    // clipboard request can begin before the command returns. The assertion ends only this helper;
    // a caller that must stop has to check for the failure itself.
    void xdotool(const std::vector<std::string>& arguments) {
        ASSERT_TRUE(xsupport::runXdotool(arguments, [&] { view->processEvents(); }));
    }
    // Puts each character the steps type that no key has on a spare key of
    // its own, before any of them is typed: xdotool would otherwise map one
    // for each character while typing, and a field that looks its key up
    // after that mapping changed again would get another character.
    void mapCharacters(const std::vector<Step>& steps) {
        int first = 0, last = 0, perKey = 0;
        XDisplayKeycodes(x.get(), &first, &last);
        // The table has one row of perKey keysyms for each keycode, starting at first: level l of
        // key k is at (k - first) * perKey + l. Xlib allocates it, and it is freed below before
        // the next assertion can leave the function.
        KeySym* table = XGetKeyboardMapping(x.get(), KeyCode(first), last - first + 1, &perKey);
        ASSERT_NE(table, nullptr);
        // In X a Latin-1 character is its own keysym, and other characters have 0x1000000 added:
        // "a" is 0x61, while the combining accent U+0301 becomes 0x1000301.
        auto keysymOf = [](char32_t c) { return KeySym(c < 0x100 ? c : 0x1000000 | c); };
        // Looked for once only. After the first case these keys carry characters, so a second
        // search would no longer find them empty and the next case would run short of keys.
        if (spareKeys.empty()) {
            for (int key = first; key <= last; ++key) {
                bool empty = true;
                // A key counts as spare only if all its levels are empty; one symbol on a shifted
                // level is enough to leave it alone.
                for (int level = 0; level < perKey; ++level) empty = empty && table[(key - first) * perKey + level] == NoSymbol;
                if (empty) spareKeys.push_back(KeyCode(key));
            }
        }
        std::vector<KeySym> wanted;
        for (const Step& step : steps) {
            if (step.kind != Step::type) continue;
            std::u32string characters;
            // Works on code points, not on letters as the reader sees them: an e followed by a
            // combining accent needs two keysyms, since xdotool types them as two characters.
            appendUtf8CodePoints(step.what.front().data(), step.what.front().data() + step.what.front().size(), characters);
            for (const char32_t c : characters) {
                const KeySym keysym = keysymOf(c);
                // A character that occurs twice in the steps needs only one key, so what was
                // already collected is checked first.
                const bool onSpare = std::find(wanted.begin(), wanted.end(), keysym) != wanted.end();
                bool onKey = false;
                // Searches every level of every key. Index i belongs to row i / perKey: with 7
                // levels and a first keycode of 8, i = 15 is in row 2, keycode 10. Spare keys do
                // not count as having the character, because what they hold is left from the case
                // before and is overwritten below.
                for (int i = 0; i < (last - first + 1) * perKey && !onKey; ++i) {
                    const bool spare = std::find(spareKeys.begin(), spareKeys.end(), KeyCode(first + i / perKey)) != spareKeys.end();
                    onKey = !spare && table[i] == keysym;
                }
                if (!onSpare && !onKey) wanted.push_back(keysym);
            }
        }
        XFree(table);
        ASSERT_LE(wanted.size(), spareKeys.size()) << "more characters than spare keys";
        // All spare keys are rewritten, also those not needed now, so nothing of an earlier case
        // remains on them. The character goes on the first two levels, which makes it come out the
        // same with and without Shift.
        for (size_t i = 0; i < spareKeys.size(); ++i) {
            std::vector<KeySym> levels(size_t(perKey), NoSymbol);
            if (i < wanted.size()) levels[0] = levels[1] = wanted[i];
            XChangeKeyboardMapping(x.get(), spareKeys[i], perKey, levels.data(), 1);
        }
        // xdotool has a connection of its own, and the server keeps no order between connections.
        // Waiting until the server has handled the changes ensures that the new mapping is in
        // place before the first key is typed.
        XSync(x.get(), False);
    }

    // Both fields get their keys through this function, so they see the same commands with the
    // same delay. Characters that are on no key must have been through mapCharacters() first; the
    // cases that type only plain Latin letters call it directly.
    void send(Window window, const std::vector<Step>& steps) {
        // The keys go to whichever window has the focus, so --sync waits for the change to happen
        // before any is sent.
        xdotool({"windowfocus", "--sync", std::to_string(window)});
        for (const Step& step : steps) {
            std::vector<std::string> arguments{step.kind == Step::type ? "type" : "key", "--delay", "30"};
            // A key step passes all its names in one command, such as key --delay 30 Home Right
            // Delete. A type step passes its text as a single argument, spaces included.
            arguments.insert(arguments.end(), step.what.begin(), step.what.end());
            xdotool(arguments);
        }
    }

    // What each case leaves in the entry and in the box; both start empty.
    void compare(GtkEntryPeer::Field field, const std::vector<Case>& cases) {
        // One entry serves all cases of the call and is cleared between them. Its log lies in the
        // temporary tree and is printed if it does not become ready.
        GtkEntryPeer entry(xsupport::ownDisplayName(), field, home.path("gtk.log"));
        ASSERT_TRUE(entry.waitUntilReady()) << kestrel::test::readWholeFile(home.path("gtk.log"));
        for (const Case& c : cases) {
            std::vector<Step> steps = c.steps;
            steps.push_back(typed(marker));

            // Done once for both fields, before either is typed into, so the mapping does not
            // change between the entry's turn and the box's.
            ASSERT_NO_FATAL_FAILURE(mapCharacters(steps)) << c.name;
            ASSERT_TRUE(entry.clear()) << c.name;
            send(entry.window(), steps);
            // The entry is a separate program, so its state is read only once it has settled. The
            // box's turn comes after that, when the focus may move away.
            const std::optional<GtkEntryPeer::State> platform = entry.settledState();
            ASSERT_TRUE(platform.has_value()) << c.name;

            // Closing and opening again gives an empty box with no caret position or selection
            // left from the last case.
            TextInputBox::close();
            TextInputBox::Options options;
            options.multiple = field == GtkEntryPeer::Field::multiLine;
            options.originX = 10;
            options.originY = 20;
            options.width = 400;
            options.height = options.multiple ? 200 : 30;
            TextInputBox::open(options);
            send(xWindow(), steps);
            // Keys arrive in order, so a box that holds the marker has handled all the steps
            // before it. Comparing sooner could catch the text half typed.
            ASSERT_TRUE(pumpUntil([&] { return TextInputBox::buffer().text().find(marker) != std::string::npos; }))
                << c.name << ": the marker never reached the box; it holds " << TextInputBox::buffer().text();
            EXPECT_EQ(TextInputBox::buffer().text(), platform->text) << c.name;
            EXPECT_EQ(TextInputBox::buffer().caret(), platform->caret) << c.name;
        }
        // The count is never reset, so this covers every case of the call at once.
        EXPECT_EQ(receiver.keys, 0) << "keys reached the game while the box had them";
    }

    // Opens the box afresh and records every text it reports as "input".
    void openBox(const std::string& text, int32_t maxLength = 0, bool multiple = false,
                 const std::string& inputType = "text") {
        // The old box is closed before the record is cleared, so nothing it may still report
        // counts for the new one.
        TextInputBox::close();
        inputs.clear();
        TextInputBox::setNotifier([&](const std::string& event, const std::string& value) {
            if (event == "input") inputs.push_back(value);
        });
        TextInputBox::Options options;
        options.defaultValue = text;
        // With 0 the box sets no length of its own, and a paste is then held only by
        // TextInputBox::pasteByteLimit.
        options.maxLength = maxLength;
        options.multiple = multiple;
        options.inputType = inputType;
        options.originX = 10;
        options.originY = 20;
        options.width = 400;
        options.height = multiple ? 200 : 30;
        TextInputBox::open(options);
    }
    void pressInBox(const std::vector<std::string>& names) { send(xWindow(), {keys(names)}); }
    // Pastes into the box and waits until the paste has its answer or has given up.
    void pasteIntoBox() {
        pressInBox({"ctrl+v"});
        // A paste is a request to another program, so the text is not there when the key has been
        // handled. The end of the request says nothing about success; callers look at boxText()
        // for that.
        ASSERT_TRUE(pumpUntil([&] { return !view->clipboard()->isRequestPending(); }));
    }
    std::string boxText() const { return TextInputBox::buffer().text(); }

    const xsupport::Display& x = xsupport::ownDisplay();
    kestrel::test::TemporaryTree home;
    std::vector<std::string> inputs;
    std::vector<std::unique_ptr<kestrel::test::ScopedEnvironment>> environment;
    // Declared before the view, which is given a reference to it, so it is destroyed after the
    // view.
    IgnoringReceiver receiver;
    std::unique_ptr<DesktopView> view;
    // Keycodes that were empty at the first mapCharacters() call, kept because later calls fill
    // them.
    std::vector<KeyCode> spareKeys;
};

} // namespace

// No expected text is written in these comparing tests: the entry is the reference, and the marker
// makes the caret visible. In "typing at the caret", "ac", Left and "b" put the marker after the
// b, giving "ab|c". The emoji literal is split before its b because a hex escape takes in every
// hex digit that follows, and b is one.
TEST_F(TextInputBoxTest, LatinCaretMovesAndErasesAsTheEntryDoes) {
    compare(GtkEntryPeer::Field::singleLine,
            {
                {"Left", {typed("abc"), keys({"Left"})}},
                {"Home", {typed("abc"), keys({"Home"})}},
                {"Home Right End Left Left", {typed("abcd"), keys({"Home", "Right", "End", "Left", "Left"})}},
                {"Left at the start stays", {typed("ab"), keys({"Home", "Left", "Left"})}},
                {"Right at the end stays", {typed("ab"), keys({"Left", "Right", "Right"})}},
                {"typing at the caret", {typed("ac"), keys({"Left"}), typed("b")}},
                {"BackSpace at the caret", {typed("abc"), keys({"Left", "BackSpace"})}},
                {"Delete at the caret", {typed("abc"), keys({"Home", "Delete"})}},
                {"Delete at the end", {typed("abc"), keys({"Delete"})}},
                {"an accent moves with its letter", {typed("ae\xCC\x81z"), keys({"Left", "Left"})}},
                {"BackSpace takes a Latin letter with its accent", {typed("ae\xCC\x81"), keys({"BackSpace"})}},
                {"Delete takes a letter with its accent", {typed("ae\xCC\x81z"), keys({"Home", "Right", "Delete"})}},
                {"emoji", {typed("a\xF0\x9F\x98\x80" "b"), keys({"Left", "Left", "BackSpace"})}},
                {"Hangul syllables", {typed("\xED\x95\x9C\xEA\xB5\xAD"), keys({"Left", "BackSpace"})}},
            });
}

// Where a selection is left, the marker replaces it: "abcd" with Shift+Left twice ends as "ab|",
// and with Ctrl+A as "|" alone. Where an arrow ends the selection, the marker shows at which end
// the caret stayed: Left after the same two keys gives "ab|cd".
TEST_F(TextInputBoxTest, SelectionIsReplacedAsInTheEntry) {
    compare(GtkEntryPeer::Field::singleLine,
            {
                {"Shift+Left twice", {typed("abcd"), keys({"shift+Left", "shift+Left"})}},
                {"Shift+Home", {typed("abcd"), keys({"Left", "shift+Home"})}},
                {"Shift+End", {typed("abcd"), keys({"Home", "Right", "shift+End"})}},
                {"Ctrl+A", {typed("abcd"), keys({"Left", "ctrl+a"})}},
                {"Left ends a selection at its left end", {typed("abcd"), keys({"shift+Left", "shift+Left", "Left"})}},
                {"Right ends a selection at its right end", {typed("abcd"), keys({"shift+Home", "Right"})}},
                {"BackSpace erases a selection", {typed("abcd"), keys({"Left", "shift+Left", "shift+Left", "BackSpace"})}},
                {"Delete erases a selection", {typed("abcd"), keys({"Home", "shift+Right", "Delete"})}},
                {"Ctrl+Right and Ctrl+Left by word", {typed("one two three"), keys({"Home", "ctrl+Right", "ctrl+Right", "ctrl+Left"})}},
            });
}

// The strings hold their letters in the order typed, while the arrows move by what is seen. Text
// in a right-to-left script ends at the left, so Right leads from its end back into it. In mixed
// text the two orders part at each change of script, and these cases send the caret across such
// borders. The texts are compared in typing order, so a marker on the wrong side of a border
// shows.
TEST_F(TextInputBoxTest, RightToLeftAndMixedTextAsTheEntryOrdersIt) {
    compare(GtkEntryPeer::Field::singleLine,
            {
                {"Hebrew Home", {typed("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"), keys({"Home"}), typed("\xD7\x94")}},
                {"Hebrew Right", {typed("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"), keys({"Right"})}},
                {"Hebrew Left at the end", {typed("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"), keys({"Left"})}},
                {"Hebrew Right Right Left", {typed("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"), keys({"Right", "Right", "Right", "Left"})}},
                {"Arabic Right", {typed("\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"), keys({"Right", "Right"})}},
                {"Arabic with digits", {typed("\xD8\xB1\xD9\x82\xD9\x85 123"), keys({"Right", "Right", "Right", "Right", "Right"})}},
                {"Latin then Hebrew, Left", {typed("abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"), keys({"Left", "Left", "Left"})}},
                {"Latin then Hebrew, from the start", {typed("abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"), keys({"Home", "Right", "Right", "Right", "Right", "Right", "Right"})}},
                {"Hebrew then Latin, Left", {typed("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D abc"), keys({"Left", "Left", "Left", "Left"})}},
                {"Hebrew then Latin, Right", {typed("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D abc"), keys({"Right", "Right", "Right", "Right", "Right"})}},
                {"Latin, Hebrew, Latin", {typed("ab \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D cd"), keys({"Home", "Right", "Right", "Right", "Right", "Right", "Right", "Right"})}},
                {"Hebrew selection", {typed("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"), keys({"shift+Right", "shift+Right"})}},
                {"Hebrew points", {typed("\xD7\xA9\xD6\xB8\xD7\x9C\xD7\x95\xD6\xB9\xD7\x9D"), keys({"Right", "Right", "BackSpace"})}},
                // Shin dot typed before the dagesh: BackSpace takes the last
                // point in their canonical order, the shin dot.
                {"Hebrew points out of order", {typed("\xD7\xA9\xD7\x81\xD6\xBC"), keys({"BackSpace"})}},
                // Alef with madda above decomposes: BackSpace leaves the alef.
                {"Arabic alef with madda", {typed("\xD8\xA8\xD8\xA2"), keys({"BackSpace"})}},
            });
}

TEST_F(TextInputBoxTest, DevanagariClustersAsTheEntryHasThem) {
    // Six code points of three bytes each, but fewer places where the caret may stand, since signs
    // and joined consonants belong to the letter before or after them. Moving and erasing need not
    // use the same unit, so Left, Delete and BackSpace each have cases of their own.
    const std::string hindi = "\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80";  // हिन्दी
    const std::string kshatriya = "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7\xE0\xA4\xA4\xE0\xA5\x8D\xE0\xA4\xB0\xE0\xA4\xBF\xE0\xA4\xAF";  // क्षत्रिय
    compare(GtkEntryPeer::Field::singleLine,
            {
                {"Left Delete", {typed(hindi), keys({"Left", "Delete"})}},
                {"BackSpace after a vowel sign", {typed(hindi), keys({"BackSpace"})}},
                {"BackSpace inside a conjunct", {typed(hindi), keys({"Left", "BackSpace"})}},
                {"Left Left Left", {typed(hindi), keys({"Left", "Left", "Left"})}},
                {"Home Right Delete", {typed(kshatriya), keys({"Home", "Right", "Delete"})}},
                {"Left twice in conjuncts", {typed(kshatriya), keys({"Left", "Left"})}},
                {"Shift+Left over a cluster", {typed(hindi), keys({"shift+Left"})}},
                // QA is KA with nukta composed: BackSpace leaves KA.
                {"BackSpace on a composed letter", {typed("\xE0\xA4\xB9\xE0\xA5\x98"), keys({"BackSpace"})}},
            });
}

// Line breaks are typed as the Return key in steps of their own. "ab", Return, "c", then Left and
// BackSpace erase the break, and the marker gives "ab|c". In the last case Return takes the place
// of the selected c and leaves the marker on a new second line. Cases with Up and Down have lines
// of different length, so a caret that forgot its column would show.
TEST_F(TextInputBoxTest, LinesOfAMultiLineBoxAsTheTextView) {
    compare(GtkEntryPeer::Field::multiLine,
            {
                {"Up", {typed("abcd"), keys({"Return"}), typed("ef"), keys({"Up"})}},
                {"Up then Down keeps the column", {typed("abcd"), keys({"Return"}), typed("ef"), keys({"Return"}), typed("ghij"), keys({"Up", "Up", "Down"})}},
                {"Home and End of a line", {typed("abc"), keys({"Return"}), typed("def"), keys({"Left", "Home", "Up", "End"})}},
                {"Left at a line start", {typed("ab"), keys({"Return"}), typed("c"), keys({"Left", "Left"})}},
                {"Right at a line end", {typed("ab"), keys({"Return"}), typed("c"), keys({"Up", "End", "Right"})}},
                {"BackSpace joins lines", {typed("ab"), keys({"Return"}), typed("c"), keys({"Left", "BackSpace"})}},
                {"Up on the first line", {typed("abc"), keys({"Left", "Up"})}},
                {"Down on the last line", {typed("abc"), keys({"Return"}), typed("d"), keys({"Up", "Home", "Down", "Down"})}},
                {"Shift+Up", {typed("abc"), keys({"Return"}), typed("def"), keys({"shift+Up"})}},
                {"Enter replaces a selection", {typed("abc"), keys({"shift+Left", "Return"})}},
            });
}

// Runs the clipboard in both directions between two programs: first the box owns it and the entry
// asks, then the entry owns it and the box asks. The password part comes last because it relies on
// the entry still owning "from entry".
TEST_F(TextInputBoxTest, CopyCutAndPasteWithThePlatformsEntry) {
    GtkEntryPeer entry(xsupport::ownDisplayName(), GtkEntryPeer::Field::singleLine, home.path("gtk.log"));
    ASSERT_TRUE(entry.waitUntilReady()) << kestrel::test::readWholeFile(home.path("gtk.log"));
    // What the entry pastes, once it has it: the box answers while frames run.
    auto entryPastes = [&](const std::string& expected) {
        EXPECT_TRUE(entry.clear());
        send(entry.window(), {keys({"ctrl+v"})});
        std::string got;
        EXPECT_TRUE(pumpUntil([&] {
            const std::optional<GtkEntryPeer::State> state = entry.state();
            got = state ? state->text : "";
            return got == expected;
        })) << "the entry pasted " << got << " where " << expected << " was copied";
    };
    // The second field is what the box holds afterwards. An empty one marks a cut, and the
    // expected number of "input" reports follows from it: one for a cut, none for a copy.
    struct Copy { std::vector<std::string> keys; std::string left; };
    const Copy copies[] = {
        {{"ctrl+c"}, "copy me"},
        {{"ctrl+Insert"}, "copy me"},
        {{"ctrl+x"}, ""},
        {{"shift+Delete"}, ""},
    };
    for (const Copy& copy : copies) {
        openBox("copy me");
        // The box opens with the caret at the end, so this selects the whole text.
        pressInBox({"shift+Home"});
        pressInBox(copy.keys);
        EXPECT_EQ(boxText(), copy.left) << copy.keys.front();
        EXPECT_EQ(inputs.size(), copy.left.empty() ? 1u : 0u) << copy.keys.front();
        EXPECT_TRUE(view->clipboard()->ownsClipboard()) << copy.keys.front();
        entryPastes("copy me");
    }

    // The entry's text pasted into the box, in place of its selection.
    for (const char* pasteKey : {"ctrl+v", "shift+Insert"}) {
        ASSERT_TRUE(entry.clear());
        send(entry.window(), {typed("from entry"), keys({"ctrl+a", "ctrl+c"})});
        // The entry's claim reaches the box as an event. Going on before it is handled could let
        // the box treat the clipboard as still its own and paste its old text.
        ASSERT_TRUE(pumpUntil([&] { return !view->clipboard()->ownsClipboard(); })) << pasteKey;
        openBox("a b");
        // Left puts the caret before the b, and Shift+Left selects the space, so the paste has to
        // replace that space: "a b" becomes "afrom entryb".
        pressInBox({"Left", "shift+Left"});
        pressInBox({pasteKey});
        ASSERT_TRUE(pumpUntil([&] { return boxText() == "afrom entryb"; })) << pasteKey << ": " << boxText();
        // Replacing the selection and inserting the text is one edit, reported once, with no text
        // in between.
        EXPECT_EQ(inputs, std::vector<std::string>{"afrom entryb"}) << pasteKey;
    }

    // A password box neither copies nor cuts: the clipboard keeps what it had.
    openBox("secret", 0, false, "password");
    pressInBox({"ctrl+a", "ctrl+c", "ctrl+x", "shift+Delete", "ctrl+Insert"});
    EXPECT_EQ(boxText(), "secret");
    // Ownership is what a copy would have changed, so this holds even if the box had copied the
    // same text.
    EXPECT_FALSE(view->clipboard()->ownsClipboard());
    entryPastes("from entry");
    // It pastes.
    pressInBox({"End"});
    // End has dropped the selection that ctrl+a left, so the pasted text is added after "secret"
    // and does not replace it.
    pasteIntoBox();
    EXPECT_EQ(boxText(), "secretfrom entry");
}

TEST_F(TextInputBoxTest, ALongCopyReachesTheTextViewInPieces) {
    // This local hides the fixture's view, so the window is written this->view for the rest of the
    // test.
    GtkEntryPeer view(xsupport::ownDisplayName(), GtkEntryPeer::Field::multiLine, home.path("gtk.log"));
    ASSERT_TRUE(view.waitUntilReady()) << kestrel::test::readWholeFile(home.path("gtk.log"));
    // More than one piece: the text view takes it piece by piece.
    std::string text;
    // Every line carries its number, so a piece that is lost, repeated or out of order makes the
    // texts differ.
    for (int line = 0; text.size() < 3 * X11Clipboard::pieceBytes; ++line)
        text += "line " + std::to_string(line) + " of a long text that another program pastes\n";
    openBox(text, 0, true);
    pressInBox({"ctrl+a", "ctrl+c"});
    ASSERT_TRUE(this->view->clipboard()->ownsClipboard());
    {
        // Asked for it, the box answers that it sends its text in pieces (INCR).
        Display* display = x.get();
        // A selection is delivered as a property on a window of the one who asks. The window never
        // needs to be shown for that.
        const Window requestor = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        const Atom property = XInternAtom(display, "KESTREL_TEST_PASTE", False);
        XConvertSelection(display, XInternAtom(display, "CLIPBOARD", False), XInternAtom(display, "UTF8_STRING", False),
                          property, requestor, CurrentTime);
        XFlush(display);
        XEvent notice{};
        ASSERT_TRUE(pumpUntil([&] { return XCheckTypedWindowEvent(display, requestor, SelectionNotify, &notice); }));
        // The owner names the property it wrote to; None here would mean that it refused the
        // request.
        ASSERT_EQ(notice.xselection.property, property);
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* size = nullptr;
        // The property is read without deleting it. Deleting it is how the asking side tells the
        // owner to send the first piece, so here only the announcement is looked at and the
        // transfer stays unstarted.
        ASSERT_EQ(XGetWindowProperty(display, requestor, property, 0, 1, False, AnyPropertyType, &type, &format, &items,
                                     &after, &size), Success);
        EXPECT_EQ(type, XInternAtom(display, "INCR", False));
        // Xlib hands out items of format 32 as long, whatever the size of a long, hence the cast.
        // The number announced is a lower bound for the size, so it is compared with >= and not
        // for equality.
        EXPECT_TRUE(size && format == 32 && items == 1 && size_t(*reinterpret_cast<long*>(size)) >= text.size())
            << "the size the answer announces";
        if (size) XFree(size);
        XDestroyWindow(display, requestor);
        XFlush(display);
    }
    // The window that asked first is gone with its transfer never begun; the box must still serve
    // this second request in full.
    send(view.window(), {keys({"ctrl+v"})});
    size_t got = 0;
    EXPECT_TRUE(pumpUntil([&] {
        const std::optional<GtkEntryPeer::State> state = view.state();
        got = state ? state->text.size() : 0;
        return state && state->text == text;
    })) << "the text view has " << got << " of " << text.size() << " bytes";
}

TEST_F(TextInputBoxTest, AnOwnerThatNeverAnswersGivesNothingWhileFramesGoOn) {
    // The control: an owner that answers at once.
    {
        ClipboardOwner owner(xsupport::ownDisplayName(), ClipboardOwner::Answer::whole, "short text", 10);
        ASSERT_TRUE(owner.owns());
        openBox("");
        pasteIntoBox();
        // Shows that the paste works at all, so that an empty result further down can be put down
        // to the silent owner.
        EXPECT_EQ(boxText(), "short text");
    }
    ClipboardOwner owner(xsupport::ownDisplayName(), ClipboardOwner::Answer::never, "unsaid", 6);
    ASSERT_TRUE(owner.owns());
    openBox("");
    // Not pasteIntoBox(), which would return only after the request has ended; the test has to act
    // while it is pending.
    pressInBox({"ctrl+v"});
    ASSERT_TRUE(pumpUntil([&] { return owner.requests() > 0; })) << "the owner was never asked";
    // Frames go on while the owner keeps its answer: the view handles its
    // events again and again, and a key typed meanwhile edits the box.
    size_t framesWhileWaiting = 0;
    send(xWindow(), {typed("x")});
    ASSERT_TRUE(pumpUntil([&] {
        // Counted once for each check of the condition, and events are handled between checks. A
        // view that blocked until the answer time was over would leave the count at 0 or 1.
        if (view->clipboard()->isRequestPending()) ++framesWhileWaiting;
        return !view->clipboard()->isRequestPending();
    }));
    EXPECT_GT(framesWhileWaiting, 1u);
    EXPECT_EQ(boxText(), "x") << "the silent owner's paste gave something";
    // The typed x is the only edit reported; giving up the paste reports nothing.
    EXPECT_EQ(inputs, std::vector<std::string>{"x"});
}

TEST_F(TextInputBoxTest, AnOwnerStillWritingItsAnswerInPartsIsWaitedFor) {
    using Clock = std::chrono::steady_clock;
    // This owner writes only when told to. Its text is "part " repeated to 1000 bytes, and the
    // test takes just the first 30 of them.
    ClipboardOwner owner(xsupport::ownDisplayName(), ClipboardOwner::Answer::whenTold, "part ", 1000);
    ASSERT_TRUE(owner.owns());
    openBox("");
    pressInBox({"ctrl+v"});
    ASSERT_TRUE(pumpUntil([&] { return owner.requests() > 0; })) << "the owner was never asked";
    // The parts come more than half the answer time apart: the answer takes
    // longer than the answer time in all, but the owner is never that long silent.
    // Frames go on until that time has passed: the time is what is tested.
    const Clock::time_point asked = Clock::now();
    for (int part = 0; part < 3; ++part) {
        ASSERT_TRUE(owner.writePart(10));
        // Each wait is 3/5 of the answer time, so no single silence reaches the limit, while the
        // three together come to 9/5 of it. A limit on the whole answer would end the request
        // during the second wait; one that starts again with each part does not.
        const Clock::time_point next = Clock::now() + X11Clipboard::answerTime * 3 / 5;
        // Stops early if the request ends, so that the assertion after it names the part at which
        // the box gave up.
        ASSERT_TRUE(pumpUntil([&] { return !view->clipboard()->isRequestPending() || Clock::now() >= next; }));
        ASSERT_TRUE(view->clipboard()->isRequestPending()) << "given up after part " << part + 1;
    }
    EXPECT_GT(Clock::now() - asked, X11Clipboard::answerTime);
    ASSERT_TRUE(owner.endAnswer());
    ASSERT_TRUE(pumpUntil([&] { return !view->clipboard()->isRequestPending(); }));
    // Three parts of 10 bytes make 30, which is "part " six times.
    EXPECT_EQ(boxText(), "part part part part part part ");

    // The control: a part, and then silence, is given up.
    openBox("");
    pressInBox({"ctrl+v"});
    // The count goes on from the first paste, so the second request is the one that takes it past
    // 1.
    ASSERT_TRUE(pumpUntil([&] { return owner.requests() > 1; }));
    ASSERT_TRUE(owner.writePart(10));
    ASSERT_TRUE(pumpUntil([&] { return !view->clipboard()->isRequestPending(); }));
    // The 10 bytes that did arrive are dropped: a paste is entered whole or not at all when its
    // owner falls silent.
    EXPECT_EQ(boxText(), "") << "an owner that stopped writing gave its part";
    EXPECT_TRUE(inputs.empty());
}

TEST_F(TextInputBoxTest, AHundredMegabytePasteIsCutToWhatTheBoxTakes) {
    constexpr size_t hundredMegabytes = 100u * 1024 * 1024;
    const std::string digits = "0123456789";
    // Builds the text the owner offers, up to any length: for 12 it joins the digits twice and
    // cuts the 20 characters to "012345678901".
    auto repeatedDigits = [&](size_t count) {
        std::string text;
        while (text.size() < count) text += digits;
        return text.substr(0, count);
    };
    // piecesAtMost is compared for equality, so for the owners that send in pieces it is the exact
    // number expected.
    struct Case { ClipboardOwner::Answer answer; int32_t maxLength; size_t kept; size_t piecesAtMost; };
    // A limit of 12 fits in the first piece of 4096 bytes, so one piece is all that may be sent.
    // With no limit the box takes pasteByteLimit bytes, which is that many bytes divided by 4096
    // in pieces.
    const Case cases[] = {
        {ClipboardOwner::Answer::whole, 12, 12, 0},
        {ClipboardOwner::Answer::whole, 0, TextInputBox::pasteByteLimit, 0},
        // In pieces of 4 KiB: only the pieces the box takes are asked for.
        {ClipboardOwner::Answer::inPieces, 12, 12, 1},
        {ClipboardOwner::Answer::inPieces, 0, TextInputBox::pasteByteLimit, TextInputBox::pasteByteLimit / 4096},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.answer == ClipboardOwner::Answer::whole ? "whole" : "in pieces") +
                                 ", limit " + std::to_string(c.maxLength);
        ClipboardOwner owner(xsupport::ownDisplayName(), c.answer, digits, hundredMegabytes, 4096);
        ASSERT_TRUE(owner.owns()) << name;
        openBox("", c.maxLength);
        pasteIntoBox();
        EXPECT_EQ(boxText().size(), c.kept) << name;
        // Compared inside EXPECT_TRUE so that a failure does not print two very long texts; the
        // size is checked on its own above.
        EXPECT_TRUE(boxText() == repeatedDigits(c.kept)) << name;
        // However many pieces arrive, the paste is one edit and is reported once.
        EXPECT_EQ(inputs.size(), 1u) << name;
        if (c.answer == ClipboardOwner::Answer::inPieces) {
            EXPECT_EQ(owner.piecesSent(), c.piecesAtMost) << name;
            // A transfer is finished when the owner has sent everything. The box must stop asking
            // long before that, or it would fetch 100 MB only to throw nearly all of it away.
            EXPECT_EQ(owner.transfersFinished(), 0u) << name << ": the whole answer was taken";
        }
    }
    // The control: a short answer in pieces is taken whole.
    ClipboardOwner owner(xsupport::ownDisplayName(), ClipboardOwner::Answer::inPieces, digits, 25, 10);
    // The 25 bytes come in pieces of 10, 10 and 5, below any limit, so here the transfer does run
    // to its end.
    openBox("");
    pasteIntoBox();
    EXPECT_EQ(boxText(), repeatedDigits(25));
    EXPECT_EQ(owner.transfersFinished(), 1u);
}

TEST_F(TextInputBoxTest, PastedTextIsCleanedOfWhatTheBoxCannotHold) {
    struct Case { ClipboardOwner::Answer answer; std::string given; bool multiple; std::string kept; };
    // The first text is given with its length, 7, because the NUL in it would otherwise end the
    // string. Its literal is split after \xFF, since the c that follows is a hex digit too. The
    // NUL and the tab vanish, and the invalid byte becomes the three bytes of U+FFFD. In the line
    // break cases \r\n counts as one break and a lone \r as one as well.
    const Case cases[] = {
        // Invalid UTF-8 replaced, NULs and other control characters left out.
        {ClipboardOwner::Answer::whole, std::string("a\0b\xFF" "c\td", 7), false, "ab\xEF\xBF\xBD" "cd"},
        // A single-line box takes the first line; a multi-line one every line, its breaks its own.
        {ClipboardOwner::Answer::whole, "one\r\ntwo\rthree\nfour", false, "one"},
        {ClipboardOwner::Answer::whole, "one\r\ntwo\rthree\nfour", true, "one\ntwo\nthree\nfour"},
        // A program that gives Latin-1 only.
        {ClipboardOwner::Answer::latin1Only, "caf\xE9", false, "caf\xC3\xA9"},
        // A character cut short by the owner is replaced too.
        {ClipboardOwner::Answer::whole, "ok\xF0\x9F\x98", false, "ok\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        // The length is exactly that of the text, so the owner offers it once, without repeating
        // it.
        ClipboardOwner owner(xsupport::ownDisplayName(), c.answer, c.given, c.given.size());
        ASSERT_TRUE(owner.owns());
        openBox("", 0, c.multiple);
        pasteIntoBox();
        EXPECT_EQ(boxText(), c.kept) << c.given;
    }
}
