#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Configuration.h"
#include "app/DesktopView.h"
#include "app/TextInputBox.h"
#include "core/Data.h"
#include "text/CanvasRenderingContext2D.h"
#include "tests/support/TestNeeds.h"
#include "tests/support/XSupport.h"

// GLFW's native accessor, declared here so the test needs no Xrandr headers.
extern "C" Window glfwGetX11Window(GLFWwindow* window);

using namespace kestrel;

namespace {

class RecordingReceiver : public ViewEventReceiver {
public:
    void setViewSize(int32_t width, int32_t height) override { viewSize = {width, height}; }
    void keyboardInput(const KeyboardEvent& event) override {
        keys.push_back(event);
        if (onKey) onKey(event);
    }
    void mouseInput(const MouseEvent& event) override {
        if (event.type != MouseEvent::Type::MOVE) mouse.push_back(event);
    }
    void viewResized(int32_t width, int32_t height) override { resized.push_back({width, height}); }
    void enterBackground() override { lifecycle.push_back("pause"); }
    void enterForeground() override { lifecycle.push_back("resume"); }

    std::pair<int32_t, int32_t> viewSize{0, 0};
    std::vector<KeyboardEvent> keys;
    std::vector<MouseEvent> mouse;
    std::vector<std::pair<int32_t, int32_t>> resized;
    std::vector<std::string> lifecycle;
    std::function<void(const KeyboardEvent&)> onKey;  // what the game does with a key, as it comes
};

class DesktopViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(xsupport::ownDisplayName().empty()) << "Xvfb did not start: run tools/setup.sh";
        ASSERT_NE(x.get(), nullptr) << "cannot connect to the test's own X display";
    }
    void TearDown() override {
        TextInputBox::close();
        TextInputBox::setNotifier(nullptr);
        view.reset();
    }

    void open(int32_t width, int32_t height) {
        view = std::make_unique<DesktopView>(receiver, "Kestrel Game", width, height, SurfaceFormat{});
        ASSERT_FALSE(view->shouldClose()) << view->startupError();
        ASSERT_TRUE(pumpUntil([&] {
            XWindowAttributes attributes{};
            return XGetWindowAttributes(x.get(), xWindow(), &attributes) && attributes.map_state == IsViewable;
        }));
    }
    Window xWindow() const { return glfwGetX11Window(view->glfwWindow()); }
    std::string windowId() const { return std::to_string(xWindow()); }

    bool pumpUntil(const std::function<bool()>& done) {
        return xsupport::waitUntil(done, [&] { view->processEvents(); });
    }
    // Runs xdotool while the view keeps handling its events.
    void xdotool(const std::vector<std::string>& arguments) {
        ASSERT_TRUE(xsupport::runXdotool(arguments, [&] { view->processEvents(); }));
    }

    // Opens the input box with the text over a frame cleared to blue and tells
    // which pixels inside its inner area are dark, read back from the frame.
    std::vector<bool> darkMaskOfBox(const std::string& text, const std::string& inputType) {
        TextInputBox::close();
        TextInputBox::Options options;
        options.defaultValue = text;
        options.inputType = inputType;
        options.originX = 20;
        options.originY = 100;
        options.width = 200;
        options.height = 40;
        TextInputBox::open(options);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        TextInputBox::drawOverFrame(400, 300);
        std::vector<unsigned char> pixels(198 * 38 * 4);
        // GL rows count from the bottom: the box spans window rows 160..200.
        glReadPixels(21, 300 - 199, 198, 38, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        std::vector<bool> dark;
        int blue = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            dark.push_back(pixels[i] < 128 && pixels[i + 1] < 128 && pixels[i + 2] < 128);
            if (pixels[i] < 50 && pixels[i + 1] < 50 && pixels[i + 2] > 200) ++blue;
        }
        EXPECT_EQ(blue, 0) << "the box does not cover its area";
        return dark;
    }

    // The box's inner area as drawn over a frame, rows from the top.
    struct Picture {
        int32_t width = 0, height = 0;
        std::vector<unsigned char> rgba;
        const unsigned char* at(int32_t x, int32_t y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
        bool dark(int32_t x, int32_t y) const { return at(x, y)[0] < 128 && at(x, y)[1] < 128 && at(x, y)[2] < 128; }
        // The selection's blue, where no text is drawn over it.
        bool highlighted(int32_t x, int32_t y) const { return at(x, y)[0] == 53 && at(x, y)[1] == 132 && at(x, y)[2] == 228; }
        std::vector<bool> darkMask() const {
            std::vector<bool> mask;
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) mask.push_back(dark(x, y));
            return mask;
        }
        // The columns of a row where `test` holds, from the first to the last.
        std::pair<int32_t, int32_t> extent(int32_t y, const std::function<bool(int32_t, int32_t)>& test) const {
            int32_t first = -1, last = -1;
            for (int32_t x = 0; x < width; ++x)
                if (test(x, y)) {
                    if (first < 0) first = x;
                    last = x;
                }
            return {first, last};
        }
    };
    // Opens the box (closed first) at 20, 100 of a 400 by 300 window, or at the origin given.
    void openBox(const std::string& text, int32_t width, int32_t height, bool multiple = false, int32_t originX = 20,
                 int32_t originY = 100) {
        TextInputBox::close();
        TextInputBox::Options options;
        options.defaultValue = text;
        options.multiple = multiple;
        options.originX = originX;
        options.originY = originY;
        options.width = width;
        options.height = height;
        TextInputBox::open(options);
        boxWidth = width;
        boxHeight = height;
    }
    Picture picture() {
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        TextInputBox::drawOverFrame(400, 300);
        Picture picture;
        picture.width = boxWidth - 2;
        picture.height = boxHeight - 2;
        std::vector<unsigned char> upsideDown(size_t(picture.width) * size_t(picture.height) * 4);
        const int32_t bottom = TextInputBox::top() + boxHeight - 1;
        glReadPixels(TextInputBox::left() + 1, 300 - bottom, picture.width, picture.height, GL_RGBA, GL_UNSIGNED_BYTE,
                     upsideDown.data());
        const size_t row = size_t(picture.width) * 4;
        for (int32_t y = picture.height - 1; y >= 0; --y)
            picture.rgba.insert(picture.rgba.end(), upsideDown.begin() + std::ptrdiff_t(size_t(y) * row),
                                upsideDown.begin() + std::ptrdiff_t(size_t(y + 1) * row));
        return picture;
    }
    // The caret's column and top row in the inner area.
    std::pair<int32_t, int32_t> caretPlace() const {
        int32_t x = 0, y = 0, width = 0, height = 0;
        TextInputBox::caretRectangle(x, y, width, height);
        return {x - TextInputBox::left() - 1, y - TextInputBox::top() - 1};
    }
    // The width the box's text takes, in the font of a box 40 high.
    static int32_t widthOf(const std::string& text, int32_t fontSize = 19) {
        CanvasRenderingContext2D canvas(1, 1);
        canvas.set_font(std::to_string(fontSize) + "px sans-serif");
        return int32_t(canvas.measureText(text).width);
    }

    int32_t boxWidth = 0, boxHeight = 0;
    RecordingReceiver receiver;
    // The window gets keys, clicks and the focus from xdotool: on a display of
    // the test's own, no other test's window lies over it or takes them.
    const xsupport::Display& x = xsupport::ownDisplay();
    std::unique_ptr<DesktopView> view;
};

} // namespace

