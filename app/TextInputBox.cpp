#include "app/TextInputBox.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <memory>

#include "app/DesktopView.h"
#include "app/TextInputBoxPainter.h"

namespace kestrel {
namespace {

struct BoxState {
    bool open = false;
    int32_t x = 0, y = 0, width = 0, height = 0;
    TextInputBuffer text;
    TextInputBox::Notifier notifier;
    std::function<void()> beforeComplete;
    std::u32string composition;
    size_t compositionCaret = 0;
    std::unique_ptr<TextInputBoxPainter> painter;
};

BoxState& box() {
    static BoxState state;
    return state;
}

int32_t windowHeight() {
    DesktopView* view = DesktopView::current();
    if (!view || !view->glfwWindow()) return 0;
    int width = 0, height = 0;
    glfwGetWindowSize(view->glfwWindow(), &width, &height);
    return height;
}

void notify(const std::string& event) {
    if (box().notifier) box().notifier(event, box().text.text());
}

void reportChange() { notify("input"); }

} // namespace

void TextInputBox::open(const Options& options) {
    BoxState& state = box();
    const bool multiLine = state.open ? state.text.isMultiLine() : options.multiple;
    const bool password = state.open ? state.text.isPassword() : options.inputType == "password";
    state.open = true;
    state.text.reset(options.defaultValue, options.maxLength, multiLine, password);
    moveTo(options.originX, options.originY, options.width, options.height);
}

void TextInputBox::close() {
    box().open = false;
    box().composition.clear();
    box().compositionCaret = 0;
}

void TextInputBox::moveTo(int32_t x, int32_t y, int32_t width, int32_t height) {
    BoxState& state = box();
    state.x = x;
    state.y = windowHeight() - y - height;
    state.width = width;
    state.height = height;
}

void TextInputBox::finish() {
    if (box().beforeComplete) box().beforeComplete();
    notify("complete");
}

void TextInputBox::setBeforeCompleteHook(std::function<void()> hook) { box().beforeComplete = std::move(hook); }

void TextInputBox::setComposition(const std::u32string& text, size_t caretInText) {
    box().composition = text;
    box().compositionCaret = std::min(caretInText, text.size());
}

void TextInputBox::caretRectangle(int32_t& x, int32_t& y, int32_t& width, int32_t& height) {
    const BoxState& state = box();
    x = state.x;
    y = state.y;
    width = 1;
    height = state.height;
}

void TextInputBox::setNotifier(Notifier notifier) { box().notifier = std::move(notifier); }

bool TextInputBox::isOpen() { return box().open; }

const TextInputBuffer& TextInputBox::buffer() { return box().text; }

int32_t TextInputBox::left() { return box().x; }

int32_t TextInputBox::top() { return box().y; }

bool TextInputBox::contains(float x, float y) {
    const BoxState& state = box();
    return x >= state.x && x < state.x + state.width && y >= state.y && y < state.y + state.height;
}

void TextInputBox::characterTyped(char32_t character) { textTyped(std::u32string(1, character)); }

void TextInputBox::textTyped(const std::u32string& text) {
    if (!box().open) return;
    bool changed = false;
    for (const char32_t character : text) changed = box().text.insertCharacter(character) || changed;
    if (changed) reportChange();
}

void TextInputBox::keyPressed(int glfwKey, int) {
    if (!box().open) return;
    TextInputBuffer& text = box().text;
    const bool changed = (glfwKey == GLFW_KEY_BACKSPACE && text.eraseLastCharacter()) ||
                         ((glfwKey == GLFW_KEY_ENTER || glfwKey == GLFW_KEY_KP_ENTER) && text.insertLineBreak());
    if (changed) reportChange();
}

void TextInputBox::drawOverFrame(int32_t windowWidth, int32_t windowHeight) {
    BoxState& state = box();
    if (!state.open) return;
    if (!state.painter) state.painter = std::make_unique<TextInputBoxPainter>();
    state.painter->paint(state.text.displayedText(), state.x, state.y, state.width, state.height, windowWidth,
                         windowHeight);
}

void TextInputBox::releaseGraphics() { box().painter.reset(); }

} // namespace kestrel
