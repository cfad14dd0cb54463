#pragma once
// The text-input box's input method, spoken to in its own protocol where the
// environment names IBus or Fcitx 5 (GTK_IM_MODULE, else XMODIFIERS' @im, else
// QT_IM_MODULE), as GTK's fields speak to them; every other input method stays
// on XIM, which GLFW speaks.
//
// While the box is open (and not a password box) every key goes to the input
// method first, and to nothing else until it answers: a key it takes is its
// own, a key it hands back edits the box (with the characters GLFW gave it),
// and no key reaches the game. What it commits goes into the box, what it is
// composing is shown there, and when the box completes what was being
// composed stays in it, as in GTK's field when it loses the focus. Nothing
// waits on the input method once the window is up: an input method that is
// gone, or answers no key for a while, is left, and typing goes on without it.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/InputMethodConnection.h"

namespace kestrel::inputmethod {

// Which protocol the environment names: "ibus", "fcitx", or "" for XIM.
std::string protocolNamedByEnvironment();

class InputMethodClient {
public:
    // How long the window's start waits for the input method's input context.
    static constexpr std::chrono::milliseconds startGuard{2000};
    // How long a key may wait for its answer before the input method counts as gone.
    static constexpr std::chrono::milliseconds answerGuard{2000};

    // The input method the environment names, when it is IBus or Fcitx 5 and
    // its input context exists within startGuard; null otherwise, and XIM
    // stays in use.
    static std::unique_ptr<InputMethodClient> connectFromEnvironment();
    explicit InputMethodClient(std::unique_ptr<InputMethodConnection> connection);
    ~InputMethodClient();

    const char* name() const { return connection->name(); }
    // The input context exists and the input method has not gone.
    bool connected() const { return connection->ready(); }
    // Whether keys go to the input method now: connected and the box open.
    bool takesKeys() const;

    // A key GLFW reported (press, repeat or release) while takesKeys, with the
    // X event it came from.
    void keyEvent(const KeyEventData& key, int glfwKey, int mods);
    // A character GLFW gave for the latest key.
    void characterOfLatestKey(char32_t character);
    // Once a frame, after the window's events: follows the box and the
    // window's focus, and applies what the input method said.
    void update(bool windowFocused);
    // Turns window pixels into screen pixels, for the candidate window.
    void setScreenPosition(std::function<void(int32_t& x, int32_t& y)> windowToScreen);
    // The box completes (called first in its completion): what is being
    // composed stays in it, after the answers to the keys before.
    void boxCompleting();

    // For the tests: the input context has the focus, and how many key
    // presses the input method has answered (or that were handed back
    // without an answer).
    bool focused() const { return contextFocused; }
    uint64_t pressesAnswered() const { return answeredPresses; }
    size_t keysAwaitingAnswer() const { return held.size(); }
    const std::u32string& composingText() const { return composition; }

private:
    struct HeldKey {
        uint32_t id = 0;
        int glfwKey = 0, mods = 0;
        bool release = false;
        std::u32string characters;
        bool answered = false, handled = false;
        std::chrono::steady_clock::time_point sent;
    };

    void focus(bool wanted);
    void apply(const InputMethodEvent& event);
    void releaseAnswered();
    void handBack(const HeldKey& key);
    void composing(const std::u32string& text, size_t caret, bool commitOnFocusLoss);
    void placeCandidateWindow();
    void tellSurroundingText();
    void poll(int milliseconds);
    void boxEnded();
    // The input method is gone: the keys it held edit the box, and typing
    // goes on without it.
    void leave();

    std::unique_ptr<InputMethodConnection> connection;
    std::deque<HeldKey> held;
    std::vector<InputMethodEvent> events;
    std::function<void(int32_t&, int32_t&)> toScreen;
    std::u32string composition;
    bool compositionCommits = false;
    std::u32string surroundingTold;
    bool surroundingKnown = false;
    bool contextFocused = false;
    bool boxWasOpen = false;
    bool completed = false;
    bool latestKeyHeld = false;
    uint64_t answeredPresses = 0;
    // What the input method says before the answer to this reset is dropped.
    uint32_t resetSerial = 0;
};

} // namespace kestrel::inputmethod