TEST_F(DesktopViewTest, OpensWindowOfSizeAndTitle) {
    open(1920, 1080);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(x.get(), xWindow(), &attributes));
    EXPECT_EQ(attributes.width, 1920);
    EXPECT_EQ(attributes.height, 1080);
    EXPECT_EQ(x.windowTitle(xWindow()), "Kestrel Game");
    EXPECT_EQ(receiver.viewSize, std::make_pair(1920, 1080));
    EXPECT_FLOAT_EQ(view->scaleFactor(), 1.0f);
    EXPECT_EQ(view->defaultFramebuffer(), 0);
    // A compatibility context: the legacy calls the engine relies on work.
    EXPECT_NE(glGetString(GL_EXTENSIONS), nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DesktopViewTest, KeysReachReceiverWithScriptCodes) {
    open(640, 480);
    // `shift`: 1 or 0 when the modifier flag must be set or clear, -1 when the
    // modifier key itself is pressed (GLFW versions differ there).
    struct Case { const char* keys; int32_t code; int shift; };
    const Case cases[] = {{"a", 65, 0}, {"shift+F5", 116, 1}, {"KP_5", 10053, 0},
                          {"Insert", -1, 0}, {"Shift_R", 20016, -1}};
    for (const Case& c : cases) {
        receiver.keys.clear();
        xdotool({"windowfocus", "--sync", windowId(), "key", c.keys});
        ASSERT_TRUE(pumpUntil([&] {
            for (const KeyboardEvent& event : receiver.keys)
                if (event.key == c.code && event.action == KeyboardEvent::Action::RELEASE) return true;
            return false;
        })) << c.keys;
        bool pressed = false;
        for (const KeyboardEvent& event : receiver.keys)
            if (event.key == c.code && event.action == KeyboardEvent::Action::PRESS) {
                pressed = true;
                if (c.shift >= 0) {
                    EXPECT_EQ(event.shiftKeyActive, c.shift == 1) << c.keys;
                }
            }
        EXPECT_TRUE(pressed) << c.keys;
    }
}

