/*
 * Defines three functions under Xlib's own names, so that calls to XFilterEvent,
 * XSetLocaleModifiers and XSetICFocus arrive here first and are then passed on to the next
 * definition in the link order. What a call shows is left in the variables below, where a later
 * key press or release replaces it and the take functions hand it out once. The setters steer the
 * wrappers: with the bypass set, key events are recorded and never reach Xlib's filter.
 */
#include "app/InputMethodKeys.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <cstring>

#include "core/TextEncoding.h"

namespace kestrel::inputmethod {
namespace {

// Main thread only, as GLFW's event handling is.
std::optional<KeyPressRecord> latestPress;
std::optional<KeyEventData> latestKeyEvent;
FilterListener listener = nullptr;
bool bypassXInputMethod = false;
std::string modifiersOverride;
// Borrowed, not owned: it has to be forgotten when the context is destroyed, or a reset would use
// a dangling pointer.
XIC windowContext = nullptr;

template <typename Function>
Function next(const char* name) {
    // RTLD_NEXT looks only behind this program in the link order. A plain lookup by name could
    // find the wrapper itself, which would then call itself without end.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using FilterFunction = Bool (*)(XEvent*, Window);

FilterFunction xlibFilter() {
    static const auto function = next<FilterFunction>("XFilterEvent");
    return function;
}

KeyEventData keyEventOf(XKeyEvent& event) {
    KeyEventData key;
    KeySym keySym = NoSymbol;
    char ignored[8];
    // Called for the key symbol alone, which it works out from the key code and the modifier
    // state; the characters are thrown away.
    XLookupString(&event, ignored, sizeof ignored, &keySym, nullptr);
    key.keySym = static_cast<uint32_t>(keySym);
    key.keyCode = event.keycode;
    key.state = event.state;
    key.release = event.type == KeyRelease;
    key.time = static_cast<uint32_t>(event.time);
    return key;
}

} // namespace

std::optional<KeyPressRecord> takeLatestKeyPress() {
    std::optional<KeyPressRecord> press = latestPress;
    latestPress.reset();
    return press;
}

void setFilterListener(FilterListener newListener) { listener = newListener; }

void setKeysBypassXInputMethod(bool bypass) { bypassXInputMethod = bypass; }

std::optional<KeyEventData> takeLatestKeyEvent() {
    std::optional<KeyEventData> key = latestKeyEvent;
    latestKeyEvent.reset();
    return key;
}

void setLocaleModifiersOverride(const std::string& modifiers) { modifiersOverride = modifiers; }

std::u32string resetWindowInputContext() {
    std::u32string composed;
    if (windowContext == nullptr) return composed;
    // The returned string belongs to the caller and goes back through XFree; null means there was
    // nothing to give.
    if (char* text = Xutf8ResetIC(windowContext)) {
        appendUtf8CodePoints(text, text + std::strlen(text), composed);
        XFree(text);
    }
    return composed;
}

void forgetWindowInputContext() { windowContext = nullptr; }

} // namespace kestrel::inputmethod

using namespace kestrel::inputmethod;

extern "C" Bool XFilterEvent(XEvent* event, Window window) {
    const bool keyPress = event != nullptr && event->type == KeyPress;
    const bool keyEvent = keyPress || (event != nullptr && event->type == KeyRelease);
    if (keyEvent && bypassXInputMethod) {
        // A press recorded before the bypass began must not be taken for this key.
        latestPress.reset();
        latestKeyEvent = keyEventOf(event->xkey);
        if (listener) listener(nullptr);
        return False;
    }
    // Read before filtering: some input methods clear the key code.
    const unsigned keyCode = keyPress ? event->xkey.keycode : 0;
    const unsigned long time = keyPress ? event->xkey.time : 0;
    const FilterFunction filter = xlibFilter();
    const Bool filtered = filter != nullptr ? filter(event, window) : False;
    const KeyPressRecord press{keyCode, time, filtered == True};
    // A release clears the record too, while events other than keys leave a press that is still to
    // be taken.
    if (keyEvent) latestPress.reset();
    if (keyPress) latestPress = press;
    // A press with key code 0 is text the input method commits, not a key.
    if (listener) listener(keyPress && !press.taken && keyCode != 0 ? &press : nullptr);
    return filtered;
}

extern "C" char* XSetLocaleModifiers(const char* modifiers) {
    using Function = char* (*)(const char*);
    static const auto set = next<Function>("XSetLocaleModifiers");
    if (set == nullptr) return nullptr;
    // For Xlib an empty string means the environment's modifiers, and null only asks for the
    // current ones, so null is passed on unchanged.
    const bool fromEnvironment = modifiers != nullptr && *modifiers == '\0';
    return set(fromEnvironment && !modifiersOverride.empty() ? modifiersOverride.c_str() : modifiers);
}

extern "C" void XSetICFocus(XIC context) {
    using Function = void (*)(XIC);
    static const auto focus = next<Function>("XSetICFocus");
    windowContext = context;
    if (focus != nullptr) focus(context);
}
