#pragma once
// The text-input box the scripts open over the game window. While it is open
// the window's typed characters and editing keys go to it; every change is
// reported as "input" and a click outside it reports "complete" and closes it.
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

    // Main thread only. Opening while open keeps the modes and only updates
    // limit, place and text.
    static void open(const Options& options);
    static void close();
    static void moveTo(int32_t x, int32_t y, int32_t width, int32_t height);
    // Reports "complete" with the text (the caller closes the box).
    static void finish();
    // Replaces where notifications go; null sends them nowhere.
    static void setNotifier(Notifier notifier);

    // The window side, called from the view's event handling.
    static bool isOpen();
    static const TextInputBuffer& buffer();
    // The box in window coordinates (top-left origin).
    static bool contains(float x, float y);
    static int32_t left();
    static int32_t top();
    static void characterTyped(char32_t character);
    // Text that arrived as one piece (what an input method commits): one
    // change, reported once, of as many of its characters as fit.
    static void textTyped(const std::u32string& text);
    // An editing key (GLFW key and modifier bits) that no input method took.
    static void keyPressed(int glfwKey, int mods = 0);
    // What the input method is composing, shown at the caret until it commits
    // it (textTyped) or ends it; empty clears it. `caretInText` counts
    // characters of `text`.
    static void setComposition(const std::u32string& text, size_t caretInText);
    // Called first when the box completes (finish, or a click outside),
    // before "complete" is reported: the input method commits what it was
    // composing there. Null removes it.
    static void setBeforeCompleteHook(std::function<void()> hook);
    // Where the caret is, in window pixels (top-left origin), for the input
    // method's candidate window.
    static void caretRectangle(int32_t& x, int32_t& y, int32_t& width, int32_t& height);
    // Draws the box over the game's frame (fixed-function GL, window pixels).
    static void drawOverFrame(int32_t windowWidth, int32_t windowHeight);
    // Drops the box's GL objects while their context is still current.
    static void releaseGraphics();
};

} // namespace kestrel