TEST_F(DesktopViewTest, ClicksAndWheelReachReceiver) {
    open(640, 480);
    struct Case { const char* xButton; MouseEvent::Type type; uint16_t button; float x, y; };
    const Case cases[] = {
        {"3", MouseEvent::Type::DOWN, 2, 100, 50},
        {"2", MouseEvent::Type::DOWN, 1, 100, 50},
        {"1", MouseEvent::Type::DOWN, 0, 100, 50},
        {"4", MouseEvent::Type::WHEEL, 0, 0, 1},
    };
    for (const Case& c : cases) {
        receiver.mouse.clear();
        xdotool({"mousemove", "--window", windowId(), "100", "50", "click", c.xButton});
        ASSERT_TRUE(pumpUntil([&] { return !receiver.mouse.empty(); })) << c.xButton;
        const MouseEvent& first = receiver.mouse.front();
        EXPECT_EQ(first.type, c.type) << c.xButton;
        EXPECT_EQ(first.button, c.button) << c.xButton;
        EXPECT_FLOAT_EQ(first.x, c.x) << c.xButton;
        EXPECT_FLOAT_EQ(first.y, c.y) << c.xButton;
        if (c.type == MouseEvent::Type::DOWN) {
            ASSERT_TRUE(pumpUntil([&] { return receiver.mouse.size() >= 2; }));
            EXPECT_EQ(receiver.mouse[1].type, MouseEvent::Type::UP);
            EXPECT_EQ(receiver.mouse[1].button, c.button);
        }
    }
}

TEST_F(DesktopViewTest, ResizeMinimiseAndRestore) {
    open(1024, 768);
    glfwSetWindowSize(view->glfwWindow(), 800, 600);
    ASSERT_TRUE(pumpUntil([&] { return !receiver.resized.empty(); }));
    EXPECT_EQ(receiver.resized.back(), std::make_pair(800, 600));
    EXPECT_EQ(receiver.viewSize, std::make_pair(800, 600));

    x.setWindowState(xWindow(), IconicState);
    ASSERT_TRUE(pumpUntil([&] { return receiver.lifecycle.size() == 1; }));
    x.setWindowState(xWindow(), NormalState);
    ASSERT_TRUE(pumpUntil([&] { return receiver.lifecycle.size() == 2; }));
    EXPECT_EQ(receiver.lifecycle, (std::vector<std::string>{"pause", "resume"}));
}

TEST_F(DesktopViewTest, CloseRequestEndsTheLoopCondition) {
    open(640, 480);
    EXPECT_FALSE(view->shouldClose());
    x.requestClose(xWindow());
    EXPECT_TRUE(pumpUntil([&] { return view->shouldClose(); }));
}

TEST_F(DesktopViewTest, TextInputBoxTakesTypedTextAndCompletesOnClickOutside) {
    open(800, 600);
    std::vector<std::pair<std::string, std::string>> notes;
    TextInputBox::setNotifier([&](const std::string& event, const std::string& value) { notes.push_back({event, value}); });
    TextInputBox::Options options;
    options.originX = 10;
    options.originY = 20;
    options.width = 200;
    options.height = 30;
    options.maxLength = 10;
    TextInputBox::open(options);
    EXPECT_EQ(TextInputBox::left(), 10);
    EXPECT_EQ(TextInputBox::top(), 550);
    view->presentFrame();  // draws the box without GL errors
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    xdotool({"windowfocus", "--sync", windowId(), "type", "--delay", "20", "ab"});
    ASSERT_TRUE(pumpUntil([&] { return notes.size() >= 2; }));
    EXPECT_EQ(notes[0], std::make_pair(std::string("input"), std::string("a")));
    EXPECT_EQ(notes[1], std::make_pair(std::string("input"), std::string("ab")));
    EXPECT_TRUE(receiver.keys.empty()) << "keys went to the game while the box had them";

    // A click inside the box stays with it.
    receiver.mouse.clear();
    xdotool({"mousemove", "--window", windowId(), "--sync", "50", "560", "click", "1"});
    EXPECT_TRUE(TextInputBox::isOpen());
    EXPECT_TRUE(receiver.mouse.empty());

    xdotool({"mousemove", "--window", windowId(), "--sync", "400", "100", "click", "1"});
    ASSERT_TRUE(pumpUntil([&] { return notes.size() >= 3 && !receiver.mouse.empty(); }));
    EXPECT_EQ(notes[2], std::make_pair(std::string("complete"), std::string("ab")));
    EXPECT_FALSE(TextInputBox::isOpen());
    EXPECT_EQ(receiver.mouse.front().type, MouseEvent::Type::DOWN);
}

