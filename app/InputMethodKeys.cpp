#include "app/InputMethodKeys.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

namespace kestrel::inputmethod {
namespace {

// Main thread only, as GLFW's event handling is.
std::optional<KeyPressRecord> latestPress;
FilterListener listener = nullptr;

using FilterFunction = Bool (*)(XEvent*, Window);

FilterFunction xlibFilter() {
    static const auto function = reinterpret_cast<FilterFunction>(dlsym(RTLD_NEXT, "XFilterEvent"));
    return function;
}

} // namespace

std::optional<KeyPressRecord> takeLatestKeyPress() {
    std::optional<KeyPressRecord> press = latestPress;
    latestPress.reset();
    return press;
}

void setFilterListener(FilterListener newListener) { listener = newListener; }

} // namespace kestrel::inputmethod

using namespace kestrel::inputmethod;

extern "C" Bool XFilterEvent(XEvent* event, Window window) {
    const bool keyPress = event != nullptr && event->type == KeyPress;
    const bool keyEvent = keyPress || (event != nullptr && event->type == KeyRelease);
    // Read before filtering: some input methods clear the key code.
    const unsigned keyCode = keyPress ? event->xkey.keycode : 0;
    const unsigned long time = keyPress ? event->xkey.time : 0;
    const FilterFunction filter = xlibFilter();
    const Bool filtered = filter != nullptr ? filter(event, window) : False;
    const KeyPressRecord press{keyCode, time, filtered == True};
    if (keyEvent) latestPress.reset();
    if (keyPress) latestPress = press;
    // A press with key code 0 is text the input method commits, not a key.
    if (listener) listener(keyPress && !press.taken && keyCode != 0 ? &press : nullptr);
    return filtered;
}
