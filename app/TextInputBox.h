#pragma once
// The text-input box the scripts open over the game window: an edit field as
// the platform's text fields are. While it is open the window's typed
// characters and editing keys go to it: a caret that the arrows, Home and End
// move (in visual order in right-to-left and mixed text), a selection made
// with Shift and the arrows, Ctrl+A, a mouse drag or a double-click, copy,
// cut and paste through the X clipboard, and the text scrolled so the caret
// stays in view. Every change of the text is reported as "input"; a click
// outside it reports "complete" and closes it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "app/TextInputBuffer.h"

namespace kestrel {

class TextInputBox {
public:
    struct Options {
        std::string defaultValue;
        std::string confirmType;  // read from script, not used on the desktop
        std::string inputType;    // "password" masks the text
        int32_t maxLength = 0;
        // Window pixels, the origin at the bottom left of the window.
        int32_t originX = 0, originY = 0, width = 0, height = 0;
        bool confirmHold = false;  // read from script, not used on the desktop
        bool multiple = false;
    };
    // Where notifications go; the application hands them to the script side.
    using Notifier = std::function<void(const std::string& event, const std::string& value)>;

    // The bytes of clipboard text a paste takes at most, when the box's limit
    // does not take fewer: the box lays its text out again as it changes, and
    // this much is laid out well within a frame.
    static constexpr size_t pasteByteLimit = 16 * 1024;

    // Main thread only. Opening while open keeps the modes and only updates
    // limit, place and text.
    static void open(const Options& options);
    static void close();
    static void moveTo(int32_t x, int32_t y, int32_t width, int32_t height);
    // Reports "complete" with the text (the caller closes the box), after the
    // hook set below.
    static void finish();
    // Replaces where notifications go; null sends them nowhere.
    static void setNotifier(Notifier notifier);
    // Called first when the box completes, before "complete" is reported: the
    // input method commits what it was composing then. Null calls nothing.
    static void setBeforeCompleteHook(std::function<void()> hook);

    // The window side, called from the view's event handling.
    static bool isOpen();
    static const TextInputBuffer& buffer();
    // The box in window coordinates (top-left origin).
    static bool contains(float x, float y);
    static int32_t left();
    static int32_t top();
    static void characterTyped(char32_t character);
    // Text that arrived as one piece (what an input method commits): put in
    // at the caret in place of the selection, one change, reported once, of
    // as many of its characters as fit.
    static void textTyped(const std::u32string& text);
    // What an input method asks to delete: `count` characters from `offset`
    // characters after the point where typing goes in (negative: before it),
    // as far as the text reaches; one change.
    static void deleteAroundCaret(int32_t offset, uint32_t count);
    // An editing key with GLFW's modifier bits.
    static void keyPressed(int glfwKey, int mods);
    // The input method's text still composing: drawn at the caret,
    // underlined, its own caret `caretInText` characters into it, and not
    // part of the box's text. An empty text clears it.
    static void setComposition(const std::u32string& text, size_t caretInText);
    // Where the caret is drawn, in window pixels (top-left origin): for the
    // input method's candidate window. All zero while the box is closed.
    static void caretRectangle(int32_t& x, int32_t& y, int32_t& width, int32_t& height);
    // The left mouse button pressed inside the box (window pixels, GLFW's
    // modifier bits, the time in seconds), the pointer moved, the button
    // released; true when the release ended a drag that began in the box.
    static void mousePressed(float x, float y, int mods, double seconds);
    static void mouseMoved(float x, float y);
    static bool mouseReleased();
    // Draws the box over the game's frame (fixed-function GL, window pixels).
    static void drawOverFrame(int32_t windowWidth, int32_t windowHeight);
    // Drops the box's GL objects while their context is still current.
    static void releaseGraphics();
};

} // namespace kestrel