TEST_F(DesktopViewTest, TheKeyThatOpensTheInputBoxIsNotTypedIntoIt) {
    open(800, 600);
    std::vector<std::string> values;
    TextInputBox::setNotifier([&](const std::string& event, const std::string& value) {
        if (event == "input") values.push_back(value);
    });
    constexpr int32_t keyT = 84;
    struct Case { const char* defaultValue; std::vector<std::string> expected; };
    const Case cases[] = {{"", {"h", "ht"}}, {"x", {"xh", "xht"}}};
    for (const Case& c : cases) {
        TextInputBox::close();
        values.clear();
        // The game's key handler opens the box when T goes down, as a chat hotkey does.
        receiver.onKey = [&](const KeyboardEvent& event) {
            if (event.key != keyT || event.action != KeyboardEvent::Action::PRESS || TextInputBox::isOpen()) return;
            TextInputBox::Options options;
            options.defaultValue = c.defaultValue;
            options.width = 200;
            options.height = 30;
            TextInputBox::open(options);
        };
        xdotool({"windowfocus", "--sync", windowId(), "key", "t"});
        ASSERT_TRUE(pumpUntil([&] { return TextInputBox::isOpen(); })) << c.defaultValue;
        EXPECT_EQ(TextInputBox::buffer().text(), c.defaultValue);
        // Keys pressed after it opened are typed into it, T among them.
        xdotool({"windowfocus", "--sync", windowId(), "type", "--delay", "20", "ht"});
        ASSERT_TRUE(pumpUntil([&] { return values.size() >= 2; })) << c.defaultValue;
        EXPECT_EQ(values, c.expected) << c.defaultValue;
    }
    receiver.onKey = nullptr;
}

TEST_F(DesktopViewTest, TextInputBoxModes) {
    open(800, 600);
    std::vector<std::string> values;
    TextInputBox::setNotifier([&](const std::string&, const std::string& value) { values.push_back(value); });
    TextInputBox::Options options;
    options.defaultValue = "x";
    options.inputType = "password";
    options.multiple = true;
    options.maxLength = 4;
    options.width = 100;
    options.height = 100;
    TextInputBox::open(options);
    // Non-ASCII text, a line break and the limit, as the window hands them over.
    TextInputBox::characterTyped(U'é');
    TextInputBox::keyPressed(GLFW_KEY_ENTER, 0);
    TextInputBox::characterTyped(U'中');
    TextInputBox::characterTyped(U'z');
    EXPECT_EQ(values, (std::vector<std::string>{"x\xC3\xA9", "x\xC3\xA9\n", "x\xC3\xA9\n\xE4\xB8\xAD"}));
    EXPECT_EQ(TextInputBox::buffer().displayedText(), "**\n*");
    TextInputBox::keyPressed(GLFW_KEY_BACKSPACE, 0);
    EXPECT_EQ(values.back(), "x\xC3\xA9\n");
    // Opening again keeps the modes and replaces the text.
    options.inputType = "text";
    options.defaultValue = "ab";
    TextInputBox::open(options);
    EXPECT_EQ(TextInputBox::buffer().displayedText(), "**");
    TextInputBox::close();
    TextInputBox::close();  // closing a closed box changes nothing
    EXPECT_FALSE(TextInputBox::isOpen());
}

