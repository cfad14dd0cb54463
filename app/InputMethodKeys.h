#pragma once
// Which key presses the X input method keeps for itself. GLFW hands every X
// event to Xlib's XFilterEvent while an input method is open and reports a key
// press even when the input method took it to compose text, without saying
// so. An input method that does not want a key hands it back as a copy of the
// press with the same time, which XFilterEvent lets through and GLFW does not
// report again. This file watches those calls (the program's own XFilterEvent
// comes first in the dynamic link order and passes every call on to Xlib's),
// so the view can tell a key the input method kept from one it gave back.
//
// When the program speaks to the input method in its own protocol instead
// (InputMethodClient.h), the same place hands it each key as the X server
// reported it, keeps the keys from Xlib's own input method, and tells GLFW,
// before it starts, to open none of the X server's input methods.
#include <optional>
#include <string>

#include "app/InputMethodConnection.h"

namespace kestrel::inputmethod {

struct KeyPressRecord {
    unsigned keyCode = 0;    // X key code (GLFW's scan code)
    unsigned long time = 0;  // X server time of the press
    bool taken = false;      // the input method kept it
};

// The key press the window system filtered last, taken once: GLFW reports it
// right after filtering it. Empty when the latest key event was no press, or
// when no input method is open (GLFW then filters nothing).
std::optional<KeyPressRecord> takeLatestKeyPress();

// Called for every event GLFW filters: with `givenBack` set for a key press
// the input method handed back (or never took), else for any other event.
// One at a time; null stops the calls.
using FilterListener = void (*)(const KeyPressRecord* givenBack);
void setFilterListener(FilterListener listener);

// While set, key events pass Xlib's input method by, and the latest one (a
// press or a release) is kept for takeLatestKeyEvent: GLFW reports it right
// after.
void setKeysBypassXInputMethod(bool bypass);
std::optional<KeyEventData> takeLatestKeyEvent();

// The X locale modifiers GLFW sets when it starts in place of the
// environment's (XMODIFIERS): "@im=none" opens no input method of the X
// server. Empty keeps the environment's.
void setLocaleModifiersOverride(const std::string& modifiers);

// Resets the X input context GLFW made for the window (known once the window
// has had the focus) and gives what its input method was composing, which it
// drops; empty when there is none. forgetWindowInputContext goes with the
// window.
std::u32string resetWindowInputContext();
void forgetWindowInputContext();

} // namespace kestrel::inputmethod
