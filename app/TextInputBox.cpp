/*
 * Runs the single text box shown over the window; every function works on the one BoxState that
 * box() returns. Keys, typed text, pastes and the mouse go to the TextInputBuffer, whose calls
 * report whether something changed: edited() then lays the text out again and sends "input", while
 * moved() only scrolls and marks the box as changed. The input method's composition never enters
 * the buffer through setComposition. It is spliced in at the caret for display, so positions have
 * to be converted between the shown text and the buffer's.
 */
#include "app/TextInputBox.h"

#include <GLFW/glfw3.h>

#include <cmath>
#include <memory>
#include <optional>

#include "app/DesktopView.h"
#include "app/TextInputBoxPainter.h"
#include "app/TextInputLayout.h"
#include "app/X11Clipboard.h"
#include "core/TextEncoding.h"

namespace kestrel {
namespace {

// Two presses this close in time and place are a double-click, as the
// platform's defaults have it.
constexpr double doubleClickSeconds = 0.4;
constexpr float doubleClickDistance = 5.0f;

// Outlives each opening: close() leaves the text, the notifier, the hook and the painter as they
// are.
struct BoxState {
    bool open = false;
    // In window coordinates with y counted down from the top; moveTo converts from the caller's.
    int32_t x = 0, y = 0, width = 0, height = 0;
    TextInputBuffer text;
    std::u32string composition;
    // Counted in characters from the start of the composition, and never past its end.
    size_t compositionCaret = 0;
    TextInputBox::Notifier notifier;
    std::function<void()> beforeComplete;
    TextInputLayout layout;
    std::unique_ptr<TextInputBoxPainter> painter;
    // Changes whenever what the box shows does.
    uint64_t generation = 1;
    // Where Up and Down keep the caret, across lines of other lengths: the
    // caret's place when the first of them was pressed (unscrolled pixels).
    std::optional<int32_t> column;
    bool dragging = false;
    // Negative when there is no earlier press that a new one could pair with.
    double lastPressTime = -1.0;
    float lastPressX = 0.0f, lastPressY = 0.0f;
    // Counts the box's openings: a paste answered after its box closed is dropped.
    uint64_t opening = 0;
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

X11Clipboard* clipboard() {
    DesktopView* view = DesktopView::current();
    return view ? view->clipboard() : nullptr;
}

// Sends the buffer's text, so what is still being composed is not in it.
void notify(const std::string& event) {
    if (box().notifier) box().notifier(event, box().text.text());
}

// The text shown: the box's (masked for a password) with the input method's
// composing text at the caret. Positions in it after the caret are shifted
// by the composing text's length.
std::u32string shownText() {
    const BoxState& state = box();
    std::u32string shown = state.text.displayedCharacters();
    std::u32string composing = state.composition;
    if (state.text.isPassword())
        for (char32_t& c : composing) c = U'*';
    shown.insert(state.text.caret(), composing);
    return shown;
}

// From a buffer position to a shown one. With the caret at 3 and two composing characters, 3 stays
// 3 and 4 becomes 6.
size_t shownPosition(size_t position) {
    const BoxState& state = box();
    return position <= state.text.caret() ? position : position + state.composition.size();
}

// The caret drawn during composition stands inside the composing text: buffer caret 3 and
// composition caret 1 give 4.
size_t shownCaret() {
    const BoxState& state = box();
    return state.text.caret() + std::min(state.compositionCaret, state.composition.size());
}

// The way back from shownPosition. With the caret at 3 and two composing characters, shown 4 lies
// inside the composition and gives the caret, 3; shown 5 gives 3 as well, and shown 6 gives 4.
size_t textPosition(size_t shown) {
    const BoxState& state = box();
    const size_t caret = state.text.caret(), composing = state.composition.size();
    if (shown <= caret) return shown;
    return shown < caret + composing ? caret : shown - composing;
}

// After any change of what the box shows: the text laid out again when it
// changed, and scrolled to keep the caret in view.
void refresh(bool textChanged) {
    BoxState& state = box();
    if (textChanged) state.layout.setText(shownText(), state.text.isMultiLine());
    // Has to follow setText, as the caret's place is looked up in the new lines.
    state.layout.scrollToShow(shownCaret());
    ++state.generation;
}

// The layout is renewed before the notifier runs, so whatever the notifier asks of the box already
// fits the new text.
void edited(bool changed) {
    if (!changed) return;
    refresh(true);
    notify("input");
}

// For changes of caret or selection: the text is the same, so nobody is notified.
void moved(bool changed) {
    if (changed) refresh(false);
}

void copySelection(bool cut) {
    BoxState& state = box();
    // A password is never handed to other programs.
    if (state.text.isPassword() || !state.text.hasSelection()) return;
    X11Clipboard* target = clipboard();
    std::string selected;
    for (const char32_t c : state.text.selectedCharacters()) selected += utf8OfCodePoint(c);
    // Cutting erases only after the clipboard has accepted the text, so a failed offer loses
    // nothing.
    if (!target || !target->offer(selected)) return;
    if (cut) edited(state.text.eraseSelection());
}

void paste() {
    BoxState& state = box();
    X11Clipboard* source = clipboard();
    // A full box can still take a paste that replaces its selection. The byte limit below grows
    // with the room: 10 units ask for at most 10 * 4 + 256 = 296 bytes. Comparing with a quarter
    // of the cap first keeps the multiplication from overflowing.
    const size_t room = state.text.room();
    if (!source || (room == 0 && !state.text.hasSelection())) return;
    // Four bytes of UTF-8 give at least one UTF-16 unit; a little more leaves
    // room for line-break pairs and characters that are left out.
    const size_t limit = room >= TextInputBox::pasteByteLimit / 4 ? TextInputBox::pasteByteLimit
                                                                  : std::min(TextInputBox::pasteByteLimit, room * 4 + 256);
    const uint64_t opening = state.opening;
    // The answer may come much later, so the callback takes only the opening's number with it and
    // looks the state up afresh.
    source->requestText(limit, [opening](std::optional<std::string> text) {
        BoxState& current = box();
        if (!text || !current.open || current.opening != opening) return;
        std::u32string characters;
        appendUtf8CodePoints(text->data(), text->data() + text->size(), characters);
        // Up or Down may have been pressed while the paste was awaited, and the column they set no
        // longer fits.
        current.column.reset();
        edited(current.text.paste(characters));
    });
}

// Moves the caret a line up (-1) or down (+1) in a multi-line box, keeping its column.
void moveVertically(int direction, bool extend) {
    BoxState& state = box();
    TextInputLayout& layout = state.layout;
    const size_t caret = shownCaret();
    const size_t line = layout.lineOf(caret);
    // Adding the scroll makes the column independent of it: a caret seen at 40 with a scroll of
    // 100 gives 140. If the scroll is 60 by the next press, the lookup below goes to 80.
    if (!state.column) state.column = layout.caretLeft(caret) + layout.horizontalScroll();
    // With no line to go to, Up on the first line goes to the start of the text and Down on the
    // last one to its end.
    if ((direction < 0 && line == 0) || (direction > 0 && line + 1 >= layout.lines().size())) {
        moved(direction < 0 ? state.text.moveToTextStart(extend) : state.text.moveToTextEnd(extend));
        return;
    }
    const size_t target = direction < 0 ? line - 1 : line + 1;
    const size_t position = layout.positionAt(*state.column - layout.horizontalScroll(), layout.lineTop(target));
    // The layout answers in shown positions; one inside the composition comes back as the caret.
    moved(state.text.moveTo(textPosition(position), extend));
}

} // namespace

void TextInputBox::open(const Options& options) {
    BoxState& state = box();
    // Opening a box that is already open keeps its kind and its opening number, so a paste under
    // way still arrives; the text, the length limit and the place are replaced. Both kinds must be
    // read before the buffer is reset.
    const bool multiLine = state.open ? state.text.isMultiLine() : options.multiple;
    const bool password = state.open ? state.text.isPassword() : options.inputType == "password";
    if (!state.open) ++state.opening;
    state.open = true;
    state.text.reset(options.defaultValue, options.maxLength, multiLine, password);
    state.column.reset();
    state.dragging = false;
    moveTo(options.originX, options.originY, options.width, options.height);
    // moveTo has set the area but refreshes without laying out, so the new text is laid out here.
    refresh(true);
}

// Sends no event; finish() is what reports "complete". The composition is dropped so that it does
// not show up in the next opening.
void TextInputBox::close() {
    BoxState& state = box();
    state.open = false;
    state.composition.clear();
    state.compositionCaret = 0;
    state.dragging = false;
    state.column.reset();
}

void TextInputBox::moveTo(int32_t x, int32_t y, int32_t width, int32_t height) {
    BoxState& state = box();
    state.x = x;
    // The caller's y counts up from the window's bottom to the box's lower edge. In a window 720
    // high, y 100 and height 40 give a top of 720 - 100 - 40 = 580.
    state.y = windowHeight() - y - height;
    state.width = width;
    state.height = height;
    // One pixel on each side belongs to the frame.
    state.layout.setArea(width - 2, height - 2);
    refresh(false);
}

// The hook runs first and the text is read after it, so "complete" carries what the hook changed.
// The box stays open until close() is called.
void TextInputBox::finish() {
    if (box().beforeComplete) box().beforeComplete();
    notify("complete");
}

void TextInputBox::setNotifier(Notifier notifier) { box().notifier = std::move(notifier); }

void TextInputBox::setBeforeCompleteHook(std::function<void()> hook) { box().beforeComplete = std::move(hook); }

bool TextInputBox::isOpen() { return box().open; }

const TextInputBuffer& TextInputBox::buffer() { return box().text; }

int32_t TextInputBox::left() { return box().x; }

int32_t TextInputBox::top() { return box().y; }

// The right and bottom edges are outside: a box at 10 with width 100 covers 10 up to, but not
// including, 110. Whether the box is open is not checked.
bool TextInputBox::contains(float x, float y) {
    const BoxState& state = box();
    return x >= state.x && x < state.x + state.width && y >= state.y && y < state.y + state.height;
}

void TextInputBox::characterTyped(char32_t character) { textTyped(std::u32string(1, character)); }

void TextInputBox::textTyped(const std::u32string& text) {
    if (!box().open) return;
    box().column.reset();
    edited(box().text.insertText(text));
}

void TextInputBox::deleteAroundCaret(int32_t offset, uint32_t count) {
    if (!box().open) return;
    box().column.reset();
    edited(box().text.eraseAroundInsertionPoint(offset, count));
}

void TextInputBox::keyPressed(int glfwKey, int mods) {
    BoxState& state = box();
    if (!state.open) return;
    TextInputBuffer& text = state.text;
    const bool shift = (mods & GLFW_MOD_SHIFT) != 0;
    const bool alternate = (mods & (GLFW_MOD_ALT | GLFW_MOD_SUPER)) != 0;
    // Ctrl together with Alt or Super is no shortcut here: Ctrl+Alt+V does not paste.
    const bool control = (mods & GLFW_MOD_CONTROL) != 0 && !alternate;
    // Any other key ends a run of Up and Down, and the next run starts from the caret's new place.
    if (glfwKey != GLFW_KEY_UP && glfwKey != GLFW_KEY_DOWN) state.column.reset();
    switch (glfwKey) {
    case GLFW_KEY_LEFT:
    case GLFW_KEY_RIGHT: {
        const int direction = glfwKey == GLFW_KEY_LEFT ? -1 : 1;
        if (!control) {
            moved(text.moveVisually(direction, shift));
        } else {
            // Words follow the line's direction: Ctrl+Left goes to the word before in left-to-right text.
            moved(text.moveByWord(text.lineRunsRightToLeft(text.caret()) ? -direction : direction, shift));
        }
        break;
    }
    case GLFW_KEY_UP:
    case GLFW_KEY_DOWN:
        if (text.isMultiLine()) moveVertically(glfwKey == GLFW_KEY_UP ? -1 : 1, shift);
        break;
    case GLFW_KEY_HOME:
        // In a single-line box Home and End act on the whole text, with or without Ctrl.
        moved(control || !text.isMultiLine() ? text.moveToTextStart(shift) : text.moveToLineStart(shift));
        break;
    case GLFW_KEY_END:
        moved(control || !text.isMultiLine() ? text.moveToTextEnd(shift) : text.moveToLineEnd(shift));
        break;
    case GLFW_KEY_BACKSPACE: edited(text.eraseBackward()); break;
    // Shift+Delete cuts, and with Insert below, Ctrl copies and Shift pastes. With both modifiers
    // held, Delete erases forward and Insert does nothing.
    case GLFW_KEY_DELETE:
        if (shift && !control) copySelection(true);
        else edited(text.eraseForward());
        break;
    case GLFW_KEY_INSERT:
        if (control && !shift) copySelection(false);
        else if (shift && !control) paste();
        break;
    case GLFW_KEY_A:
        if (control) moved(text.selectAll());
        break;
    case GLFW_KEY_C:
        if (control) copySelection(false);
        break;
    case GLFW_KEY_X:
        if (control) copySelection(true);
        break;
    case GLFW_KEY_V:
        if (control) paste();
        break;
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER: edited(text.insertLineBreak()); break;
    default: break;
    }
}

// No "input" is sent, since the buffer is unchanged. A composition that arrives while the box is
// closed is stored without a refresh.
void TextInputBox::setComposition(const std::u32string& text, size_t caretInText) {
    BoxState& state = box();
    if (text == state.composition && caretInText == state.compositionCaret) return;
    state.composition = text;
    state.compositionCaret = std::min(caretInText, text.size());
    if (state.open) refresh(true);
}

// Gives window coordinates, and all zeros when the box is closed or has no lines. During
// composition the caret meant is the one inside the composing text.
void TextInputBox::caretRectangle(int32_t& x, int32_t& y, int32_t& width, int32_t& height) {
    const BoxState& state = box();
    x = y = width = height = 0;
    if (!state.open || state.layout.lines().empty()) return;
    const size_t caret = shownCaret();
    // Inside the box's one-pixel frame.
    x = state.x + 1 + state.layout.caretLeft(caret);
    y = state.y + 1 + state.layout.lineTop(state.layout.lineOf(caret));
    width = 1;
    height = state.layout.lineHeight();
}

void TextInputBox::mousePressed(float x, float y, int mods, double seconds) {
    BoxState& state = box();
    if (!state.open) return;
    state.column.reset();
    // Relative to the area inside the frame: x 120.7 in a box at 100 gives 120 - 100 - 1 = 19.
    // Rounding down, not toward zero, keeps places left of or above the window negative.
    const int32_t innerX = int32_t(std::floor(x)) - state.x - 1, innerY = int32_t(std::floor(y)) - state.y - 1;
    const bool doubleClick = state.lastPressTime >= 0.0 && seconds - state.lastPressTime <= doubleClickSeconds &&
                             std::fabs(x - state.lastPressX) <= doubleClickDistance &&
                             std::fabs(y - state.lastPressY) <= doubleClickDistance;
    // A third press is a new first one.
    state.lastPressTime = doubleClick ? -1.0 : seconds;
    state.lastPressX = x;
    state.lastPressY = y;
    if (doubleClick) {
        // The word stays selected if the pointer moves before the button is released.
        state.dragging = false;
        moved(state.text.selectWordAt(textPosition(state.layout.clusterAt(innerX, innerY))));
        return;
    }
    state.dragging = true;
    const bool extend = (mods & GLFW_MOD_SHIFT) != 0;
    // Without Shift the press sets a new caret; with it the selection is extended to the pressed
    // place.
    moved(state.text.moveTo(textPosition(state.layout.positionAt(innerX, innerY)), extend));
}

void TextInputBox::mouseMoved(float x, float y) {
    BoxState& state = box();
    if (!state.open || !state.dragging) return;
    const int32_t innerX = int32_t(std::floor(x)) - state.x - 1, innerY = int32_t(std::floor(y)) - state.y - 1;
    // Always extends, so the selection runs from where the press began. The pointer may leave the
    // box, and the refresh scrolls to follow the caret.
    moved(state.text.moveTo(textPosition(state.layout.positionAt(innerX, innerY)), true));
}

// True only when the release ends a drag that began in the box; after a double-click it is false,
// as that ended the drag already.
bool TextInputBox::mouseReleased() {
    BoxState& state = box();
    const bool wasDragging = state.open && state.dragging;
    state.dragging = false;
    return wasDragging;
}

void TextInputBox::drawOverFrame(int32_t windowWidth, int32_t windowHeight) {
    BoxState& state = box();
    if (!state.open) return;
    if (!state.painter) state.painter = std::make_unique<TextInputBoxPainter>();
    TextInputMarks marks;
    const TextInputBuffer& text = state.text;
    // The marks are shown positions. With the caret at 2, a selection from 2 to 5 and two
    // composing characters, they run from 2 to 7, across the composition.
    marks.selectionStart = shownPosition(text.selectionStart());
    marks.selectionEnd = text.hasSelection() ? shownPosition(text.selectionEnd()) : marks.selectionStart;
    // The selection's end at the caret stays before the composing text.
    if (text.hasSelection() && text.selectionEnd() == text.caret()) marks.selectionEnd = text.caret();
    marks.compositionStart = text.caret();
    marks.compositionEnd = text.caret() + state.composition.size();
    marks.caret = shownCaret();
    // A selection is shown without a caret.
    marks.caretShown = !text.hasSelection();
    state.painter->paint(state.layout, marks, state.generation, state.x, state.y, state.width, state.height,
                         windowWidth, windowHeight);
}

// The next drawOverFrame of an open box makes a new painter.
void TextInputBox::releaseGraphics() { box().painter.reset(); }

} // namespace kestrel