TEST_F(DesktopViewTest, ConfigurationProbesTheCurrentContext) {
    open(320, 240);
    Configuration* configuration = Configuration::getInstance();
    EXPECT_EQ(configuration, Configuration::getInstance());
    ASSERT_NE(configuration->extensions(), nullptr);
    EXPECT_STREQ(configuration->extensions(), reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
    EXPECT_EQ(configuration->hasFloatTexture(),
              std::string(configuration->extensions()).find("GL_ARB_texture_float") != std::string::npos);
    EXPECT_TRUE(configuration->hasNPOT());
    EXPECT_TRUE(configuration->hasStandardDerivatives());
    EXPECT_FALSE(configuration->hasETC1());
}

TEST_F(DesktopViewTest, TextInputBoxDrawsItsTextOverTheFrame) {
    open(400, 300);
    auto darkPixelsInBox = [&](const std::string& text, const std::string& inputType) {
        const std::vector<bool> dark = darkMaskOfBox(text, inputType);
        return int(std::count(dark.begin(), dark.end(), true));
    };
    // An empty box shows its caret alone: one column, a line high.
    EXPECT_EQ(darkPixelsInBox("", "text"), 24);
    const int plain = darkPixelsInBox("Wide text", "text");
    EXPECT_GT(plain, 0);
    const int masked = darkPixelsInBox("Wide text", "password");
    EXPECT_GT(masked, 0);
    EXPECT_NE(masked, plain);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DesktopViewTest, TextInputBoxDrawsCharactersItsFaceLacks) {
    TEST_NEEDS(kestrel::test::fileReadable("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc") &&
                   kestrel::test::fileReadable("/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf") &&
                   kestrel::test::fileReadable("/usr/share/fonts/truetype/freefont/FreeSerif.ttf"),
               "the CJK, symbol and music fonts (tools/setup.sh installs fonts-wqy-microhei, fonts-symbola and "
               "fonts-freefont-ttf)");
    open(400, 300);
    // Characters the box's own face lacks are drawn by an installed face that
    // has them, not as the missing-glyph box a character no face has gets.
    const std::vector<bool> missingBox = darkMaskOfBox("\xF4\x8F\xBF\xBD", "text");  // U+10FFFD
    EXPECT_GT(std::count(missingBox.begin(), missingBox.end(), true), 0);
    for (const char* text : {"\xE3\x81\x82", "\xE4\xBD\xA0", "\xF0\x9D\x84\x9E", "\xF0\x9F\x98\x80",
                             "\xF0\x9F\x8E\xAE"}) {  // あ 你 𝄞 😀 🎮
        const std::vector<bool> drawn = darkMaskOfBox(text, "text");
        EXPECT_GT(std::count(drawn.begin(), drawn.end(), true), 0) << text;
        EXPECT_NE(drawn, missingBox) << text << " is drawn as the missing-glyph box";
    }
    // A lone surrogate, as the script engine hands it over, is one replacement
    // character; the text around it is drawn.
    const std::vector<bool> cut = darkMaskOfBox("Hi \xED\xA0\xBD!", "text");
    EXPECT_EQ(cut, darkMaskOfBox("Hi \xEF\xBF\xBD!", "text"));
    const std::vector<bool> withoutIt = darkMaskOfBox("Hi !", "text");
    EXPECT_GT(std::count(cut.begin(), cut.end(), true), std::count(withoutIt.begin(), withoutIt.end(), true));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DesktopViewTest, TextInputBoxShapesItsText) {
    open(400, 300);
    // What the box shows is what the canvas draws for the text in the box's
    // font: Arabic joined and right to left, not the letters one by one, and
    // against the box's right edge, as a line that starts right to left is.
    // The box blends its text into its background: a pixel is dark where the
    // glyphs cover at least half of it.
    const std::string word = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7";  // مرحبا
    auto canvasMask = [](const std::function<void(CanvasRenderingContext2D&)>& draw) {
        CanvasRenderingContext2D canvas(198, 38);
        canvas.set_font("19px sans-serif");
        canvas.set_textBaseline("top");
        canvas.set_fillStyle("#000000");
        draw(canvas);
        const Data& pixels = canvas.getPixelBuffer();
        std::vector<bool> dark;
        for (int32_t i = 0; i < pixels.length(); i += 4) dark.push_back(pixels.bytes()[i + 3] >= 128);
        return dark;
    };
    std::vector<bool> shaped = canvasMask([&](CanvasRenderingContext2D& canvas) {
        canvas.set_textAlign("right");
        canvas.fillText(word, 194, 4);
    });
    // The letters one by one, each alone: how unshaped text looks.
    std::vector<bool> oneByOne = canvasMask([&](CanvasRenderingContext2D& canvas) {
        float x = 194 - canvas.measureText(word).width;
        for (size_t i = 0; i < word.size(); i += 2) {
            const std::string letter = word.substr(i, 2);
            canvas.fillText(letter, x, 4);
            x += canvas.measureText(letter).width;
        }
    });
    ASSERT_NE(shaped, oneByOne);
    // The box's inner area in rows from the top, as the canvas has them.
    std::vector<bool> box = darkMaskOfBox(word, "text");
    std::vector<bool> fromTop;
    for (int row = 37; row >= 0; --row) fromTop.insert(fromTop.end(), box.begin() + row * 198, box.begin() + (row + 1) * 198);
    // The caret, after the text's last letter: at its left end.
    int32_t caretX = 0, caretY = 0, caretWidth = 0, caretHeight = 0;
    TextInputBox::caretRectangle(caretX, caretY, caretWidth, caretHeight);
    const int32_t column = caretX - TextInputBox::left() - 1, top = caretY - TextInputBox::top() - 1;
    CanvasRenderingContext2D measure(1, 1);
    measure.set_font("19px sans-serif");
    EXPECT_EQ(column, 194 - int32_t(measure.measureText(word).width));
    EXPECT_EQ(top, 4);
    EXPECT_EQ(caretHeight, 24);
    for (int32_t row = top; row < top + caretHeight; ++row) {
        shaped[size_t(row) * 198 + size_t(column)] = true;
        oneByOne[size_t(row) * 198 + size_t(column)] = true;
    }
    EXPECT_EQ(fromTop, shaped);
    EXPECT_NE(fromTop, oneByOne);
}

TEST_F(DesktopViewTest, TextInputBoxDrawsItsCaretWhereTheNextCharacterGoes) {
    open(400, 300);
    openBox("ab", 200, 40);
    // A caret one pixel wide and a line high, after the text: in a 40-pixel
    // box the line's top is 4 pixels down and the line 24 pixels high.
    auto [column, top] = caretPlace();
    EXPECT_EQ(column, 4 + widthOf("ab"));
    EXPECT_EQ(top, 4);
    Picture drawn = picture();
    EXPECT_TRUE(drawn.dark(column, top) && drawn.dark(column, top + 23));
    EXPECT_FALSE(drawn.dark(column + 1, top) || drawn.dark(column - 1, top) || drawn.dark(column, top + 24));

    // Left puts it between the letters, where typing puts the next one.
    TextInputBox::keyPressed(GLFW_KEY_LEFT, 0);
    const int32_t between = caretPlace().first;
    EXPECT_EQ(between, 4 + widthOf("a"));
    drawn = picture();
    EXPECT_TRUE(drawn.dark(between, top));
    EXPECT_FALSE(drawn.dark(column, top));
    TextInputBox::characterTyped(U'x');
    EXPECT_EQ(TextInputBox::buffer().text(), "axb");
    EXPECT_EQ(caretPlace().first, 4 + widthOf("ax"));

    // A right-to-left line lies against the right edge; its end is its left end.
    const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // שלום
    openBox(hebrew, 200, 40);
    const int32_t start = 194 - widthOf(hebrew);
    EXPECT_EQ(caretPlace().first, start);
    TextInputBox::keyPressed(GLFW_KEY_RIGHT, 0);
    EXPECT_NEAR(caretPlace().first, start + widthOf("\xD7\x9D"), 1);
    TextInputBox::keyPressed(GLFW_KEY_HOME, 0);
    EXPECT_EQ(caretPlace().first, 194);
    drawn = picture();
    EXPECT_TRUE(drawn.dark(194, top));
    EXPECT_FALSE(drawn.dark(start, top));
}

TEST_F(DesktopViewTest, TextInputBoxScrollsToKeepTheCaretInView) {
    open(400, 300);
    // A line longer than the box: once the text reaches the right edge every
    // character typed scrolls it, the caret staying at the edge after the
    // character just typed.
    openBox("", 200, 40);
    const int32_t top = 4;
    std::vector<bool> before = picture().darkMask();
    std::string typed;
    int32_t scrolled = 0;
    for (int i = 0; i < 141; ++i) {
        const char letter = char('a' + i % 26);
        typed += letter;
        TextInputBox::characterTyped(char32_t(letter));
        const Picture drawn = picture();
        const std::vector<bool> now = drawn.darkMask();
        EXPECT_NE(now, before) << "typing the character " << i << " changed no pixel";
        before = now;
        const int32_t column = caretPlace().first;
        EXPECT_TRUE(column >= 4 && column <= 194) << i;
        EXPECT_TRUE(drawn.dark(column, top)) << i;
        if (4 + widthOf(typed) > 194) {
            ++scrolled;
            EXPECT_EQ(column, 194) << i;
            // The letter just typed is drawn right before it.
            const auto [first, last] = drawn.extent(top + 12, [&](int32_t x, int32_t y) { return x < 194 && drawn.dark(x, y); });
            EXPECT_GE(last, 194 - widthOf(std::string(1, letter)) - 1) << i;
        }
    }
    EXPECT_GT(scrolled, 100);
    // Home scrolls back to the start: the first letter at the left edge.
    TextInputBox::keyPressed(GLFW_KEY_HOME, 0);
    EXPECT_EQ(caretPlace().first, 4);
    openBox("abc", 200, 40);
    TextInputBox::keyPressed(GLFW_KEY_HOME, 0);
    const Picture unscrolled = picture();
    openBox(typed, 200, 40);
    TextInputBox::keyPressed(GLFW_KEY_HOME, 0);
    const Picture scrolledBack = picture();
    for (int32_t y = 0; y < unscrolled.height; ++y)
        for (int32_t x = 0; x < 4 + widthOf("ab"); ++x)
            EXPECT_EQ(scrolledBack.dark(x, y), unscrolled.dark(x, y)) << x << ", " << y;

    // Lines past the bottom of a multi-line box scroll it up: with the caret
    // on the fifth of five lines, three fit, and the box shows the last three
    // as a box holding only them does.
    openBox("3\n4\n5", 200, 100, true);
    const Picture lastThree = picture();
    openBox("", 200, 100, true);
    for (const char32_t c : std::u32string(U"1\n2\n3\n4\n5")) {
        if (c == U'\n') TextInputBox::keyPressed(GLFW_KEY_ENTER, 0);
        else TextInputBox::characterTyped(c);
    }
    EXPECT_EQ(picture().darkMask(), lastThree.darkMask());
    EXPECT_EQ(caretPlace().second, 4 + 2 * 24);
    // Up to the first line scrolls down again.
    for (int i = 0; i < 4; ++i) TextInputBox::keyPressed(GLFW_KEY_UP, 0);
    EXPECT_EQ(caretPlace().second, 4);
    // The first three lines then, and the top of the fourth below them.
    openBox("1\n2\n3\n4\n5", 200, 100, true);
    TextInputBox::keyPressed(GLFW_KEY_HOME, GLFW_MOD_CONTROL);
    const Picture firstLines = picture();
    openBox("1\n2\n3\n4", 200, 100, true);
    TextInputBox::keyPressed(GLFW_KEY_HOME, GLFW_MOD_CONTROL);
    EXPECT_EQ(picture().darkMask(), firstLines.darkMask());
    // A long line of a multi-line box scrolls sideways too.
    openBox("short\n" + typed, 200, 100, true);
    EXPECT_EQ(caretPlace().first, 194);
    TextInputBox::keyPressed(GLFW_KEY_UP, 0);
    EXPECT_EQ(caretPlace().second, 4);
    EXPECT_GE(caretPlace().first, 4);
    EXPECT_LE(caretPlace().first, 194);
}

TEST_F(DesktopViewTest, TextInputBoxHighlightsItsSelection) {
    open(400, 300);
    const int32_t row = 5;  // above the letters, inside the line
    openBox("Wide text", 200, 40);
    Picture drawn = picture();
    EXPECT_EQ(drawn.extent(row, [&](int32_t x, int32_t y) { return drawn.highlighted(x, y); }).first, -1);
    // Everything selected: the highlight spans the text, its letters drawn in
    // the highlight's text colour, and no caret.
    TextInputBox::keyPressed(GLFW_KEY_A, GLFW_MOD_CONTROL);
    drawn = picture();
    EXPECT_EQ(drawn.extent(row, [&](int32_t x, int32_t y) { return drawn.highlighted(x, y); }),
              std::make_pair(4, 4 + widthOf("Wide text") - 1));
    const std::vector<bool> mask = drawn.darkMask();
    EXPECT_EQ(std::count(mask.begin(), mask.end(), true), 0) << "dark text or a caret in the selection";
    // The last letter alone.
    TextInputBox::keyPressed(GLFW_KEY_END, 0);
    TextInputBox::keyPressed(GLFW_KEY_LEFT, GLFW_MOD_SHIFT);
    drawn = picture();
    EXPECT_EQ(drawn.extent(row, [&](int32_t x, int32_t y) { return drawn.highlighted(x, y); }),
              std::make_pair(4 + widthOf("Wide tex"), 4 + widthOf("Wide text") - 1));
    // The Hebrew word of a mixed line: the highlight covers where it is drawn.
    const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
    openBox("abc " + hebrew, 200, 40);
    TextInputBox::keyPressed(GLFW_KEY_HOME, 0);
    for (int i = 0; i < 4; ++i) TextInputBox::keyPressed(GLFW_KEY_RIGHT, 0);
    TextInputBox::keyPressed(GLFW_KEY_END, GLFW_MOD_SHIFT);
    EXPECT_EQ(TextInputBox::buffer().selectionStart(), 4u);
    drawn = picture();
    const auto [first, last] = drawn.extent(row, [&](int32_t x, int32_t y) { return drawn.highlighted(x, y); });
    EXPECT_EQ(first, 4 + widthOf("abc "));
    EXPECT_NEAR(last, 4 + widthOf("abc " + hebrew) - 1, 1);
}

TEST_F(DesktopViewTest, TextInputBoxDrawsWhatTheInputMethodComposesAtTheCaret) {
    open(400, 300);
    std::vector<std::string> values;
    TextInputBox::setNotifier([&](const std::string&, const std::string& value) { values.push_back(value); });
    // What "axyb" looks like with the caret after "ax".
    openBox("axyb", 200, 40);
    TextInputBox::keyPressed(GLFW_KEY_LEFT, 0);
    TextInputBox::keyPressed(GLFW_KEY_LEFT, 0);
    const Picture typed = picture();
    const int32_t typedCaret = caretPlace().first;

    openBox("ab", 200, 40);
    TextInputBox::keyPressed(GLFW_KEY_LEFT, 0);
    const Picture plain = picture();
    TextInputBox::setComposition(U"xy", 1);
    EXPECT_EQ(TextInputBox::buffer().text(), "ab") << "the composing text became the box's";
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(caretPlace().first, typedCaret);
    const Picture composing = picture();
    // The same but for the underline below the composing text, a row under the baseline.
    const int32_t underline = 4 + 19 + 1;
    for (int32_t y = 0; y < composing.height; ++y)
        for (int32_t x = 0; x < composing.width; ++x) {
            if (y == underline && x >= 4 + widthOf("a") && x < 4 + widthOf("axy")) {
                EXPECT_TRUE(composing.dark(x, y)) << x;
            } else {
                EXPECT_EQ(composing.dark(x, y), typed.dark(x, y)) << x << ", " << y;
            }
        }
    // An empty composition clears it.
    TextInputBox::setComposition(U"", 0);
    EXPECT_EQ(picture().darkMask(), plain.darkMask());
    EXPECT_TRUE(values.empty());
}

TEST_F(DesktopViewTest, TextInputBoxCallsItsHookBeforeItCompletes) {
    open(800, 600);
    std::vector<std::pair<std::string, std::string>> notes;
    TextInputBox::setNotifier([&](const std::string& event, const std::string& value) { notes.push_back({event, value}); });
    // The input method commits what it was composing when the box completes.
    TextInputBox::setBeforeCompleteHook([] { TextInputBox::textTyped(U"z"); });
    openBox("ab", 200, 30, false, 10, 20);
    xdotool({"mousemove", "--window", windowId(), "--sync", "420", "110", "click", "1"});
    ASSERT_TRUE(pumpUntil([&] { return !TextInputBox::isOpen(); }));
    TextInputBox::setBeforeCompleteHook(nullptr);
    const std::vector<std::pair<std::string, std::string>> expected{{"input", "abz"}, {"complete", "abz"}};
    EXPECT_EQ(notes, expected);
    int32_t x = 1, y = 1, width = 1, height = 1;
    TextInputBox::caretRectangle(x, y, width, height);
    EXPECT_EQ(std::vector<int32_t>({x, y, width, height}), std::vector<int32_t>({0, 0, 0, 0}));
}

TEST_F(DesktopViewTest, TextInputBoxTakesClicksDragsAndDoubleClicks) {
    open(800, 600);
    openBox("hello world", 400, 30, false, 10, 20);
    // The box's text starts at 10 + 1 + 4 in a 16-pixel font, its line at 550 + 1 + 4.
    auto columnOf = [](const std::string& before) { return std::to_string(15 + widthOf(before, 16) + 1); };
    const std::string line = "562";
    const std::string id = windowId();
    xdotool({"mousemove", "--window", id, "--sync", columnOf("he"), line, "click", "1"});
    ASSERT_TRUE(pumpUntil([&] { return TextInputBox::buffer().caret() == 2; })) << TextInputBox::buffer().caret();
    EXPECT_FALSE(TextInputBox::buffer().hasSelection());
    // Shift and a click select from the caret.
    xdotool({"mousemove", "--window", id, "--sync", columnOf("hello"), line, "keydown", "shift", "click", "1",
             "keyup", "shift"});
    ASSERT_TRUE(pumpUntil([&] { return TextInputBox::buffer().caret() == 5; }));
    EXPECT_EQ(TextInputBox::buffer().selectedCharacters(), U"llo");
    // A drag selects what it passes over, even past the box's end.
    xdotool({"mousemove", "--window", id, "--sync", columnOf("h"), line, "mousedown", "1", "mousemove", "--window", id,
             "--sync", columnOf("hello w"), line, "mousemove", "--window", id, "--sync", "600", line, "mouseup", "1"});
    ASSERT_TRUE(pumpUntil([&] { return TextInputBox::buffer().caret() == 11; })) << TextInputBox::buffer().caret();
    EXPECT_EQ(TextInputBox::buffer().selectedCharacters(), U"ello world");
    // A double-click selects the word.
    xdotool({"mousemove", "--window", id, "--sync", columnOf("hello wo"), line, "click", "--repeat", "2", "--delay",
             "40", "1"});
    ASSERT_TRUE(pumpUntil([&] { return TextInputBox::buffer().selectedCharacters() == U"world"; }));
    EXPECT_TRUE(TextInputBox::isOpen());
    EXPECT_TRUE(receiver.mouse.empty()) << "the box's clicks reached the game";
}
